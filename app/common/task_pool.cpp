#include "app/common/task_pool.h"

namespace zorvik {

rt::Future<void> TaskPool::acquire() {
  if (running_ < maxConcurrent_ && waiters_.empty()) {
    ++running_;
    return rt::Future<void>::value();
  }
  waiters_.emplace_back();
  return waiters_.back().future();
}

void TaskPool::release() {
  if (!waiters_.empty()) {
    // The slot passes to the first waiter; running stays the same.
    rt::Completer<void> next = waiters_.front();
    waiters_.pop_front();
    next.complete();
  } else {
    --running_;
  }
}

}  // namespace zorvik
