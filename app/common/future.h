// Time limits for futures. The default limit of 180 s is the one core calls
// and downloads share.
//
//   auto groups = co_await withTimeout(core.getProxies(), std::chrono::seconds(5));
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "platform/runtime/future.h"
#include "platform/runtime/timer.h"

namespace zorvik {

inline constexpr rt::Duration kDefaultTimeout = std::chrono::seconds(180);

class TimeoutException : public std::runtime_error {
 public:
  explicit TimeoutException(rt::Duration limit)
      : std::runtime_error("TimeoutException after " + describe(limit) + ": Future not completed"), limit_(limit) {}
  rt::Duration limit() const { return limit_; }

 private:
  static std::string describe(rt::Duration d);
  rt::Duration limit_;
};

// The future's own outcome, or onTimeout's when the limit passes first (a
// TimeoutException when there is no onTimeout). A late outcome is dropped.
template <class T>
rt::Future<T> withTimeout(rt::Future<T> future, rt::Duration timeout = kDefaultTimeout,
                          std::function<rt::Future<T>()> onTimeout = nullptr) {
  rt::Completer<T> done;
  auto timer = std::make_shared<rt::Timer>();
  *timer = rt::Timer::once(timeout, [done, onTimeout, timeout] {
    if (done.isCompleted()) return;
    if (!onTimeout) {
      done.completeError(TimeoutException(timeout));
      return;
    }
    rt::Future<T> replacement;
    try {
      replacement = onTimeout();
    } catch (...) {
      done.completeError(std::current_exception());
      return;
    }
    auto s = replacement.state();
    s->whenDone([s, done] {
      if (!done.isCompleted()) rt::internal::completeWithOutcome(done, *s);
    });
  });
  auto s = future.state();
  s->whenDone([s, done, timer] {
    if (done.isCompleted()) return;
    timer->cancel();
    rt::internal::completeWithOutcome(done, *s);
  });
  return done.future();
}

// A value or a future of it, as a future.
template <class F>
auto handleWatch(F fn) {
  using R = std::invoke_result_t<F&>;
  if constexpr (rt::internal::IsFuture<R>::value) {
    try {
      return fn();
    } catch (...) {
      return R::failed(std::current_exception());
    }
  } else {
    try {
      return rt::Future<R>::value(fn());
    } catch (...) {
      return rt::Future<R>::failed(std::current_exception());
    }
  }
}

}  // namespace zorvik
