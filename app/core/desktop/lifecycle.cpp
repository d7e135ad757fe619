/*
 * Runs the lifecycle's single worker. Each start, restart or close call becomes a numbered intent,
 * queued with a completer, and work() keeps pursuing the newest intent while commands remain or a
 * crash cleanup is pending. reconcile stops whatever process the slot holds and then either starts
 * a core or shuts the transport down. settle, or the failure path in pursue, then completes the
 * queued commands up to that revision. The slot moves between Absent, Live and Leftover, and a
 * transport event can turn Live into Leftover at any moment and schedule a release.
 */
#include "app/core/desktop/lifecycle.h"

#include "app/common/future.h"
#include "app/common/print.h"
#include "platform/runtime/timer.h"

namespace zorvik {
namespace {

// Gives the what() text for a std::exception, fixed words for anything else, and "null" for an
// empty pointer.
std::string textOf(std::exception_ptr e) {
  if (!e) return "null";
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& x) {
    return x.what();
  } catch (...) {
    return "unknown error";
  }
}

// Absent optionals print as null; a start failure raised before any lease exists reads "owner:
// null, pid: null, generation: null".
std::string describe(const std::string& code, DesktopCorePhase phase, long long revision,
                     const std::optional<CoreProcessOwner>& owner, const std::optional<long long>& pid,
                     const std::optional<long long>& generation, std::exception_ptr cause) {
  return "DesktopCoreFailure(" + code + ", " + enumText(phase) + ", revision: " + std::to_string(revision) +
         ", owner: " + (owner ? enumText(*owner) : std::string("null")) +
         ", pid: " + (pid ? std::to_string(*pid) : std::string("null")) +
         ", generation: " + (generation ? std::to_string(*generation) : std::string("null")) +
         ", cause: " + textOf(cause) + ")";
}

// Completes when either future completes, by value or by error, and reads neither result. The
// isCompleted check stops the second completion from completing the shared completer again.
template <class A, class B>
rt::Future<void> firstOf(const rt::Future<A>& a, const rt::Future<B>& b) {
  rt::Completer<void> race;
  auto done = [race] {
    if (!race.isCompleted()) race.complete();
  };
  a.onComplete(done);
  b.onComplete(done);
  return race.future();
}

// Owner and pid come from the lease only when there is one, so failures raised before a launcher
// returns still build.
DesktopCoreFailure leaseFailure(const std::string& code, DesktopCorePhase phase, long long revision,
                                const std::shared_ptr<CoreProcessLease>& lease,
                                std::optional<long long> generation = std::nullopt,
                                std::exception_ptr cause = nullptr) {
  return DesktopCoreFailure(code, phase, revision, lease ? std::optional(lease->owner()) : std::nullopt,
                            lease ? std::optional(lease->pid()) : std::nullopt, generation, cause);
}

}  // namespace

// Base classes are initialised before members, so describe reads code before code_ takes it by
// move.
DesktopCoreFailure::DesktopCoreFailure(std::string code, DesktopCorePhase phase, long long revision,
                                       std::optional<CoreProcessOwner> owner, std::optional<long long> pid,
                                       std::optional<long long> generation, std::exception_ptr cause,
                                       std::string stackTrace)
    : std::runtime_error(describe(code, phase, revision, owner, pid, generation, cause)),
      code_(std::move(code)), phase_(phase), revision_(revision), owner_(owner), pid_(pid),
      generation_(generation), cause_(cause), stackTrace_(std::move(stackTrace)) {}

DesktopCoreLifecycle::DesktopCoreLifecycle(IpcCoreTransport& transport, Resolve resolve, SessionIds sessionIds,
                                           DesktopCoreTimeouts timeouts)
    : transport_(transport), resolve_(std::move(resolve)), sessionIds_(std::move(sessionIds)),
      timeouts_(timeouts) {
  // The listener captures the shared flag by value and tests it, so an event delivered after
  // destruction never reaches this.
  auto alive = alive_;
  transportSub_ = transport_.events().listen([this, alive](const DesktopTransportEvent& e) {
    if (*alive) onTransportEvent(e);
  });
}

// Clearing the flag first stops a suspended worker loop and any late listener call from using the
// destroyed object.
DesktopCoreLifecycle::~DesktopCoreLifecycle() {
  *alive_ = false;
  transportSub_.cancel();
}

rt::Future<CoreLifecycleResult> DesktopCoreLifecycle::start() { return submit(Goal::running, false); }
rt::Future<CoreLifecycleResult> DesktopCoreLifecycle::restart() { return submit(Goal::running, true); }
// Later calls reuse the first close's future. Going through submit again would fail with
// lifecycle_closed, because intent_ already reads closed.
rt::Future<CoreLifecycleResult> DesktopCoreLifecycle::close() {
  if (!closing_) closing_ = submit(Goal::closed, false);
  return *closing_;
}

// Once a close is submitted, every later call fails at once. Otherwise the intent takes the next
// revision and becomes the newest intent before the worker reaches it. Then the worker is started
// if it is idle.
rt::Future<CoreLifecycleResult> DesktopCoreLifecycle::submit(Goal goal, bool fresh) {
  if (intent_.goal == Goal::closed) {
    return rt::Future<CoreLifecycleResult>::failed(
        DesktopCoreFailure("lifecycle_closed", DesktopCorePhase::closed, revisions_));
  }
  Intent intent{++revisions_, goal, fresh};
  Command command{intent, {}};
  queue_.push_back(command);
  intent_ = intent;
  // The completer is replaced before the old one fires, so a whileWanted loop that re-arms after
  // waking waits on the new, uncompleted signal.
  auto signal = wakeSignal_;
  wakeSignal_ = rt::Completer<void>();
  signal.complete();
  wake();
  return command.done.future();
}

// At most one worker runs at a time. Its future is ignored because results reach callers through
// the command completers.
void DesktopCoreLifecycle::wake() {
  if (!working_) work().ignore();
}

// Always pursues intent_, the newest intent, rather than the queue's front. A pending crash
// cleanup goes before it. The loop ends once no commands remain.
rt::Future<void> DesktopCoreLifecycle::work() {
  working_ = true;
  auto alive = alive_;
  while (*alive) {
    if (crashPending_) {
      crashPending_ = false;
      co_await cleanUpAfterCrash();
    } else if (queue_.empty()) {
      break;
    } else {
      co_await pursue(intent_);
    }
  }
  // Once the object is destroyed, working_ lies in freed memory and must not be written.
  if (*alive) working_ = false;
}

// Returns the step's value, or monostate for a void step, or nullopt once the goal stops being
// running. If the goal is not running on entry, it returns without waiting. Each wake signal makes
// it re-check the goal. A failed step rethrows through get().
template <class T>
rt::Future<std::optional<typename rt::internal::Stored<T>::type>> DesktopCoreLifecycle::whileWanted(
    rt::Future<T> step) {
  using V = typename rt::internal::Stored<T>::type;
  // Marking the step ignored keeps an abandoned step's error from being reported as unhandled.
  step.ignore();  // given up steps are not reported
  while (intent_.goal == Goal::running) {
    auto signal = wakeSignal_.future();
    co_await firstOf(step, signal);
    if (step.isCompleted()) {
      if constexpr (std::is_void_v<T>) {
        step.get();
        co_return std::optional<V>(std::monostate{});
      } else {
        co_return std::optional<V>(step.get());
      }
    }
  }
  co_return std::nullopt;
}

// Commands are settled only when the newest intent is met by the resulting slot. Any error that is
// not a DesktopCoreFailure is wrapped as lifecycle_error with the current phase.
rt::Future<void> DesktopCoreLifecycle::pursue(Intent intent) {
  std::exception_ptr failure;
  try {
    co_await reconcile(intent);
    if (satisfied(intent_)) settle(intent_);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!failure) co_return;
  std::optional<DesktopCoreFailure> f;
  try {
    std::rethrow_exception(failure);
  } catch (const DesktopCoreFailure& d) {
    f = d;
  } catch (...) {
    f = DesktopCoreFailure("lifecycle_error", state_, intent.revision, std::nullopt, std::nullopt, std::nullopt,
                           failure);
  }
  // A newer intent is still being pursued, so the failed phase is published only for the newest
  // one.
  if (intent_.revision == intent.revision) publish(DesktopCorePhase::failed);
  const bool closedSince = intent_.revision != intent.revision && intent_.goal == Goal::closed;
  if (closedSince) co_return;  // the close settles these commands
  // Commands at or below the failed revision share the failure; newer ones stay queued for the
  // next pass.
  while (!queue_.empty() && queue_.front().intent.revision <= intent.revision) {
    Command c = queue_.front();
    queue_.pop_front();
    c.done.completeError(*f);
  }
}

// For a restart, the live session must come from a revision at or above the restart's own. A core
// recorded at revision 2 satisfies a start at 3 but not a restart at 3.
bool DesktopCoreLifecycle::satisfied(const Intent& intent) const {
  switch (intent.goal) {
    case Goal::running: {
      auto* live = std::get_if<Live>(&slot_);
      return live != nullptr && !(intent.fresh && live->revision < intent.revision);
    }
    case Goal::stopped:
      return std::holds_alternative<Absent>(slot_);
    case Goal::closed:
      return state_ == DesktopCorePhase::closed;
  }
  return false;
}

// The command at the met revision is applied, older ones with the same goal are coalesced, and
// others are superseded. For start(1) then restart(2) met at 2, command 1 is coalesced. For
// start(1) then close(2), the start is superseded.
void DesktopCoreLifecycle::settle(const Intent& intent) {
  if (intent.goal == Goal::stopped) publish(DesktopCorePhase::idle);
  while (!queue_.empty() && queue_.front().intent.revision <= intent.revision) {
    Command c = queue_.front();
    queue_.pop_front();
    CoreLifecycleOutcome outcome = c.intent.revision == intent.revision ? CoreLifecycleOutcome::applied
                                   : c.intent.goal == intent.goal       ? CoreLifecycleOutcome::coalesced
                                                                        : CoreLifecycleOutcome::superseded;
    c.done.complete(CoreLifecycleResult{outcome});
  }
}

// A Live slot that already serves the intent is kept. Otherwise it becomes Leftover before
// stopping, so a failed stop keeps the lease for a retry. A Leftover from a crash or an earlier
// failure is released the same way.
rt::Future<void> DesktopCoreLifecycle::reconcile(Intent intent) {
  if (auto* live = std::get_if<Live>(&slot_)) {
    if (intent.goal == Goal::running && !(intent.fresh && live->revision < intent.revision)) co_return;
    publish(DesktopCorePhase::stopping);
    auto lease = live->session.lease;
    slot_ = Leftover{lease};
    co_await release(lease, intent.revision);
  } else if (auto* left = std::get_if<Leftover>(&slot_)) {
    auto lease = left->lease;
    co_await release(lease, intent.revision);
  }
  if (intent.goal == Goal::closed) {
    co_await shutDown();
  } else if (intent.goal == Goal::running && intent_.goal == Goal::running) {
    co_await startCore(intent.revision);
  }
}

// Draws one session id per attempt. The steps run in order: reset a leftover connection, open
// within the timeout, resolve a launcher, start the process, check its session id, name the
// expected pid, wait for the connection, and accept it only when the connected pid matches.
rt::Future<void> DesktopCoreLifecycle::startCore(long long revision) {
  const std::string sessionId = sessionIds_();
  publish(DesktopCorePhase::starting);
  std::shared_ptr<CoreProcessLease> lease;
  std::exception_ptr failure;
  try {
    if (transport_.connection()) co_await transport_.reset();  // a stale core
    auto opened = co_await whileWanted(withTimeout(transport_.open(), timeouts_.open));
    if (!opened) co_return;
    CoreProcessLauncher* launcher = co_await resolve_();
    if (intent_.goal != Goal::running) co_return;
    lease = co_await launcher->start(transport_.pipeName(), sessionId);
    if (lease->sessionId() != sessionId) {
      throw leaseFailure("session_mismatch", DesktopCorePhase::starting, revision, lease);
    }
    transport_.expectPeer(lease->pid());
    auto connected = co_await whileWanted(transport_.waitUntilConnected(timeouts_.connect));
    // An abandoned wait, or an intent that changed after connecting, releases the started process
    // without publishing a failure.
    if (!connected || intent_.goal != Goal::running) {
      slot_ = Leftover{lease};
      co_await release(lease, revision);
      co_return;
    }
    // A connection with no pid, or another pid, is refused. A lease pid of 4100 meeting a
    // connected pid of 4200 raises peer_pid_mismatch naming both.
    if (connected->pid && *connected->pid == lease->pid()) {
      // Records the current counter, not the revision passed in. If a start at revision 4 connects
      // after a restart at 5 was submitted, the session records 5 and that restart is met without
      // another core.
      slot_ = Live{DesktopCoreSession{lease, connected->generation}, revisions_};
      publish(DesktopCorePhase::running);
      co_return;
    }
    throw leaseFailure("peer_pid_mismatch", DesktopCorePhase::starting, revision, lease, connected->generation,
                       std::make_exception_ptr(std::runtime_error(
                           "Expected Core PID " + std::to_string(lease->pid()) + ", connected " +
                           (connected->pid ? std::to_string(*connected->pid) : std::string("null")))));
  } catch (...) {
    failure = std::current_exception();
  }
  std::optional<DesktopCoreFailure> f;
  try {
    std::rethrow_exception(failure);
  } catch (const DesktopCoreFailure& d) {
    f = d;
  } catch (...) {
    f = DesktopCoreFailure("start_failed", DesktopCorePhase::starting, revision,
                           lease ? std::optional(lease->owner()) : std::nullopt,
                           lease ? std::optional(lease->pid()) : std::nullopt, std::nullopt, failure);
  }
  // A lease that never went Live is set as Leftover before release, so a failed release leaves it
  // for later cleanup.
  if (lease && !std::holds_alternative<Live>(slot_)) {
    slot_ = Leftover{lease};
    co_await release(lease, revision);  // its failure, if any, replaces the start's
  }
  throw *f;
}

// A stop that does not confirm exit counts as a failure. During close, failures are only logged
// and the slot is cleared so close can finish. Otherwise the lease stays Leftover and the error is
// rethrown, wrapped as stop_failed unless it already is a DesktopCoreFailure.
rt::Future<void> DesktopCoreLifecycle::release(std::shared_ptr<CoreProcessLease> lease, long long revision) {
  std::exception_ptr failure;
  try {
    CoreProcessStopResult r = co_await lease->stop();
    if (!r.exited) throw leaseFailure("process_exit_unconfirmed", DesktopCorePhase::stopping, revision, lease);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    if (intent_.goal == Goal::closed) {
      // Exit is never blocked, but a core left running is worth a line.
      commonPrint().log("Core " + std::to_string(lease->pid()) + " was not confirmed stopped at close: " +
                            compactError(failure),
                        LogLevel::warning);
      slot_ = Absent{};
      co_return;
    }
    slot_ = Leftover{lease};
    try {
      std::rethrow_exception(failure);
    } catch (const DesktopCoreFailure&) {
      throw;
    } catch (...) {
      throw DesktopCoreFailure("stop_failed", DesktopCorePhase::stopping, revision, lease->owner(), lease->pid(),
                               std::nullopt, failure);
    }
  }
  slot_ = Absent{};
  if (intent_.goal != Goal::closed && transport_.connection()) {
    // Give the stopped process's disconnect one turn to arrive.
    rt::Completer<void> turn;
    auto settle = [turn] {
      if (!turn.isCompleted()) turn.complete();
    };
    auto sub = transport_.events().listen([settle](const DesktopTransportEvent& e) {
      if (std::holds_alternative<TransportDisconnected>(e)) settle();
    });
    // The zero-delay timer ends the wait after one turn when no disconnect comes.
    auto timer = rt::Timer::once(rt::Duration::zero(), settle);
    co_await turn.future();
    sub.cancel();
    timer.cancel();
    // Resets a connection that outlived the stop, so the next start does not meet it.
    if (transport_.connection()) co_await transport_.reset();  // a stale peer
  }
}

// The listener is cancelled first, so no transport event reaches onTransportEvent during or after
// close. A failed transport close is only logged, so the closed phase is always reached. It is
// published before the streams close, so listeners receive it.
rt::Future<void> DesktopCoreLifecycle::shutDown() {
  transportSub_.cancel();
  try {
    co_await transport_.close();
  } catch (...) {
    commonPrint().log("IPC transport close failed: " + compactError(std::current_exception()), LogLevel::warning);
  }
  publish(DesktopCorePhase::closed);
  states_.close();
  failures_.close();
}

// Acts only on a Leftover slot and uses the current counter as its revision. If release fails
// outside a close, the slot stays Leftover.
rt::Future<void> DesktopCoreLifecycle::cleanUpAfterCrash() {
  auto* left = std::get_if<Leftover>(&slot_);
  if (left == nullptr) co_return;
  auto lease = left->lease;
  try {
    co_await release(lease, revisions_);
  } catch (...) {
    commonPrint().log("Leftover Core " + std::to_string(lease->pid()) + " not released: " +
                          compactError(std::current_exception()),
                      LogLevel::warning);
  }
}

// state_ is updated even after the stream closes, so phase() still reports the latest phase.
void DesktopCoreLifecycle::publish(DesktopCorePhase phase) {
  state_ = phase;
  if (!states_.isClosed()) states_.add(DesktopCoreState{phase});
}

// Events matter only while a session is Live. A disconnect counts only when its generation matches
// the session's, so a late disconnect from an earlier connection is ignored. Any transport failure
// ends the session.
void DesktopCoreLifecycle::onTransportEvent(const DesktopTransportEvent& event) {
  auto* live = std::get_if<Live>(&slot_);
  if (live == nullptr) return;
  if (auto* d = std::get_if<TransportDisconnected>(&event)) {
    if (d->generation == live->session.connectionGeneration) lose("unexpected_disconnect", d->error, {});
  } else if (auto* f = std::get_if<TransportFailed>(&event)) {
    lose("transport_failed", f->error, f->stackTrace);
  }
}

// Requires a Live slot, as onTransportEvent ensures. Setting crashPending_ makes the worker's next
// pass release the lost process before pursuing any intent.
void DesktopCoreLifecycle::lose(const std::string& code, std::exception_ptr cause, std::string stackTrace) {
  auto live = std::get<Live>(slot_);
  slot_ = Leftover{live.session.lease};
  DesktopCoreFailure failure(code, DesktopCorePhase::running, revisions_, live.session.lease->owner(),
                             live.session.lease->pid(), live.session.connectionGeneration, cause,
                             std::move(stackTrace));
  publish(DesktopCorePhase::failed);
  if (!failures_.isClosed()) failures_.add(failure);
  crashPending_ = true;
  wake();
}

}  // namespace zorvik
