/*
 * Launches a private Xvfb that picks a free display itself and writes the number to a pipe; start
 * reads that number and builds the display name from it. The destructor terminates the server and
 * reaps it.
 */
#include "platform/native_api/tests/xvfb.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

namespace nativeapi::testing {

std::optional<Xvfb> Xvfb::start() {
  if (::access("/usr/bin/Xvfb", X_OK) != 0) return std::nullopt;
  int fds[2];
  if (::pipe(fds) != 0) return std::nullopt;
  const pid_t pid = ::fork();
  // No child exists yet, so there is nothing to kill or reap.
  if (pid < 0) return std::nullopt;
  if (pid == 0) {
    ::close(fds[0]);
    const std::string fd = std::to_string(fds[1]);
    ::execl("/usr/bin/Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "640x480x24", "-nolisten", "tcp",
            "-noreset", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(fds[1]);
  std::string number;
  pollfd p{fds[0], POLLIN, 0};
  // Bounded: a server that does not report within 10 s counts as missing.
  while (::poll(&p, 1, 10000) > 0) {
    char c;
    if (::read(fds[0], &c, 1) != 1 || c == '\n') break;
    number.push_back(c);
  }
  ::close(fds[0]);
  // If no number arrived, the server is killed and reaped so that a half-started server does not
  // outlive the test.
  if (number.empty()) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return std::nullopt;
  }
  // A display number such as 5 becomes the name ":5".
  return Xvfb(pid, ":" + number);
}

Xvfb::~Xvfb() {
  // A moved-from object has pid_ -1 and owns no server.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  ::waitpid(pid_, nullptr, 0);
}

}  // namespace nativeapi::testing
