// The write discipline of every stored-list holder: a change shows at once,
// its database write runs in the background, and a failed write puts back
// exactly the value it replaced (unless a later change replaced it since),
// logs the failure and raises the failure banner. While any write of the
// holder is pending, values of its watched query are held back; when the
// last write finishes and something was held back, the query is read once
// and that result is taken. Watchers hear only of changed content. Values
// are compared by identity for the roll-back and by equality for
// notifications. Loop thread only; the holder may go while writes are in
// flight (they then change nothing).
//
//   OptimisticHolder<std::vector<Script>> scripts;
//   scripts.settle(dao.query().watch(db), [&] { return dao.query().get(db); });
//   scripts.optimistic(next, [=] { return db.run(write); });
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/common/print.h"
#include "platform/runtime/future.h"
#include "platform/runtime/stream.h"

namespace zorvik {

// Raised after a failed optimistic write has been rolled back; the shell
// shows the localized failure banner. Unset, only the log line is written.
void setOptimisticFailureBanner(std::function<void()> banner);
void reportOptimisticFailure(std::exception_ptr error);
void reportReread(std::exception_ptr error);

// Counts the writes in flight and notes values held back meanwhile.
class Writes {
 public:
  explicit Writes(std::function<void()> onSettled) : onSettled_(std::move(onSettled)) {}

  // Runs action now, counted as pending until its future completes; passes
  // its failure on. After the last pending write, a held-back value brings
  // one onSettled call.
  rt::Future<void> track(const std::function<rt::Future<void>()>& action);
  // True when no write is pending; otherwise notes a held-back value.
  bool admit();

  std::int64_t pending() const { return pending_; }
  bool stale() const { return stale_; }

 private:
  rt::Future<void> finish(rt::Future<void> running);
  std::function<void()> onSettled_;
  std::int64_t pending_ = 0;
  bool stale_ = false;
};

enum class LoadState { loading, data, error };

template <typename V>
class OptimisticHolder {
 public:
  using Ptr = std::shared_ptr<const V>;
  using Write = std::function<rt::Future<void>()>;
  struct State {
    LoadState kind = LoadState::loading;
    Ptr value;  // null: carries no value
    std::exception_ptr error;
  };
  using Listener = std::function<void(const State& previous, const State& next)>;

  OptimisticHolder() : core_(std::make_shared<Core>()) {
    core_->self = core_;
    std::weak_ptr<Core> weak = core_;
    core_->writes = std::make_unique<Writes>([weak] {
      if (auto c = weak.lock()) c->reread();
    });
  }
  ~OptimisticHolder() {
    core_->disposed = true;
    core_->subscription.cancel();
  }
  OptimisticHolder(const OptimisticHolder&) = delete;
  OptimisticHolder& operator=(const OptimisticHolder&) = delete;

  // The carried value, or an empty one while none has arrived.
  const V& value() const { return core_->state.value ? *core_->state.value : empty(); }
  const State& state() const { return core_->state; }
  Ptr valuePtr() const { return core_->state.value; }
  void setValue(V next) { core_->set(std::make_shared<const V>(std::move(next))); }

  // Shows next at once and starts the write; a failure is rolled back and reported.
  void optimistic(V next, Write write) {
    rt::Future<void> done = optimisticAsync(std::move(next), std::move(write));
    done.onComplete([done] {
      if (done.hasError()) reportOptimisticFailure(done.error());
    });
  }

  // The same, but the failure (after the roll-back) goes to the caller.
  rt::Future<void> optimisticAsync(V next, Write write) {
    auto core = core_;
    Ptr nextPtr = std::make_shared<const V>(std::move(next));
    rt::Future<void> tracked = core->writes->track([core, nextPtr, write = std::move(write)] {
      Ptr previous = core->state.value ? core->state.value : std::make_shared<const V>();
      return persist(core, previous, nextPtr, write);
    });
    return holding(core, tracked);
  }

  // Follows the watched query: values pass only when no write is pending;
  // errors move to the error state carrying the last value. readOnce is the
  // one-shot read used after the writes settle. Replaces an earlier build.
  void settle(rt::Stream<V> watched, std::function<rt::Future<V>()> readOnce) {
    auto core = core_;
    core->subscription.cancel();
    core->readOnce = std::move(readOnce);
    ++core->generation;
    std::weak_ptr<Core> weak = core;
    core->subscription = watched.listen(
        [weak](const V& v) {
          auto c = weak.lock();
          if (c && !c->disposed && c->writes->admit()) c->set(std::make_shared<const V>(v));
        },
        [weak](std::exception_ptr e) {
          auto c = weak.lock();
          if (!c || c->disposed) return;
          State next{LoadState::error, c->state.value, e};
          c->change(std::move(next));
        });
  }

  void addListener(Listener listener) { core_->listeners.push_back(std::move(listener)); }
  const Writes& writes() const { return *core_->writes; }

  // Watchers are told only when the carried values differ by equality; no
  // value and an empty value are different.
  static bool updateShouldNotify(const State& previous, const State& next) {
    if (!previous.value || !next.value) return static_cast<bool>(previous.value) != static_cast<bool>(next.value);
    return !(*previous.value == *next.value);
  }

 private:
  struct Core {
    State state;
    std::unique_ptr<Writes> writes;
    std::function<rt::Future<V>()> readOnce;
    std::vector<Listener> listeners;
    rt::StreamSubscription subscription;
    std::uint64_t generation = 0;
    bool disposed = false;

    void change(State next) {
      State previous = std::move(state);
      state = std::move(next);
      if (!updateShouldNotify(previous, state)) return;
      auto copy = listeners;
      for (auto& l : copy) l(previous, state);
    }
    void set(Ptr value) { change(State{LoadState::data, std::move(value), nullptr}); }

    void reread() {
      if (!readOnce || disposed) return;
      const std::uint64_t startedIn = generation;
      rt::Future<V> read = readOnce();
      std::weak_ptr<Core> weak = shared();
      read.onComplete([weak, read, startedIn] {
        auto c = weak.lock();
        if (read.hasError()) {
          reportReread(read.error());
          return;
        }
        if (!c || c->disposed || c->generation != startedIn) return;
        if (c->writes->admit()) c->set(std::make_shared<const V>(read.get()));
      });
    }
    std::shared_ptr<Core> shared() { return self.lock(); }
    std::weak_ptr<Core> self;
  };

  static rt::Future<void> persist(std::shared_ptr<Core> core, Ptr previous, Ptr next, Write write) {
    core->set(next);
    std::exception_ptr failure;
    try {
      rt::Future<void> running = write();
      co_await running;
    } catch (...) {
      failure = std::current_exception();
    }
    if (failure) {
      // Only undo our own value: a later change or an admitted read stays.
      if (!core->disposed && core->state.value == next) core->set(previous);
      std::rethrow_exception(failure);
    }
  }

  // Keeps the core (and its write tracker) alive until the tracked write ends.
  static rt::Future<void> holding(std::shared_ptr<Core> core, rt::Future<void> tracked) { co_await tracked; }

  static const V& empty() {
    static const V kEmpty{};
    return kEmpty;
  }

  std::shared_ptr<Core> core_;
};

}  // namespace zorvik
