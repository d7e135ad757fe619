// Future<T> and Completer<T>: one result delivered later on the loop thread.
// Continuations run as microtasks. A Future<T> is the return type of a C++20
// coroutine: co_await another future, co_return the value; exceptions travel
// to whoever awaits. A future that fails while nobody listens reports the
// failure to the loop's uncaught-error handler once. Single-threaded: create,
// complete and await on the loop's thread (workers post back).
//
//   rt::Future<int> answer() { co_await rt::delay(std::chrono::seconds(1)); co_return 42; }
//   rt::Completer<std::string> c;  c.complete("done");  auto f = c.future();
#pragma once

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "platform/runtime/loop.h"

namespace rt {

template <class T>
class Future;
template <class T>
class Completer;

namespace internal {

template <class T>
struct Stored {
  using type = T;
};
template <>
struct Stored<void> {
  using type = std::monostate;
};

template <class T>
struct IsFuture : std::false_type {};
template <class T>
struct IsFuture<Future<T>> : std::true_type {
  using inner = T;
};

template <class T>
struct FutureState {
  using V = typename Stored<T>::type;

  Loop* loop = &Loop::current();
  std::optional<V> value;
  std::exception_ptr error;
  bool done = false;
  bool listened = false;
  std::vector<std::function<void()>> callbacks;

  void whenDone(std::function<void()> cb) {
    listened = true;
    if (done) {
      loop->scheduleMicrotask(std::move(cb));
    } else {
      callbacks.push_back(std::move(cb));
    }
  }

  void finish() {
    done = true;
    auto pending = std::move(callbacks);
    callbacks.clear();
    for (auto& cb : pending) loop->scheduleMicrotask(std::move(cb));
    if (error && !listened) {
      // A listener attached in the same turn still counts as handling it.
      loop->scheduleMicrotask([this, guard = keepAlive()] {
        if (!listened) loop->reportUncaught(error);
      });
    }
  }

  void setValue(V v) {
    if (done) throw StateError("Future already completed");
    value.emplace(std::move(v));
    finish();
  }

  void setError(std::exception_ptr e) {
    if (done) throw StateError("Future already completed");
    error = e ? e : std::make_exception_ptr(StateError("null error"));
    finish();
  }

  std::shared_ptr<FutureState> keepAlive() { return self_.lock(); }
  std::weak_ptr<FutureState> self_;

  static std::shared_ptr<FutureState> make() {
    auto s = std::make_shared<FutureState>();
    s->self_ = s;
    return s;
  }
};

template <class T>
struct PromiseBase {
  std::shared_ptr<FutureState<T>> state = FutureState<T>::make();
  Future<T> get_return_object();
  // Eager, like an async function: runs until its first suspension.
  std::suspend_never initial_suspend() noexcept { return {}; }
  std::suspend_never final_suspend() noexcept { return {}; }
  void unhandled_exception() { state->setError(std::current_exception()); }
};

template <class T>
struct Promise : PromiseBase<T> {
  template <class U = T>
  void return_value(U&& v) {
    this->state->setValue(T(std::forward<U>(v)));
  }
};

template <>
struct Promise<void> : PromiseBase<void> {
  void return_void() { state->setValue(std::monostate{}); }
};

}  // namespace internal

template <class T>
class Future {
 public:
  using promise_type = internal::Promise<T>;
  using State = internal::FutureState<T>;
  using V = typename State::V;

  Future() = default;
  explicit Future(std::shared_ptr<State> state) : state_(std::move(state)) {}

  static Future value(V v) {
    auto s = State::make();
    s->setValue(std::move(v));
    return Future(s);
  }
  template <class U = T, std::enable_if_t<std::is_void_v<U>, int> = 0>
  static Future value() {
    return value(std::monostate{});
  }
  static Future failed(std::exception_ptr e) {
    auto s = State::make();
    s->setError(e);
    return Future(s);
  }
  template <class E, std::enable_if_t<!std::is_same_v<std::decay_t<E>, std::exception_ptr>, int> = 0>
  static Future failed(E e) {
    return failed(std::make_exception_ptr(std::move(e)));
  }

  bool valid() const { return state_ != nullptr; }
  bool isCompleted() const { return state_->done; }
  bool hasError() const { return state_->done && state_->error != nullptr; }
  std::exception_ptr error() const { return state_->error; }

  // The result of a completed future; rethrows its failure.
  const V& get() const {
    state_->listened = true;
    if (!state_->done) throw StateError("Future not completed");
    if (state_->error) std::rethrow_exception(state_->error);
    return *state_->value;
  }

  // Low-level: cb runs as a microtask once the future is complete.
  void onComplete(std::function<void()> cb) const { state_->whenDone(std::move(cb)); }

  // Marks the failure as handled by nobody on purpose.
  void ignore() const { state_->listened = true; }

  // f takes the value (nothing for Future<void>) and returns a value or a
  // future; the result is flattened.
  template <class F>
  auto then(F f) const;

  // f takes the exception_ptr and returns a replacement value or future.
  template <class F>
  Future<T> catchError(F f) const;

  // f runs after success or failure; the outcome passes through unchanged.
  template <class F>
  Future<T> whenComplete(F f) const;

  struct Awaiter {
    std::shared_ptr<State> state;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) const {
      state->whenDone([h] { h.resume(); });
    }
    decltype(auto) await_resume() const {
      if (state->error) std::rethrow_exception(state->error);
      if constexpr (!std::is_void_v<T>) return V(*state->value);
    }
  };
  Awaiter operator co_await() const { return Awaiter{state_}; }

  const std::shared_ptr<State>& state() const { return state_; }

 private:
  std::shared_ptr<State> state_;
};

template <class T>
class Completer {
 public:
  using V = typename internal::FutureState<T>::V;

  Completer() : state_(internal::FutureState<T>::make()) {}

  Future<T> future() const { return Future<T>(state_); }
  bool isCompleted() const { return state_->done; }

  template <class U = T, std::enable_if_t<!std::is_void_v<U>, int> = 0>
  void complete(U value) const {
    state_->setValue(std::move(value));
  }
  template <class U = T, std::enable_if_t<std::is_void_v<U>, int> = 0>
  void complete() const {
    state_->setValue(std::monostate{});
  }
  void completeError(std::exception_ptr e) const { state_->setError(e); }
  template <class E, std::enable_if_t<!std::is_same_v<std::decay_t<E>, std::exception_ptr>, int> = 0>
  void completeError(E e) const {
    state_->setError(std::make_exception_ptr(std::move(e)));
  }

 private:
  std::shared_ptr<internal::FutureState<T>> state_;
};

namespace internal {

// Completes c with the outcome of a completed state.
template <class T>
void completeWithOutcome(const Completer<T>& c, const FutureState<T>& s) {
  if (s.error) c.completeError(s.error);
  else if constexpr (std::is_void_v<T>) c.complete();
  else c.complete(*s.value);
}

template <class T>
Future<T> PromiseBase<T>::get_return_object() {
  return Future<T>(state);
}

// Completes c from the outcome of calling f(args...), flattening futures.
template <class R, class F, class... A>
void completeFrom(const Completer<R>& c, F& f, A&&... args) {
  using Raw = std::invoke_result_t<F&, A...>;
  try {
    if constexpr (IsFuture<Raw>::value) {
      Raw inner = f(std::forward<A>(args)...);
      auto s = inner.state();
      s->whenDone([s, c] { completeWithOutcome(c, *s); });
    } else if constexpr (std::is_void_v<Raw>) {
      f(std::forward<A>(args)...);
      c.complete();
    } else {
      c.complete(f(std::forward<A>(args)...));
    }
  } catch (...) {
    c.completeError(std::current_exception());
  }
}

template <class Raw>
struct Flatten {
  using type = Raw;
};
template <class T>
struct Flatten<Future<T>> {
  using type = T;
};

}  // namespace internal

template <class T>
template <class F>
auto Future<T>::then(F f) const {
  using Raw = std::conditional_t<std::is_void_v<T>, std::invoke_result<F&>, std::invoke_result<F&, const V&>>;
  using R = typename internal::Flatten<typename Raw::type>::type;
  Completer<R> c;
  auto s = state_;
  s->whenDone([s, c, f = std::move(f)]() mutable {
    if (s->error) {
      c.completeError(s->error);
      return;
    }
    if constexpr (std::is_void_v<T>) {
      internal::completeFrom(c, f);
    } else {
      internal::completeFrom(c, f, std::as_const(*s->value));
    }
  });
  return c.future();
}

template <class T>
template <class F>
Future<T> Future<T>::catchError(F f) const {
  Completer<T> c;
  auto s = state_;
  s->whenDone([s, c, f = std::move(f)]() mutable {
    if (!s->error) {
      internal::completeWithOutcome(c, *s);
      return;
    }
    internal::completeFrom(c, f, s->error);
  });
  return c.future();
}

template <class T>
template <class F>
Future<T> Future<T>::whenComplete(F f) const {
  Completer<T> c;
  auto s = state_;
  s->whenDone([s, c, f = std::move(f)]() mutable {
    try {
      f();
    } catch (...) {
      c.completeError(std::current_exception());
      return;
    }
    internal::completeWithOutcome(c, *s);
  });
  return c.future();
}

// Completes after d on the current loop's clock.
Future<void> delay(Duration d);

// Completes with every value in order once all succeed, or with the first
// failure (in completion order).
template <class T>
Future<std::vector<T>> whenAll(std::vector<Future<T>> futures) {
  struct Gather {
    std::vector<std::optional<T>> values;
    std::size_t left;
    Completer<std::vector<T>> done;
  };
  auto g = std::make_shared<Gather>();
  g->values.resize(futures.size());
  g->left = futures.size();
  if (futures.empty()) g->done.complete({});
  for (std::size_t i = 0; i < futures.size(); ++i) {
    auto s = futures[i].state();
    s->whenDone([g, s, i] {
      if (g->done.isCompleted()) return;
      if (s->error) {
        g->done.completeError(s->error);
        return;
      }
      g->values[i] = *s->value;
      if (--g->left == 0) {
        std::vector<T> out;
        out.reserve(g->values.size());
        for (auto& v : g->values) out.push_back(std::move(*v));
        g->done.complete(std::move(out));
      }
    });
  }
  return g->done.future();
}

}  // namespace rt
