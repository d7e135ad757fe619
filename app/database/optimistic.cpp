/*
 * Logs failed optimistic writes and read-backs, and raises the banner callback kept in a
 * function-local static. It also counts pending writes: `track` starts the action (a throw becomes
 * a failed future), `finish` decrements once that settles, and `admit` marks values that arrive
 * meanwhile as stale.
 */
#include "app/database/optimistic.h"

namespace zorvik {
namespace {

std::function<void()>& banner() {
  static std::function<void()> b;
  return b;
}

}  // namespace

void setOptimisticFailureBanner(std::function<void()> b) { banner() = std::move(b); }

void reportOptimisticFailure(std::exception_ptr error) {
  commonPrint().log("Optimistic database write failed: " + compactError(error), LogLevel::warning);
  if (banner()) banner()();
}

void reportReread(std::exception_ptr error) {
  commonPrint().log("Database read-back failed: " + compactError(error), LogLevel::warning);
}

rt::Future<void> Writes::track(const std::function<rt::Future<void>()>& action) {
  ++pending_;
  rt::Future<void> running;
  try {
    // A synchronous throw from action is turned into a failed future so `finish` still runs and
    // the pending count is always given back.
    running = action();
  } catch (...) {
    running = rt::Future<void>::failed(std::current_exception());
  }
  return finish(std::move(running));
}

rt::Future<void> Writes::finish(rt::Future<void> running) {
  std::exception_ptr failure;
  try {
    co_await running;
  } catch (...) {
    failure = std::current_exception();
  }
  // Checked before the decrement: only the write that takes pending from 1 to 0 clears stale_ and
  // fires onSettled, and it does so before rethrowing its own failure.
  const bool last = pending_ == 1;
  --pending_;
  if (last && stale_) {
    stale_ = false;
    if (onSettled_) onSettled_();
  }
  if (failure) std::rethrow_exception(failure);
}

bool Writes::admit() {
  if (pending_ != 0) {
    stale_ = true;
    return false;
  }
  return true;
}

}  // namespace zorvik
