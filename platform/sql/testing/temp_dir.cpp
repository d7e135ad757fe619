/*
 * Creates a uniquely named test folder on construction and removes it recursively on destruction.
 */
#include "platform/sql/testing/temp_dir.h"

#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <system_error>

namespace sql::testing {

TempDir::TempDir(const std::filesystem::path& base) {
  const auto root = base.empty() ? std::filesystem::temp_directory_path() : base;
  std::string pattern = (root / "zorvik-test-XXXXXX").string();
  // mkdtemp rewrites the trailing XXXXXX in place and creates the folder, so pattern then holds
  // the real path.
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("cannot create a temporary folder");
  }
  path_ = pattern;
}

std::filesystem::path TempDir::memoryBacked() {
  std::error_code ec;
  // Only a /dev/shm that exists and is writable counts.
  if (std::filesystem::is_directory("/dev/shm", ec) && ::access("/dev/shm", W_OK) == 0) return "/dev/shm";
  return {};
}

TempDir::~TempDir() {
  std::error_code ec;
  // Errors land in the error_code, so the destructor never throws.
  std::filesystem::remove_all(path_, ec);
}

}  // namespace sql::testing
