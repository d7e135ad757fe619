// Shaping work in time on the UI thread: a keyed debouncer and throttler
// (one global instance each), a retry loop and a run-after-next-frame hook.
// Everything here runs on the loop thread; failures of scheduled work are
// logged, never thrown at the caller, who has long returned.
//
//   debouncer().call(FunctionKey(FunctionTag::savePreferences), [] { save(); });
//   throttler().call(FunctionKey(FunctionTag::requests), refresh, 300ms);
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>

#include "app/enum/enum.h"
#include "platform/runtime/future.h"
#include "platform/runtime/timer.h"

namespace zorvik {

// A debounce or throttle key: a tag, or a tag paired with a name such as
// (FunctionTag.changeProxy, group name).
struct FunctionKey {
  FunctionTag tag;
  std::optional<std::string> name;

  explicit FunctionKey(FunctionTag t) : tag(t) {}
  FunctionKey(FunctionTag t, std::string n) : tag(t), name(std::move(n)) {}

  // "FunctionTag.updateDelay", or "(FunctionTag.changeProxy, Proxy)".
  std::string text() const;
  auto operator<=>(const FunctionKey&) const = default;
};

// Work that may finish later: a plain call or one returning a future.
using ScheduledTask = std::function<rt::Future<void>()>;
ScheduledTask asTask(std::function<void()> fn);

// Runs fn; a synchronous throw or a later failure of its future becomes one
// warning line "Scheduled task <key> failed: <error>, <stack>".
void applyAndReport(const FunctionKey& key, const ScheduledTask& fn);

class Debouncer {
 public:
  static constexpr rt::Duration kDefaultDuration = std::chrono::milliseconds(600);

  // Only the latest fn for a key runs, once, a full duration after the
  // latest call.
  void call(const FunctionKey& key, ScheduledTask fn, std::optional<rt::Duration> duration = std::nullopt);
  void call(const FunctionKey& key, std::function<void()> fn, std::optional<rt::Duration> duration = std::nullopt) {
    call(key, asTask(std::move(fn)), duration);
  }
  void cancel(const FunctionKey& key);
  bool pending(const FunctionKey& key) const { return timers_.count(key) != 0; }

 private:
  std::map<FunctionKey, rt::Timer> timers_;
  std::map<FunctionKey, ScheduledTask> calls_;
};

class Throttler {
 public:
  // Returns true when the call was dropped because the key's window is
  // open. With fire, fn runs at once and the window only blocks; without,
  // this first call's fn runs when the window ends.
  bool call(const FunctionKey& key, ScheduledTask fn, rt::Duration duration, bool fire = false);
  bool call(const FunctionKey& key, std::function<void()> fn, rt::Duration duration, bool fire = false) {
    return call(key, asTask(std::move(fn)), duration, fire);
  }
  bool open(const FunctionKey& key) const { return windows_.count(key) != 0; }

 private:
  std::map<FunctionKey, rt::Timer> windows_;
};

Debouncer& debouncer();
Throttler& throttler();

// Up to three attempts, 200 ms apart, while retryIf holds for the result.
// A task that throws ends the retry with that failure.
template <class T>
rt::Future<T> retry(std::function<rt::Future<T>()> task, std::function<bool(const T&)> retryIf) {
  for (int attempt = 1;; ++attempt) {
    T result = co_await task();
    if (!retryIf(result) || attempt == 3) co_return result;
    co_await rt::delay(std::chrono::milliseconds(200));
  }
}

// Where the UI engine plugs in: returns false when it produces no frames,
// else registers cb for the end of the next frame and asks for one.
using AfterFrameScheduler = std::function<bool(std::function<void()>)>;
void setAfterFrameScheduler(AfterFrameScheduler scheduler);

// Runs cb after the next drawn frame, or on a zero-length timer when no
// frames are being produced.
void runAfterFrame(std::function<void()> cb);

}  // namespace zorvik
