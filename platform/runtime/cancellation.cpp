#include "platform/runtime/cancellation.h"

namespace rt {

// A default token has no state, so fn is dropped and never runs.
void CancellationToken::onCancel(std::function<void()> fn) const {
  if (!state_) return;
  {
    std::lock_guard lock(state_->mutex);
    // The flag is read under the same mutex that cancel holds while swapping out the callbacks, so
    // fn is either stored in time to be run by cancel or run here.
    if (!state_->cancelled.load()) {
      state_->callbacks.push_back(std::move(fn));
      return;
    }
  }
  // This runs outside the lock, on the caller's thread.
  fn();
}

void CancellationSource::cancel() {
  std::vector<std::function<void()>> callbacks;
  {
    std::lock_guard lock(state_->mutex);
    // exchange makes any later call return at once, so each callback runs once.
    if (state_->cancelled.exchange(true)) return;
    callbacks.swap(state_->callbacks);
  }
  // Callbacks run outside the lock, so one that calls onCancel can take the mutex and runs at
  // once.
  for (auto& cb : callbacks) cb();
}

}  // namespace rt
