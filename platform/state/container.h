// The reactive state container: global provider descriptors, one container
// that holds their states, notifiers that own a state, functional providers
// derived from others, families keyed by an argument, overrides fixed when a
// container is created, nested scopes, listen with or without an immediate
// call, selection of part of a value, and auto-dispose with clean-up.
// Everything lives on the loop thread. Descriptors are globals that outlive
// every container; a container owns its elements and their notifiers.
//
//   struct Counter : state::AutoDisposeNotifierMixin<int> { int build() override { return 0; } };
//   const state::NotifierProvider<Counter> counterProvider("counterProvider", /*autoDispose=*/false);
//   state::ProviderContainer c;
//   c.notifier(counterProvider)->update([](int v) { return v + 1; });
//   auto sub = c.listen(counterProvider, [](const int* prev, const int& next) { ... });
#pragma once

#include <any>
#include <concepts>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <vector>

namespace state {

class ProviderContainer;
class ElementBase;
class Ref;

class StateError : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

// Closing stops the listener; the destructor does not, so a subscription can
// be kept for the whole run by simply holding or dropping it.
class ProviderSubscription {
 public:
  ProviderSubscription() = default;
  explicit ProviderSubscription(std::function<void()> close) : close_(std::make_shared<std::function<void()>>(std::move(close))) {}
  void close() {
    if (close_ && *close_) {
      auto fn = std::move(*close_);
      *close_ = nullptr;
      fn();
    }
  }
  bool active() const { return close_ && *close_; }

 private:
  std::shared_ptr<std::function<void()>> close_;
};

// The descriptor every provider shares: its text form, lifetime flag and the
// key under which containers find its element.
class ProviderBase {
 public:
  ProviderBase(std::string name, bool autoDispose, std::string familyArg = {}, bool isMember = false);
  virtual ~ProviderBase() = default;
  ProviderBase(const ProviderBase&) = delete;
  ProviderBase& operator=(const ProviderBase&) = delete;

  const std::string& name() const { return name_; }
  bool autoDispose() const { return autoDispose_; }
  bool isFamilyMember() const { return isMember_; }
  const std::string& argumentText() const { return arg_; }
  // "loadingProvider(mitm)" for a member, the name otherwise.
  const std::string& toString() const { return key_; }
  // The text form is also the key containers file the element under.
  const std::string& key() const { return key_; }

  virtual std::unique_ptr<ElementBase> createElement(ProviderContainer& c) const = 0;

 private:
  std::string name_;
  bool autoDispose_;
  std::string arg_;
  bool isMember_;
  std::string key_;
};

template <class T>
class Listenable : public ProviderBase {
 public:
  using State = T;
  using ProviderBase::ProviderBase;
};

// Replaces how one provider builds its first state in one container.
struct Override {
  std::string key;
  std::function<std::any(Ref&)> build;
};

namespace internal {
template <class T>
bool sameValue(const T& a, const T& b) {
  if constexpr (std::equality_comparable<T>) {
    return a == b;
  } else {
    return false;
  }
}
}  // namespace internal

// The per-container record of one provider: its state, listeners,
// clean-up actions and what it watches.
class ElementBase {
 public:
  ElementBase(ProviderContainer& container, const ProviderBase& provider) : container_(container), provider_(provider) {}
  virtual ~ElementBase() { *alive_ = false; }

  const ProviderBase& provider() const { return provider_; }
  ProviderContainer& container() const { return container_; }
  bool mounted() const { return mounted_; }
  std::size_t listenerCount() const { return listeners_; }

  // Builds again (after its watched providers changed).
  void invalidate();
  void ensureBuilt();

 protected:
  friend class ProviderContainer;
  friend class Ref;
  virtual void runBuild(Ref& ref) = 0;
  void addDependency(ProviderSubscription sub) { dependencies_.push_back(std::move(sub)); }
  void runDisposers();
  void listenerAdded() { ++listeners_; }
  void listenerRemoved();

  ProviderContainer& container_;
  const ProviderBase& provider_;
  std::vector<ProviderSubscription> dependencies_;
  std::vector<std::function<void()>> disposers_;
  std::size_t listeners_ = 0;
  bool mounted_ = true;
  bool built_ = false;
  bool building_ = false;
  const Override* override_ = nullptr;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

template <class T>
class Element : public ElementBase {
 public:
  using Listener = std::function<void(const T* previous, const T& next)>;
  using ElementBase::ElementBase;

  const T& value() {
    ensureBuilt();
    return *state_;
  }
  bool hasValue() const { return state_.has_value(); }

  // Stores next and tells listeners when it differs from the old state.
  void setState(T next) {
    std::optional<T> previous = std::move(state_);
    state_.emplace(std::move(next));
    if (!built_) return;
    if (previous && internal::sameValue(*previous, *state_)) return;
    notify(previous ? &*previous : nullptr);
  }

  ProviderSubscription addListener(Listener fn) {
    const int id = nextListener_++;
    listenerFns_.emplace(id, std::move(fn));
    listenerAdded();
    auto alive = alive_;
    return ProviderSubscription([this, id, alive] {
      if (!*alive) return;
      if (listenerFns_.erase(id) != 0) listenerRemoved();
    });
  }

 protected:
  void notify(const T* previous) {
    std::vector<int> ids;
    ids.reserve(listenerFns_.size());
    for (auto& [id, fn] : listenerFns_) ids.push_back(id);
    const T current = *state_;
    auto alive = alive_;
    for (int id : ids) {
      if (!*alive) return;
      auto it = listenerFns_.find(id);
      if (it == listenerFns_.end()) continue;
      auto fn = it->second;
      fn(previous, current);
    }
  }

  std::optional<T> state_;
  std::map<int, Listener> listenerFns_;
  int nextListener_ = 0;
};

// What a build function sees: watch, read and listen to other providers,
// register clean-up.
class Ref {
 public:
  Ref(ProviderContainer& container, ElementBase* owner);

  // The value, and a rebuild of the owner whenever it changes.
  template <class P>
  const typename P::State& watch(const P& provider);
  // The value of part of a provider, rebuilding the owner only when that part changes.
  template <class P, class F>
  auto watchSelect(const P& provider, F select) -> std::invoke_result_t<F&, const typename P::State&>;
  template <class P>
  typename P::State read(const P& provider);
  template <class P>
  ProviderSubscription listen(const P& provider, std::function<void(const typename P::State*, const typename P::State&)> fn,
                              bool fireImmediately = false);

  void onDispose(std::function<void()> fn);
  bool mounted() const { return ownerAlive_ == nullptr || (*ownerAlive_ && owner_->mounted()); }
  ProviderContainer& container() const { return container_; }

 private:
  ElementBase* liveOwner() const { return ownerAlive_ && *ownerAlive_ ? owner_ : nullptr; }
  ProviderContainer& container_;
  ElementBase* owner_;
  std::shared_ptr<bool> ownerAlive_;
};

class ProviderContainer {
 public:
  explicit ProviderContainer(std::vector<Override> overrides = {}, ProviderContainer* parent = nullptr);
  ~ProviderContainer();
  ProviderContainer(const ProviderContainer&) = delete;
  ProviderContainer& operator=(const ProviderContainer&) = delete;

  template <class P>
  typename P::State read(const P& provider) {
    auto& e = element(provider);
    typename P::State v = e.value();
    scheduleDisposeCheck(e);
    return v;
  }

  // Calls fn(previous, next) on each change; with fireImmediately also now,
  // with no previous value.
  template <class P>
  ProviderSubscription listen(const P& provider, std::function<void(const typename P::State*, const typename P::State&)> fn,
                              bool fireImmediately = false) {
    auto& e = element(provider);
    auto sub = e.addListener(fn);
    if (fireImmediately) fn(nullptr, e.value());
    else e.ensureBuilt();
    return sub;
  }

  // Listens to part of a value: fn sees the selected part, and only when it changes.
  template <class P, class F>
  ProviderSubscription listenSelect(const P& provider, F select,
                                    std::function<void(const std::invoke_result_t<F&, const typename P::State&>*,
                                                       const std::invoke_result_t<F&, const typename P::State&>&)>
                                        fn,
                                    bool fireImmediately = false) {
    using U = std::invoke_result_t<F&, const typename P::State&>;
    auto& e = element(provider);
    auto last = std::make_shared<std::optional<U>>(select(e.value()));
    auto sub = e.addListener([select, fn, last](const typename P::State*, const typename P::State& next) mutable {
      U selected = select(next);
      if (*last && internal::sameValue(**last, selected)) return;
      std::optional<U> previous = std::move(*last);
      last->emplace(selected);
      fn(previous ? &*previous : nullptr, selected);
    });
    if (fireImmediately) fn(nullptr, **last);
    return sub;
  }

  // The notifier of a notifier provider (built on first use).
  template <class P>
  std::shared_ptr<typename P::NotifierType> notifier(const P& provider) {
    auto& e = element(provider);
    e.ensureBuilt();
    auto n = e.notifier();
    scheduleDisposeCheck(e);
    return n;
  }

  // Discards the provider's state now; the next read builds it again.
  void invalidate(const ProviderBase& provider);
  bool exists(const ProviderBase& provider) const;
  // Runs pending auto-dispose checks now (they otherwise run as microtasks).
  void flushDisposals();

  template <class P>
  auto& element(const P& provider) {
    using E = typename P::ElementType;
    return static_cast<E&>(elementFor(provider));
  }
  ElementBase& elementFor(const ProviderBase& provider);

 private:
  friend class ElementBase;
  void scheduleDisposeCheck(ElementBase& e);
  void disposeElement(const std::string& key);
  ProviderContainer* ownerOf(const ProviderBase& provider);

  ProviderContainer* parent_;
  std::unordered_map<std::string, Override> overrides_;
  std::unordered_map<std::string, std::unique_ptr<ElementBase>> elements_;
  std::vector<std::string> pendingChecks_;
  bool checkScheduled_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// ---- functional providers -------------------------------------------------

template <class T>
class Provider : public Listenable<T> {
 public:
  using Fn = std::function<T(Ref&)>;
  class ElementType : public Element<T> {
   public:
    ElementType(ProviderContainer& c, const Provider& p) : Element<T>(c, p), fn_(p.fn_) {}
    void runBuild(Ref& ref) override {
      T v = override_ ? std::any_cast<T>(override_->build(ref)) : fn_(ref);
      this->setState(std::move(v));
    }
    using ElementBase::override_;

   private:
    Fn fn_;
  };

  Provider(std::string name, Fn fn, bool autoDispose = true, std::string arg = {}, bool member = false)
      : Listenable<T>(std::move(name), autoDispose, std::move(arg), member), fn_(std::move(fn)) {}

  std::unique_ptr<ElementBase> createElement(ProviderContainer& c) const override {
    return std::make_unique<ElementType>(c, *this);
  }
  Override overrideWithValue(T value) const {
    return Override{this->key(), [value](Ref&) { return std::any(value); }};
  }

 private:
  Fn fn_;
};

// ---- notifiers ------------------------------------------------------------

// The base of every notifier: it owns a state of type T, built by build().
template <class T>
class Notifier {
 public:
  using State = T;
  virtual ~Notifier() = default;
  virtual T build() = 0;

  bool mounted() const { return element_ != nullptr && *alive_ && element_->mounted(); }
  Ref& ref() {
    if (!ref_) throw StateError("notifier used before it was built");
    return *ref_;
  }

 protected:
  const T& state() const {
    checkMounted();
    return element_->value();
  }
  void setState(T next) {
    checkMounted();
    element_->setState(std::move(next));
  }

 private:
  template <class N>
  friend class NotifierProvider;
  void checkMounted() const {
    if (!mounted()) throw StateError("Cannot use a notifier after it was disposed");
  }
  Element<T>* element_ = nullptr;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(false);
  std::optional<Ref> ref_;
};

// value, value= and update as almost every notifier has them.
template <class T>
class AutoDisposeNotifierMixin : public Notifier<T> {
 public:
  const T& value() const { return this->state(); }
  // A notifier may replace this with a checking setter.
  virtual void setValue(T next) { this->setState(std::move(next)); }
  // Stores fn(value) through setValue unless it equals the current value.
  template <class F>
  void update(F fn) {
    T next = fn(this->state());
    if (internal::sameValue(next, this->state())) return;
    setValue(std::move(next));
  }
};

// A notifier of a family member sees its argument.
template <class T, class Arg>
class FamilyNotifier : public AutoDisposeNotifierMixin<T> {
 public:
  const Arg& arg() const { return *arg_; }

 private:
  template <class N, class A>
  friend class NotifierProviderFamily;
  template <class N>
  friend class NotifierProvider;
  std::optional<Arg> arg_;
};

template <class N>
class NotifierProvider : public Listenable<typename N::State> {
 public:
  using T = typename N::State;
  using NotifierType = N;
  using Factory = std::function<std::shared_ptr<N>()>;

  class ElementType : public Element<T> {
   public:
    ElementType(ProviderContainer& c, const NotifierProvider& p) : Element<T>(c, p), provider_(p) {}
    std::shared_ptr<N> notifier() { return notifier_; }
    void runBuild(Ref& ref) override {
      // A rebuild after a watched change keeps the notifier object.
      if (!notifier_) {
        notifier_ = provider_.factory_ ? provider_.factory_() : std::make_shared<N>();
        if (provider_.bind_) provider_.bind_(*notifier_);
        notifier_->element_ = this;
        notifier_->alive_ = this->alive_;
      }
      notifier_->ref_.reset();
      notifier_->ref_.emplace(ref);
      T v = override_ ? std::any_cast<T>(override_->build(ref)) : notifier_->build();
      this->setState(std::move(v));
    }
    using ElementBase::override_;

   private:
    const NotifierProvider& provider_;
    std::shared_ptr<N> notifier_;
  };

  NotifierProvider(std::string name, bool autoDispose, Factory factory = nullptr, std::string arg = {}, bool member = false,
                   std::function<void(N&)> bind = nullptr)
      : Listenable<T>(std::move(name), autoDispose, std::move(arg), member),
        factory_(std::move(factory)),
        bind_(std::move(bind)) {}

  std::unique_ptr<ElementBase> createElement(ProviderContainer& c) const override {
    return std::make_unique<ElementType>(c, *this);
  }

  // The notifier stays; only its first state comes from seed.
  Override overrideWithBuild(std::function<T(Ref&)> seed) const {
    return Override{this->key(), [seed](Ref& r) { return std::any(seed(r)); }};
  }
  Override overrideWithValue(T value) const {
    return Override{this->key(), [value](Ref&) { return std::any(value); }};
  }

 private:
  Factory factory_;
  std::function<void(N&)> bind_;
};

// One provider per argument; members with equal arguments are one provider.
template <class N, class Arg>
class NotifierProviderFamily {
 public:
  using Member = NotifierProvider<N>;
  NotifierProviderFamily(std::string name, bool autoDispose, std::function<std::string(const Arg&)> argText)
      : name_(std::move(name)), autoDispose_(autoDispose), argText_(std::move(argText)) {}

  const Member& operator()(const Arg& arg) const {
    const std::string text = argText_(arg);
    auto it = members_.find(text);
    if (it == members_.end()) {
      auto member = std::make_unique<Member>(name_, autoDispose_, nullptr, text, true,
                                             [arg](N& n) { n.arg_.emplace(arg); });
      it = members_.emplace(text, std::move(member)).first;
    }
    return *it->second;
  }
  const std::string& toString() const { return name_; }

 private:
  std::string name_;
  bool autoDispose_;
  std::function<std::string(const Arg&)> argText_;
  mutable std::map<std::string, std::unique_ptr<Member>> members_;
};

template <class T, class Arg>
class ProviderFamily {
 public:
  using Member = Provider<T>;
  ProviderFamily(std::string name, std::function<T(Ref&, const Arg&)> fn, bool autoDispose,
                 std::function<std::string(const Arg&)> argText)
      : name_(std::move(name)), fn_(std::move(fn)), autoDispose_(autoDispose), argText_(std::move(argText)) {}

  const Member& operator()(const Arg& arg) const {
    const std::string text = argText_(arg);
    auto it = members_.find(text);
    if (it == members_.end()) {
      auto fn = fn_;
      auto member = std::make_unique<Member>(name_, [fn, arg](Ref& r) { return fn(r, arg); }, autoDispose_, text, true);
      it = members_.emplace(text, std::move(member)).first;
    }
    return *it->second;
  }
  const std::string& toString() const { return name_; }

 private:
  std::string name_;
  std::function<T(Ref&, const Arg&)> fn_;
  bool autoDispose_;
  std::function<std::string(const Arg&)> argText_;
  mutable std::map<std::string, std::unique_ptr<Member>> members_;
};

// ---- Ref templates ----------------------------------------------------------

template <class P>
const typename P::State& Ref::watch(const P& provider) {
  auto& e = container_.element(provider);
  if (ElementBase* owner = liveOwner()) {
    owner->addDependency(e.addListener([owner](const typename P::State*, const typename P::State&) { owner->invalidate(); }));
  }
  return e.value();
}

template <class P, class F>
auto Ref::watchSelect(const P& provider, F select) -> std::invoke_result_t<F&, const typename P::State&> {
  using U = std::invoke_result_t<F&, const typename P::State&>;
  auto& e = container_.element(provider);
  U current = select(e.value());
  if (ElementBase* owner = liveOwner()) {
    auto last = std::make_shared<U>(current);
    owner->addDependency(e.addListener([owner, select, last](const typename P::State*, const typename P::State& next) mutable {
      if (internal::sameValue(*last, select(next))) return;
      owner->invalidate();
    }));
  }
  return current;
}

template <class P>
typename P::State Ref::read(const P& provider) {
  return container_.read(provider);
}

template <class P>
ProviderSubscription Ref::listen(const P& provider,
                                 std::function<void(const typename P::State*, const typename P::State&)> fn,
                                 bool fireImmediately) {
  auto sub = container_.listen(provider, std::move(fn), fireImmediately);
  if (ElementBase* owner = liveOwner()) owner->addDependency(sub);
  return sub;
}

}  // namespace state
