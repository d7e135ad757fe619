/*
 * Starts the core either as a child process of this client or through the helper, and wraps each
 * running core in a lease with its session ID, pid, owner and a stop. HelperLauncherResolver
 * chooses the launcher: the fallback one when the helper is ready, otherwise the direct one. The
 * fallback launcher tries the helper and turns to the direct launcher only when the helper fails
 * verifying or launching the core. Both leases share one stop in progress between callers and
 * clear it after a failed attempt, so a later stop tries again.
 */
#include "app/core/desktop/launcher.h"

#include <QProcess>

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "app/common/print.h"
#include "app/core/desktop/process_probe.h"
#include "platform/runtime/timer.h"

namespace zorvik {
namespace {

constexpr auto kExitWait = std::chrono::seconds(10);

class DirectCoreLease final : public CoreProcessLease, public std::enable_shared_from_this<DirectCoreLease> {
 public:
  // The pid is read once at construction and is reused in logs and signals after the process
  // exits.
  DirectCoreLease(std::string sessionId, std::unique_ptr<QProcess> process)
      : sessionId_(std::move(sessionId)), process_(std::move(process)), pid_(process_->processId()) {
    QObject::connect(process_.get(), &QProcess::readyReadStandardError, process_.get(), [this] {
      const QString text = QString::fromUtf8(process_->readAllStandardError());  // invalid bytes become U+FFFD
      if (!text.trimmed().isEmpty()) commonPrint().log(text.toStdString(), LogLevel::warning);
    });
    // Sets exited_ before completing waiters, so a stop woken here sees the exit; an exit with no
    // stop requested is logged as unexpected.
    QObject::connect(process_.get(), &QProcess::finished, process_.get(), [this](int code, QProcess::ExitStatus) {
      exited_ = true;
      if (!stopRequested_) {
        commonPrint().log("Core " + std::to_string(pid_) + " exited on its own with code " + std::to_string(code),
                          LogLevel::warning);
      }
      // The list is moved out before completion so waiters are never completed twice.
      auto waiters = std::move(exitWaiters_);
      exitWaiters_.clear();
      for (auto& w : waiters) {
        if (!w.isCompleted()) w.complete();
      }
    });
  }

  ~DirectCoreLease() override {
    // A core that is still running is killed together with its process group.
    if (!exited_ && pid_ > 0) ::kill(-static_cast<pid_t>(pid_), SIGKILL);
    // Disconnects the handlers that capture this, so they cannot run once the lease is gone.
    process_->disconnect();
    process_->waitForFinished(1000);
  }

  const std::string& sessionId() const override { return sessionId_; }
  long long pid() const override { return pid_; }
  CoreProcessOwner owner() const override { return CoreProcessOwner::direct; }

  rt::Future<CoreProcessStopResult> stop() override {
    // Set even when a stop is already underway, so the coming exit is not logged as unexpected.
    stopRequested_ = true;
    if (stopping_) return *stopping_;
    stopping_ = doStop();
    return *stopping_;
  }

 private:
  rt::Future<CoreProcessStopResult> doStop() {
    // Keeps the lease alive until the wait below finishes, even if its owner drops it.
    auto self = shared_from_this();
    bool delivered = false;
    if (!exited_ && pid_ > 0) {
      // The whole group, so anything the core started goes with it.
      delivered = ::kill(-static_cast<pid_t>(pid_), SIGKILL) == 0 || ::kill(static_cast<pid_t>(pid_), SIGKILL) == 0;
    }
    // Waits for whichever comes first: the finished signal or kExitWait of 10 s.
    if (!exited_) {
      rt::Completer<void> gone;
      exitWaiters_.push_back(gone);
      rt::Completer<void> limit;
      auto timer = rt::Timer::once(kExitWait, [limit] {
        if (!limit.isCompleted()) limit.complete();
      });
      rt::Completer<void> race;
      auto done = [race] {
        if (!race.isCompleted()) race.complete();
      };
      gone.future().onComplete(done);
      limit.future().onComplete(done);
      co_await race.future();
      timer.cancel();
    }
    if (!exited_) {
      stopping_.reset();  // a later stop tries again
      // The result records whether the signal was sent and whether the process was seen to exit.
      co_return CoreProcessStopResult{delivered, false};
    }
    co_return CoreProcessStopResult{delivered, true};
  }

  std::string sessionId_;
  std::unique_ptr<QProcess> process_;
  long long pid_;
  bool stopRequested_ = false;
  bool exited_ = false;
  std::vector<rt::Completer<void>> exitWaiters_;
  std::optional<rt::Future<CoreProcessStopResult>> stopping_;
};

class HelperCoreLease final : public CoreProcessLease {
 public:
  HelperCoreLease(std::string sessionId, long long pid, HelperApi& helper)
      : sessionId_(std::move(sessionId)), pid_(pid), helper_(helper) {}
  const std::string& sessionId() const override { return sessionId_; }
  long long pid() const override { return pid_; }
  CoreProcessOwner owner() const override { return CoreProcessOwner::helper; }

  rt::Future<CoreProcessStopResult> stop() override {
    if (!stopping_) stopping_ = doStop();
    return *stopping_;
  }

 private:
  rt::Future<CoreProcessStopResult> doStop() {
    std::exception_ptr failure;
    bool unreachable = false;
    try {
      HelperStopResponse r = co_await helper_.stop(sessionId_);
      co_return CoreProcessStopResult{r.stopped, true};
    } catch (const HelperException& e) {
      // Only "transportError" means the helper could not be reached; other helper errors are
      // rethrown as they are.
      unreachable = e.code() == "transportError";
      failure = std::current_exception();
    } catch (...) {
      failure = std::current_exception();
    }
    // With the helper unreachable, a core that is already gone lets the session count as released,
    // reported as not stopped but exited.
    if (unreachable && !isProcessAlive(pid_)) {
      commonPrint().log("Helper is unreachable and Core " + std::to_string(pid_) +
                            " has already exited; its session is released",
                        LogLevel::warning);
      co_return CoreProcessStopResult{false, true};
    }
    // Cleared before rethrowing, so the next stop() asks the helper again.
    stopping_.reset();
    std::rethrow_exception(failure);
  }

  std::string sessionId_;
  long long pid_;
  HelperApi& helper_;
  std::optional<rt::Future<CoreProcessStopResult>> stopping_;
};

}  // namespace

rt::Future<std::shared_ptr<CoreProcessLease>> DirectCoreLauncher::start(const std::string& pipeName,
                                                                        const std::string& sessionId) {
  auto process = std::make_unique<QProcess>();
  process->setProgram(QString::fromStdString(corePath_));
  // The pipe name is the core's only argument.
  process->setArguments({QString::fromStdString(pipeName)});
  process->setStandardOutputFile(QProcess::nullDevice());
  process->setProcessChannelMode(QProcess::SeparateChannels);
  // Runs in the child before exec: a process group of its own lets a stop kill everything it
  // starts, and the parent-death signal kills it if this client dies.
  process->setChildProcessModifier([] {
    // Own group so a stop takes everything; dies with the client.
    ::setpgid(0, 0);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  });
  std::error_code ec;
  // A missing executable is reported as ENOENT without trying to start it.
  if (!std::filesystem::exists(corePath_, ec)) {
    throw ProcessStartException("Cannot start " + corePath_ + ": No such file or directory", ENOENT);
  }
  process->start(QIODevice::ReadOnly);
  if (!process->waitForStarted(10000)) {
    // If the start fails, EACCES is reported when the file is not executable; any other failure is
    // reported as ECHILD.
    const int code = ::access(corePath_.c_str(), X_OK) != 0 ? EACCES : ECHILD;
    throw ProcessStartException("Cannot start " + corePath_ + ": " + process->errorString().toStdString(), code);
  }
  std::shared_ptr<CoreProcessLease> lease = std::make_shared<DirectCoreLease>(sessionId, std::move(process));
  co_return lease;
}

rt::Future<std::shared_ptr<CoreProcessLease>> HelperLauncher::start(const std::string& pipeName,
                                                                    const std::string& sessionId) {
  std::exception_ptr failure;
  try {
    HelperStartResponse r = co_await helper_.start(pipeName, sessionId);
    // The lease keeps the session ID the helper returned, which HelperClient has checked equals
    // the requested one.
    std::shared_ptr<CoreProcessLease> lease = std::make_shared<HelperCoreLease>(r.sessionId, r.pid, helper_);
    co_return lease;
  } catch (...) {
    failure = std::current_exception();
  }
  // Leave no helper session behind.
  try {
    // After any start failure, the session is stopped in case the helper holds it; a failed stop
    // is only logged, and the start failure is rethrown.
    co_await helper_.stop(sessionId);
  } catch (...) {
    commonPrint().log("Failed to release the Helper session after a start failure: " +
                          compactError(std::current_exception()),
                      LogLevel::warning);
  }
  std::rethrow_exception(failure);
}

rt::Future<std::shared_ptr<CoreProcessLease>> FallbackCoreLauncher::start(const std::string& pipeName,
                                                                          const std::string& sessionId) {
  std::string fallback;
  try {
    co_return co_await helper_.start(pipeName, sessionId);
  } catch (const HelperException& e) {
    // Only a failed core verification or process launch falls back to direct start; any other
    // helper error, transport errors included, propagates.
    if (e.code() != "coreVerificationFailed" && e.code() != "processLaunchFailed") throw;
    fallback = e.what();
  }
  commonPrint().log("Helper could not start the Core (" + fallback + "); falling back to direct Core",
                    LogLevel::warning);
  co_return co_await direct_.start(pipeName, sessionId);
}

rt::Future<CoreProcessLauncher*> HelperLauncherResolver::resolve() {
  HelperReadiness r = co_await readiness_.readiness();
  // The readiness check runs on every resolve, so a helper that becomes ready later is picked up.
  co_return r == HelperReadiness::ready ? static_cast<CoreProcessLauncher*>(&fallback_) : &direct_;
}

}  // namespace zorvik
