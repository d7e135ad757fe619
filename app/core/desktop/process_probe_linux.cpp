#include "app/core/desktop/process_probe.h"

#include <signal.h>

#include <cerrno>
#include <fstream>
#include <string>

namespace zorvik {

bool isProcessAlive(long long pid) {
  if (pid <= 0) return false;
  if (::kill(static_cast<pid_t>(pid), 0) != 0) return errno == EPERM;
  // A zombie has exited; only its entry is left for its parent to collect.
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  const auto close = line.rfind(')');
  return close == std::string::npos || close + 2 >= line.size() || line[close + 2] != 'Z';
}

}  // namespace zorvik
