// Starting one core process per session and handing back a lease that knows
// the process and can stop it: directly as a child of the client, or through
// the helper service, falling back to the direct way when the helper cannot
// verify or launch the core. Called by the lifecycle on the UI thread.
//
//   auto launcher = co_await resolver.resolve();
//   auto lease = co_await launcher->start(pipeName, sessionId);
//   auto result = co_await lease->stop();
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "app/core/desktop/helper_api.h"
#include "app/enum/enum_traits.h"
#include "platform/runtime/future.h"

class QProcess;

namespace zorvik {

ZORVIK_ENUM(CoreProcessOwner, direct, helper)

struct CoreProcessStopResult {
  bool stopped = false;  // this request stopped a running process
  bool exited = false;   // the process is known to be gone
  bool operator==(const CoreProcessStopResult&) const = default;
};

// The core executable could not be started; osError is the system's code.
class ProcessStartException : public std::runtime_error {
 public:
  ProcessStartException(const std::string& message, int osError)
      : std::runtime_error(message), osError_(osError) {}
  int osError() const { return osError_; }

 private:
  int osError_;
};

class CoreProcessLease {
 public:
  virtual ~CoreProcessLease() = default;
  virtual const std::string& sessionId() const = 0;
  virtual long long pid() const = 0;
  virtual CoreProcessOwner owner() const = 0;
  virtual rt::Future<CoreProcessStopResult> stop() = 0;
};

class CoreProcessLauncher {
 public:
  virtual ~CoreProcessLauncher() = default;
  virtual rt::Future<std::shared_ptr<CoreProcessLease>> start(const std::string& pipeName,
                                                              const std::string& sessionId) = 0;
};

// Starts the core with the pipe name as its only argument, in its own
// process group, killed with the client should the client die first.
class DirectCoreLauncher final : public CoreProcessLauncher {
 public:
  explicit DirectCoreLauncher(std::string corePath) : corePath_(std::move(corePath)) {}
  rt::Future<std::shared_ptr<CoreProcessLease>> start(const std::string& pipeName,
                                                      const std::string& sessionId) override;

 private:
  std::string corePath_;
};

class HelperLauncher final : public CoreProcessLauncher {
 public:
  explicit HelperLauncher(HelperApi& helper) : helper_(helper) {}
  rt::Future<std::shared_ptr<CoreProcessLease>> start(const std::string& pipeName,
                                                      const std::string& sessionId) override;

 private:
  HelperApi& helper_;
};

class FallbackCoreLauncher final : public CoreProcessLauncher {
 public:
  FallbackCoreLauncher(CoreProcessLauncher& helper, CoreProcessLauncher& direct)
      : helper_(helper), direct_(direct) {}
  rt::Future<std::shared_ptr<CoreProcessLease>> start(const std::string& pipeName,
                                                      const std::string& sessionId) override;

 private:
  CoreProcessLauncher& helper_;
  CoreProcessLauncher& direct_;
};

class HelperLauncherResolver {
 public:
  HelperLauncherResolver(CoreProcessLauncher& direct, CoreProcessLauncher& helper, HelperApi& readiness)
      : direct_(direct), helper_(helper), readiness_(readiness), fallback_(helper, direct) {}
  // The fallback launcher when the helper is ready, else the direct one.
  rt::Future<CoreProcessLauncher*> resolve();

 private:
  CoreProcessLauncher& direct_;
  CoreProcessLauncher& helper_;
  HelperApi& readiness_;
  FallbackCoreLauncher fallback_;
};

}  // namespace zorvik
