/*
 * Sends the running service's status to systemd as one datagram on the notify socket named by
 * NOTIFY_SOCKET, and does nothing when that variable is unset or empty. Each call opens its own
 * socket and closes it again, so no state is kept between reports.
 */
#include "helper/src/service/windows/service_status.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "helper/src/service/error.h"

namespace helper {

void reportServiceStatus(ServiceReport report) {
  const char* target = std::getenv("NOTIFY_SOCKET");
  // Without a notify socket, no manager is listening for reports, so skipping is not an error.
  if (target == nullptr || *target == '\0') return;
  // Pending states carry the 10 s wait hint.
  std::string message;
  switch (report) {
    case ServiceReport::StartPending: message = "STATUS=StartPending\nEXTEND_TIMEOUT_USEC=10000000"; break;
    case ServiceReport::Running: message = "READY=1\nSTATUS=Running"; break;
    case ServiceReport::StopPending: message = "STOPPING=1\nSTATUS=StopPending\nEXTEND_TIMEOUT_USEC=10000000"; break;
  }
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::size_t length = std::strlen(target);
  // The name must leave room for a terminating NUL, so a length equal to the buffer size is
  // refused as well.
  if (length >= sizeof address.sun_path) throw Error::os(ENAMETOOLONG);
  std::memcpy(address.sun_path, target, length);
  if (address.sun_path[0] == '@') address.sun_path[0] = '\0';  // abstract name
  const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw Error::lastOs();
  // The address size counts only the name's bytes and not a trailing NUL. For an abstract name,
  // the leading NUL that replaced '@' is still counted, so "@x" gives 2 name bytes.
  const auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + length);
  const ssize_t sent = ::sendto(fd, message.data(), message.size(), MSG_NOSIGNAL,
                                reinterpret_cast<const sockaddr*>(&address), size);
  // errno is saved before close, because close may overwrite it and the thrown error would then
  // report the wrong cause.
  const int error = errno;
  ::close(fd);
  if (sent < 0) throw Error::os(error);
}

}  // namespace helper
