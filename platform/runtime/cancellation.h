// Cooperative cancellation. A source hands out tokens; work checks its token
// (from any thread) and stops. Callbacks registered on a token run on the
// thread that cancels.
//
//   rt::CancellationSource source;
//   runInWorker([t = source.token()] { while (!t.isCancelled()) step(); });
//   source.cancel();
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace rt {

class CancelledException : public std::runtime_error {
 public:
  CancelledException() : std::runtime_error("cancelled") {}
};

class CancellationToken {
 public:
  CancellationToken() = default;  // a token that is never cancelled

  bool isCancelled() const { return state_ && state_->cancelled.load(); }
  void throwIfCancelled() const {
    if (isCancelled()) throw CancelledException();
  }
  // Runs fn now when already cancelled.
  void onCancel(std::function<void()> fn) const;

 private:
  friend class CancellationSource;
  struct State {
    std::atomic<bool> cancelled{false};
    std::mutex mutex;
    std::vector<std::function<void()>> callbacks;
  };
  explicit CancellationToken(std::shared_ptr<State> s) : state_(std::move(s)) {}
  std::shared_ptr<State> state_;
};

class CancellationSource {
 public:
  CancellationSource() : state_(std::make_shared<CancellationToken::State>()) {}
  CancellationToken token() const { return CancellationToken(state_); }
  void cancel();
  bool isCancelled() const { return state_->cancelled.load(); }

 private:
  std::shared_ptr<CancellationToken::State> state_;
};

}  // namespace rt
