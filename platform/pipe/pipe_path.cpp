/*
 * Derives a Unix socket path from a pipe name. socketPathForPipe takes the last
 * backslash-separated part of the name and places it, with ".sock" added, in a per-user folder.
 * The folder comes from XDG_RUNTIME_DIR, or from TMPDIR or /tmp with the uid, and it is created or
 * checked on every call.
 */
#include "platform/pipe/pipe_path.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace pipes {
namespace {

void ensurePrivateFolder(const std::string& path) {
  // An existing entry is accepted here and then checked below.
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    throw std::runtime_error("cannot create " + path + ": " + std::strerror(errno));
  }
  struct stat st {};
  // lstat does not follow symbolic links, so a link, even one to a directory, fails the S_ISDIR
  // test.
  if (::lstat(path.c_str(), &st) != 0) {
    throw std::runtime_error("cannot inspect " + path + ": " + std::strerror(errno));
  }
  // A folder somebody else made (or a link to one) would let them read or
  // replace our sockets.
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 077) != 0) {
    throw std::runtime_error(path + " is not a private folder of this user");
  }
}

}  // namespace

std::string socketFolder() {
  std::string base;
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && *runtime != '\0') {
    base = std::string(runtime) + "/zorvik";
  } else {
    const char* tmp = std::getenv("TMPDIR");
    // With TMPDIR unset and uid 1000, this gives "/tmp/zorvik-1000".
    base = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/zorvik-" +
           std::to_string(::getuid());
  }
  ensurePrivateFolder(base);
  return base;
}

std::string socketPathForPipe(std::string_view pipeName) {
  // For the name "\\.\pipe\CorvaneCore_ab" the leaf is "CorvaneCore_ab"; a name with no backslash
  // is used whole.
  const auto slash = pipeName.find_last_of('\\');
  std::string_view leaf = slash == std::string_view::npos ? pipeName : pipeName.substr(slash + 1);
  // Rejects leaves that would name the folder itself, its parent, or a path outside it.
  if (leaf.empty() || leaf.find('/') != std::string_view::npos || leaf == "." || leaf == "..") {
    throw std::invalid_argument("bad pipe name: " + std::string(pipeName));
  }
  return socketFolder() + "/" + std::string(leaf) + ".sock";
}

}  // namespace pipes
