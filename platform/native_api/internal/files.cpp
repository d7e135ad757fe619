/*
 * Locates the XDG config and data folders, creates chains of folders, and reads whole files,
 * returning nothing when one cannot be opened. Files are written to a temporary beside the target,
 * which is then renamed over it, so readers of the path see either the old or the new content.
 */
#include "platform/native_api/internal/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace nativeapi {
namespace {

std::string home() {
  const char* h = std::getenv("HOME");
  if (h == nullptr || *h == '\0') throw std::runtime_error("HOME is not set");
  return h;
}

std::string xdg(const char* var, const char* fallback) {
  // An XDG variable counts only when it holds an absolute path; otherwise HOME plus the fallback
  // is used, and an unset or empty HOME throws.
  if (const char* v = std::getenv(var); v != nullptr && v[0] == '/') return v;
  return home() + fallback;
}

}  // namespace

std::string xdgConfigHome() { return xdg("XDG_CONFIG_HOME", "/.config"); }
std::string xdgDataHome() { return xdg("XDG_DATA_HOME", "/.local/share"); }

void makeFolders(const std::string& path) {
  // Creates each prefix that ends before a '/' and then the whole path. Starting at 1 skips the
  // root of an absolute path, and folders that already exist are accepted.
  for (std::size_t i = 1; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/') {
      const auto part = path.substr(0, i);
      if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
        throw std::runtime_error("cannot create " + part + ": " + std::strerror(errno));
      }
    }
  }
}

void writeFileAtomic(const std::string& path, const std::string& content) {
  makeFolders(path.substr(0, path.rfind('/')));
  const auto tmp = path + ".tmp";
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) throw std::runtime_error("cannot write " + tmp + ": " + std::strerror(errno));
  // Loops because write may store fewer bytes than asked. EINTR retries, while a zero or negative
  // count stops with failure.
  std::size_t done = 0;
  bool ok = true;
  while (ok && done < content.size()) {
    const auto n = ::write(fd, content.data() + done, content.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += static_cast<std::size_t>(n);
  }
  // fsync before rename, so the data is on disk before it replaces the old file.
  ok = ok && ::fsync(fd) == 0;
  ::close(fd);
  if (!ok || ::rename(tmp.c_str(), path.c_str()) != 0) {
    // errno is read before unlink can change it, and the temporary is removed on any failure.
    const auto err = std::strerror(errno);
    ::unlink(tmp.c_str());
    throw std::runtime_error("cannot write " + path + ": " + err);
  }
}

std::optional<std::string> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace nativeapi
