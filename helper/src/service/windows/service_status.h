// Status reports of the running service to its manager: the systemd notify
// protocol when NOTIFY_SOCKET is set, nothing otherwise. The final "stopped"
// report is the process's exit status. Used from the service thread only.
//
//   reportServiceStatus(ServiceReport::Running);   // throws Error
#pragma once

namespace helper {

enum class ServiceReport { StartPending, Running, StopPending };

void reportServiceStatus(ServiceReport report);

}  // namespace helper
