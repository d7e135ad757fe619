// A first-in-first-out limiter of concurrent asynchronous jobs on the loop
// thread: at most maxConcurrent jobs are in flight; the rest wait in arrival
// order, and a new job never overtakes a waiting one.
//
//   TaskPool pool(32);
//   auto delay = co_await pool.run<int>([&] { return core.testDelay(proxy); });
#pragma once

#include <deque>
#include <functional>

#include "platform/runtime/future.h"

namespace zorvik {

class TaskPool {
 public:
  explicit TaskPool(int maxConcurrent) : maxConcurrent_(maxConcurrent < 1 ? 1 : maxConcurrent) {}

  template <class T>
  rt::Future<T> run(std::function<rt::Future<T>()> job) {
    co_await acquire();
    std::exception_ptr failure;
    std::optional<typename rt::internal::Stored<T>::type> value;
    try {
      if constexpr (std::is_void_v<T>) {
        co_await job();
        value.emplace();
      } else {
        value.emplace(co_await job());
      }
    } catch (...) {
      failure = std::current_exception();
    }
    release();
    if (failure) std::rethrow_exception(failure);
    if constexpr (!std::is_void_v<T>) co_return std::move(*value);
  }

  int maxConcurrent() const { return maxConcurrent_; }
  int running() const { return running_; }
  std::size_t waiting() const { return waiters_.size(); }

 private:
  rt::Future<void> acquire();
  void release();

  int maxConcurrent_;
  int running_ = 0;
  std::deque<rt::Completer<void>> waiters_;
};

}  // namespace zorvik
