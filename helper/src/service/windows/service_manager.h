// The service manager the helper installs itself into. As root without a
// state folder it is systemd (a unit in /etc/systemd/system, driven through
// systemctl); with CORVANE_HELPER_STATE_DIR set it is a record in that folder
// and the service runs as a detached daemon, so installation works
// unprivileged the same way. Blocking; used by the one-shot command forms.
//
//   auto manager = openServiceManager();
//   if (!manager->query()) manager->create(command);
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace helper {

enum class ServiceState : std::uint32_t {
  Stopped = 1,
  StartPending = 2,
  StopPending = 3,
  Running = 4,
  ContinuePending = 5,
  PausePending = 6,
  Paused = 7,
};

std::string_view serviceStateName(ServiceState state);

class ServiceManager {
 public:
  virtual ~ServiceManager() = default;
  // Nothing when no helper service is registered. Throws Error.
  virtual std::optional<ServiceState> query() = 0;
  virtual void requestStop() = 0;
  virtual void remove() = 0;
  // Registers the service to run `command` (program and arguments), started
  // at boot and restarted 5 s after a crash.
  virtual void create(const std::vector<std::string>& command) = 0;
  // A service that already runs counts as started.
  virtual void start() = 0;
};

// Throws Error when the manager cannot be reached.
std::unique_ptr<ServiceManager> openServiceManager();

// One argument as the unit's command line needs it: quoted when empty or
// holding blanks, quotes or backslashes, with "\", """, "%" and "$" escaped.
std::string quoteServiceArgument(std::string_view argument);

std::string serviceUnitText(const std::vector<std::string>& command);

}  // namespace helper
