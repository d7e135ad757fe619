/*
 * Decides where the running service publishes its listening port, and writes and reads that
 * record. A non-empty state-folder variable overrides everything. Otherwise the folder depends on
 * the effective user: /run for root, then XDG_RUNTIME_DIR, then a per-uid folder under /tmp. The
 * port is stored as four little-endian bytes, written through a temporary file and a rename.
 */
#include "helper/src/service/windows/runtime_port.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "helper/src/service/error.h"

namespace helper {
namespace {

void makeFolder(const std::filesystem::path& path) {
  if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) throw Error::lastOs();
}

}  // namespace

std::optional<std::filesystem::path> stateFolder() {
  const char* value = std::getenv(kStateDirVariable);
  // An empty value counts as unset.
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::filesystem::path(value);
}

std::filesystem::path runtimeFolder() {
  // Order of choice: the state folder's "runtime", then /run/<name> for root, then
  // XDG_RUNTIME_DIR/<name>, and last /tmp/<name>-<euid>, e.g. "/tmp/<name>-1000".
  if (auto state = stateFolder()) return *state / "runtime";
  if (::geteuid() == 0) return std::filesystem::path("/run") / kServiceName;
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && *runtime != '\0') {
    return std::filesystem::path(runtime) / kServiceName;
  }
  return std::filesystem::path("/tmp") / (std::string(kServiceName) + "-" + std::to_string(::geteuid()));
}

std::filesystem::path runtimePortPath() { return runtimeFolder() / "Port"; }

void publishRuntimePort(std::uint16_t port) {
  const auto folder = runtimeFolder();
  // mkdir creates only one level, so the state folder must exist before its "runtime" subfolder.
  if (auto state = stateFolder()) makeFolder(*state);
  makeFolder(folder);
  const auto path = folder / "Port";
  const auto temporary = folder / "Port.new";
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) throw Error::lastOs();
  const std::uint32_t value = port;
  // Little-endian bytes: port 8080 (0x1F90) is written as 90 1F 00 00. The rename then replaces
  // "Port" in one step, so a reader never sees a partial file.
  const unsigned char bytes[4] = {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
                                  static_cast<unsigned char>(value >> 16), static_cast<unsigned char>(value >> 24)};
  const ssize_t written = ::write(fd, bytes, sizeof bytes);
  const int writeError = written == static_cast<ssize_t>(sizeof bytes) ? 0 : (written < 0 ? errno : EIO);
  if (::close(fd) != 0 && writeError == 0) {
    const int error = errno;
    ::unlink(temporary.c_str());
    throw Error::os(error);
  }
  if (writeError != 0) {
    ::unlink(temporary.c_str());
    throw Error::os(writeError);
  }
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    const int error = errno;
    ::unlink(temporary.c_str());
    throw Error::os(error);
  }
}

void deleteRuntimePort() { ::unlink(runtimePortPath().c_str()); }

namespace {

std::optional<std::uint16_t> readPortFile(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  // One byte beyond the expected four is requested, so a longer file reads 5 and is rejected along
  // with a shorter one.
  unsigned char bytes[5];
  const ssize_t n = ::read(fd, bytes, sizeof bytes);
  ::close(fd);
  if (n != 4) return std::nullopt;
  const std::uint32_t value = bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (static_cast<std::uint32_t>(bytes[3]) << 24);
  const auto port = static_cast<std::uint16_t>(value & 0xffff);
  // A zero port counts as no port.
  if (port == 0) return std::nullopt;
  return port;
}

}  // namespace

std::optional<std::uint16_t> readRuntimePort() {
  if (auto state = stateFolder()) return readPortFile(*state / "runtime" / "Port");
  // Without a state folder, the root service's /run location is tried first, then this user's own
  // location.
  if (auto port = readPortFile(std::filesystem::path("/run") / kServiceName / "Port")) return port;
  return readPortFile(runtimePortPath());
}

}  // namespace helper
