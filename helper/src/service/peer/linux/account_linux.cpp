/*
 * Turns a process's effective uid, read from its /proc status file, into the text account form the
 * helper compares owners in, and compares two such texts. sidOfUid builds the form,
 * accountSidOfProcess reads and formats, and sameSid does the comparison.
 */
#include "helper/src/service/peer/account.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "helper/src/service/error.h"

namespace helper {

std::string sidOfUid(uid_t uid) { return "S-1-22-1-" + std::to_string(uid); }

std::string accountSidOfProcess(std::uint32_t pid) {
  const std::string path = "/proc/" + std::to_string(pid) + "/status";
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw Error::lastOs();
  std::string text;
  char buffer[4096];
  while (true) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    // An interrupted read is retried. Any other read error closes the descriptor first, with errno
    // saved before close can change it.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      ::close(fd);
      throw Error::os(error);
    }
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  // "Uid:\treal\teffective\tsaved\tfilesystem"
  const auto line = text.find("\nUid:");
  if (line == std::string::npos) throw Error::os(EINVAL);
  const char* cursor = text.c_str() + line + 5;
  char* end = nullptr;
  // The Uid line lists the real uid and then the effective one, so the first number is parsed and
  // dropped. For "Uid:\t1000\t1001\t1000\t1000" this yields 1001 and "S-1-22-1-1001".
  std::strtoul(cursor, &end, 10);
  const unsigned long effective = std::strtoul(end, &end, 10);
  if (end == cursor) throw Error::os(EINVAL);
  return sidOfUid(static_cast<uid_t>(effective));
}

bool sameSid(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    // Only a to z are folded to upper case, so "s-1-22-1-1000" equals "S-1-22-1-1000", while any
    // other byte must match exactly.
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
    if (x != y) return false;
  }
  return true;
}

}  // namespace helper
