/*
 * Parses the helper's arguments into three commands: run as the service for an owner SID, install
 * for the account owning a process ID, or uninstall. Install reads the owner's SID, removes any
 * existing service, registers the helper's own path with --owner-sid and that SID, starts it and
 * polls until it runs. Uninstall requests a stop, waits for Stopped, deletes the service and waits
 * until queries no longer find it. Every wait polls each 100 ms under a fresh Deadline, and each
 * failing step rethrows its Error wrapped in a context line.
 */
#include "helper/src/service/command_line.h"

#include <chrono>
#include <ostream>
#include <thread>

#include "helper/src/service/error.h"
#include "helper/src/service/hub/managed_core.h"
#include "helper/src/service/peer/account.h"
#include "helper/src/service/service_runtime.h"
#include "helper/src/service/windows/service_manager.h"

namespace helper {
namespace {

constexpr auto kPoll = std::chrono::milliseconds(100);

// Fails after a poll once more than 9 whole seconds have passed (so after
// 10 s).
class Deadline {
 public:
  bool exceeded() const {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start_).count() > 9;
  }

 private:
  // Set at construction, so each wait loop starts its own ten-second budget.
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

void waitForServiceDeletion(ServiceManager& manager) {
  Deadline deadline;
  while (true) {
    std::optional<ServiceState> state;
    try {
      state = manager.query();
    } catch (const Error& error) {
      throw error.context("check helper service deletion");
    }
    if (!state) return;
    if (deadline.exceeded()) throw Error("timed out waiting for helper service deletion");
    std::this_thread::sleep_for(kPoll);
  }
}

void uninstallService(ServiceManager& manager) {
  std::optional<ServiceState> state;
  try {
    state = manager.query();
  } catch (const Error& error) {
    throw error.context("open existing helper service");
  }
  if (!state) return;

  Deadline deadline;
  while (true) {
    try {
      state = manager.query();
    } catch (const Error& error) {
      throw error.context("query helper service before stopping");
    }
    if (!state || *state == ServiceState::Stopped) break;
    // A stop is requested again on each poll unless the service is already StopPending, e.g. while
    // it is still Running or starting.
    if (*state != ServiceState::StopPending) {
      try {
        manager.requestStop();
      } catch (const Error& error) {
        throw error.context("stop helper service");
      }
    }
    if (deadline.exceeded()) {
      throw Error("timed out waiting for helper service to stop from " + std::string(serviceStateName(*state)));
    }
    std::this_thread::sleep_for(kPoll);
  }
  // Deletion comes only after the service stopped or vanished; the wait that follows lets install
  // create its new service only once the old entry is gone.
  try {
    manager.remove();
  } catch (const Error& error) {
    throw error.context("delete helper service");
  }
  waitForServiceDeletion(manager);
}

std::unique_ptr<ServiceManager> openManager() {
  try {
    return openServiceManager();
  } catch (const Error& error) {
    throw error.context("open Windows service manager");
  }
}

}  // namespace

// "S-1-5-21-100" passes with three parts; "S-1-", "S-1-5-" and "S-1-5--1" fail on an empty part,
// and a 17th part fails.
bool isValidSid(std::string_view text) {
  if (text.substr(0, 4) != "S-1-") return false;
  std::string_view rest = text.substr(4);
  int parts = 0;
  while (true) {
    const auto dash = rest.find('-');
    const auto part = rest.substr(0, dash);
    if (part.empty()) return false;
    for (char c : part) {
      if (c < '0' || c > '9') return false;
    }
    if (++parts > 16) return false;
    if (dash == std::string_view::npos) return true;
    rest.remove_prefix(dash + 1);
  }
}

std::optional<std::uint32_t> parseProcessId(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Checked after each digit, so value stays below 2^32 before the next ×10 + 9 and cannot wrap;
    // "4294967296" fails on its last digit.
    if (value > 4294967295ull) return std::nullopt;
  }
  // Leading zeros pass ("0042" is 42), but "0" and "+0" are refused.
  if (value == 0) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

void uninstall() {
  auto manager = openManager();
  uninstallService(*manager);
}

void install(std::uint32_t ownerPid) {
  std::string sid;
  try {
    // The SID is read before the service manager is touched, so a bad process ID leaves any
    // existing service in place.
    sid = accountSidOfProcess(ownerPid);
  } catch (const Error& error) {
    throw error.context("read the account of process " + std::to_string(ownerPid));
  }
  auto manager = openManager();
  uninstallService(*manager);

  std::string executable;
  try {
    executable = helperExecutablePath().string();
  } catch (const Error& error) {
    throw error.context("resolve helper executable path");
  }
  try {
    // The service's command line is exactly the two-argument --owner-sid form that runCommandLine
    // treats as service mode.
    manager->create({executable, "--owner-sid", sid});
  } catch (const Error& error) {
    throw error.context("create helper service");
  }
  try {
    manager->start();
  } catch (const Error& error) {
    throw error.context("start helper service");
  }

  Deadline deadline;
  while (true) {
    std::optional<ServiceState> state;
    try {
      state = manager->query();
    } catch (const Error& error) {
      throw error.context("query helper service after starting");
    }
    // An empty optional compares unequal to Running, so a vanished service falls through to the
    // next check.
    if (state == ServiceState::Running) return;
    if (!state || *state == ServiceState::Stopped) throw Error("helper service stopped during startup");
    if (deadline.exceeded()) {
      throw Error("timed out waiting for helper service to run from " + std::string(serviceStateName(*state)));
    }
    std::this_thread::sleep_for(kPoll);
  }
}

int runCommandLine(const std::vector<std::string>& args, std::ostream& err) {
  try {
    const auto n = args.size();
    // The installed service is always given --owner-sid, so an empty argument list is reported as
    // a registration without an owner.
    if (n == 0) throw Error("the helper service was registered without an owner; reinstall it");
    if (n == 2 && args[0] == "--owner-sid") {
      if (!isValidSid(args[1])) throw Error("--owner-sid is not a SID");
      setOwnerSid(args[1]);
      // The foreground service: runs until SIGTERM; its status is the
      // service's exit code.
      return serviceMain();
    }
    if (n == 1 && args[0] == "uninstall") {
      uninstall();
      return 0;
    }
    if (n == 3 && args[0] == "install" && args[1] == "--owner-pid") {
      const auto pid = parseProcessId(args[2]);
      if (!pid) throw Error("--owner-pid is not a process ID");
      install(*pid);
      return 0;
    }
    // Forms are matched on exact argument counts; an "install" with any other arguments gets its
    // own message.
    if (args[0] == "install") throw Error("install takes exactly --owner-pid <pid>");
    // The unknown argument is decoded lossily so invalid UTF-8 prints as replacement characters.
    throw Error("unknown helper command: " + decodeUtf8Lossy(args[0]));
  } catch (const Error& error) {
    err << "Error: " << error.report() << "\n";
    return 1;
  }
}

}  // namespace helper
