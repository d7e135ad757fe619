// Owns the core process. Callers submit intents (run, run a fresh core,
// close for good); one worker reconciles the actual situation with the
// newest intent: opens the transport, has a launcher start the core with a
// new session id, checks that the process that connects is the one started,
// keeps the session while it lives, notices when it is lost, and releases
// every process it started. Each command ends applied, coalesced or
// superseded, or fails with a DesktopCoreFailure. UI thread only.
//
//   DesktopCoreLifecycle lifecycle(transport, resolve, newSessionId);
//   CoreLifecycleResult r = co_await lifecycle.start();
#pragma once

#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "app/core/desktop/launcher.h"
#include "app/core/desktop/transport.h"
#include "app/enum/enum_traits.h"
#include "platform/runtime/future.h"
#include "platform/runtime/stream.h"

namespace zorvik {

ZORVIK_ENUM(DesktopCorePhase, idle, starting, running, stopping, failed, closed)
ZORVIK_ENUM(CoreLifecycleOutcome, applied, coalesced, superseded)

struct DesktopCoreState {
  DesktopCorePhase phase = DesktopCorePhase::idle;
  bool operator==(const DesktopCoreState&) const = default;
};

struct CoreLifecycleResult {
  CoreLifecycleOutcome outcome = CoreLifecycleOutcome::applied;
};

struct DesktopCoreSession {
  std::shared_ptr<CoreProcessLease> lease;
  long long connectionGeneration = 0;
};

class DesktopCoreFailure : public std::runtime_error {
 public:
  DesktopCoreFailure(std::string code, DesktopCorePhase phase, long long revision,
                     std::optional<CoreProcessOwner> owner = std::nullopt, std::optional<long long> pid = std::nullopt,
                     std::optional<long long> generation = std::nullopt, std::exception_ptr cause = nullptr,
                     std::string stackTrace = {});
  const std::string& code() const { return code_; }
  DesktopCorePhase phase() const { return phase_; }
  long long revision() const { return revision_; }
  const std::optional<CoreProcessOwner>& owner() const { return owner_; }
  const std::optional<long long>& pid() const { return pid_; }
  const std::optional<long long>& generation() const { return generation_; }
  std::exception_ptr cause() const { return cause_; }
  const std::string& stackTrace() const { return stackTrace_; }

 private:
  std::string code_;
  DesktopCorePhase phase_;
  long long revision_;
  std::optional<CoreProcessOwner> owner_;
  std::optional<long long> pid_;
  std::optional<long long> generation_;
  std::exception_ptr cause_;
  std::string stackTrace_;
};

// Each step that waits on the transport or the core is limited to 10 s.
struct DesktopCoreTimeouts {
  rt::Duration open = std::chrono::seconds(10);
  rt::Duration connect = std::chrono::seconds(10);
  rt::Duration stop = std::chrono::seconds(10);
};

class DesktopCoreLifecycle {
 public:
  using Resolve = std::function<rt::Future<CoreProcessLauncher*>()>;
  using SessionIds = std::function<std::string()>;

  DesktopCoreLifecycle(IpcCoreTransport& transport, Resolve resolve, SessionIds sessionIds,
                       DesktopCoreTimeouts timeouts = {});
  ~DesktopCoreLifecycle();
  DesktopCoreLifecycle(const DesktopCoreLifecycle&) = delete;
  DesktopCoreLifecycle& operator=(const DesktopCoreLifecycle&) = delete;

  rt::Future<CoreLifecycleResult> start();
  rt::Future<CoreLifecycleResult> restart();
  rt::Future<CoreLifecycleResult> close();

  rt::Stream<DesktopCoreState> states() const { return states_.stream(); }
  rt::Stream<DesktopCoreFailure> failures() const { return failures_.stream(); }
  DesktopCorePhase phase() const { return state_; }
  IpcCoreTransport& transport() { return transport_; }

 private:
  enum class Goal { running, stopped, closed };
  struct Intent {
    long long revision = 0;
    Goal goal = Goal::stopped;
    bool fresh = false;
  };
  struct Command {
    Intent intent;
    rt::Completer<CoreLifecycleResult> done;
  };
  struct Absent {};
  struct Live {
    DesktopCoreSession session;
    long long revision = 0;
  };
  struct Leftover {
    std::shared_ptr<CoreProcessLease> lease;
  };
  using Slot = std::variant<Absent, Live, Leftover>;

  rt::Future<CoreLifecycleResult> submit(Goal goal, bool fresh);
  void wake();
  rt::Future<void> work();
  rt::Future<void> pursue(Intent intent);
  rt::Future<void> reconcile(Intent intent);
  rt::Future<void> startCore(long long revision);
  rt::Future<void> release(std::shared_ptr<CoreProcessLease> lease, long long revision);
  rt::Future<void> shutDown();
  rt::Future<void> cleanUpAfterCrash();
  bool satisfied(const Intent& intent) const;
  void settle(const Intent& intent);
  void publish(DesktopCorePhase phase);
  void onTransportEvent(const DesktopTransportEvent& event);
  void lose(const std::string& code, std::exception_ptr cause, std::string stackTrace);
  template <class T>
  rt::Future<std::optional<typename rt::internal::Stored<T>::type>> whileWanted(rt::Future<T> step);

  IpcCoreTransport& transport_;
  Resolve resolve_;
  SessionIds sessionIds_;
  DesktopCoreTimeouts timeouts_;
  rt::BroadcastStreamController<DesktopCoreState> states_;
  rt::BroadcastStreamController<DesktopCoreFailure> failures_;
  std::deque<Command> queue_;
  rt::Completer<void> wakeSignal_;
  DesktopCorePhase state_ = DesktopCorePhase::idle;
  Slot slot_ = Absent{};
  Intent intent_;
  long long revisions_ = 0;
  bool working_ = false;
  bool crashPending_ = false;
  std::optional<rt::Future<CoreLifecycleResult>> closing_;
  rt::StreamSubscription transportSub_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace zorvik
