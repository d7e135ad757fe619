/*
 * Maps a backslash-separated key path and a value name to a file under a store folder, and reads,
 * writes or deletes a 32-bit value stored there as four little-endian bytes. Reads try each folder
 * from storeFolders in turn. Writes and removals touch only the first folder. A write goes to a
 * sibling .tmp file, is flushed with fsync, then renamed over the value's file, so a reader sees
 * either the old four bytes or the new ones.
 */
#include "platform/native_api/machine_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace machinestore {
namespace {

// Each component must add exactly one folder level: it cannot be empty or a dot entry, and it
// cannot contain '/' or NUL.
bool safePart(std::string_view p) {
  return !p.empty() && p != "." && p != ".." && p.find('/') == std::string_view::npos &&
         p.find('\0') == std::string_view::npos;
}

void makeFolders(const std::string& path) {
  // Starting at 1 skips the root folder; each prefix ending before a '/' is created, then the
  // whole path, so "/a/b" tries "/a" and then "/a/b".
  for (std::size_t i = 1; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/') {
      const auto part = path.substr(0, i);
      if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) {
        throw std::runtime_error("cannot create " + part + ": " + std::strerror(errno));
      }
    }
  }
}

}  // namespace

std::vector<std::string> storeFolders() {
  if (const char* env = std::getenv("ZORVIK_MACHINE_STORE"); env != nullptr && *env != '\0') return {env};
  std::vector<std::string> out{"/run/zorvik/machine"};
  if (const char* rt = std::getenv("XDG_RUNTIME_DIR"); rt != nullptr && *rt != '\0') {
    out.push_back(std::string(rt) + "/zorvik/machine");
  }
  return out;
}

std::optional<std::string> valuePath(const std::string& folder, std::string_view keyPath,
                                     std::string_view valueName) {
  std::string path = folder;
  std::size_t start = 0;
  // Runs once more than there are backslashes, so an empty key path or a doubled or trailing
  // backslash produces an empty part and is refused; folder "/f", key "A\B" and value "Port" give
  // "/f/A/B/Port".
  while (start <= keyPath.size()) {
    const auto end = std::min(keyPath.find('\\', start), keyPath.size());
    const auto part = keyPath.substr(start, end - start);
    if (!safePart(part)) return std::nullopt;
    path += "/" + std::string(part);
    start = end + 1;
  }
  if (!safePart(valueName)) return std::nullopt;
  return path + "/" + std::string(valueName);
}

std::optional<std::uint32_t> readDword(std::string_view keyPath, std::string_view valueName) {
  for (const auto& folder : storeFolders()) {
    const auto path = valuePath(folder, keyPath, valueName);
    // The check depends only on the names, so a refusal holds for every folder.
    if (!path) return std::nullopt;
    std::ifstream in(*path, std::ios::binary);
    if (!in) continue;
    char b[5];
    // Reading five bytes tells a 4-byte file from a longer one; any other size ends the search
    // without trying later folders. Bytes 01 00 00 00 decode to 1.
    in.read(b, 5);
    if (in.gcount() != 4) return std::nullopt;
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(static_cast<unsigned char>(b[i])) << (8 * i);
    return v;
  }
  return std::nullopt;
}

void writeDword(std::string_view keyPath, std::string_view valueName, std::uint32_t value) {
  const auto path = valuePath(storeFolders().front(), keyPath, valueName);
  if (!path) throw std::runtime_error("bad registry value name");
  makeFolders(path->substr(0, path->rfind('/')));
  const auto tmp = *path + ".tmp";
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) throw std::runtime_error("cannot write " + tmp + ": " + std::strerror(errno));
  unsigned char b[4];
  for (int i = 0; i < 4; ++i) b[i] = static_cast<unsigned char>(value >> (8 * i));
  const bool ok = ::write(fd, b, 4) == 4 && ::fsync(fd) == 0;
  ::close(fd);
  if (!ok || ::rename(tmp.c_str(), path->c_str()) != 0) {
    ::unlink(tmp.c_str());
    throw std::runtime_error("cannot write " + *path + ": " + std::strerror(errno));
  }
}

void removeDword(std::string_view keyPath, std::string_view valueName) {
  // Refused names and a missing file are ignored silently.
  if (const auto path = valuePath(storeFolders().front(), keyPath, valueName)) ::unlink(path->c_str());
}

}  // namespace machinestore
