#include "platform/sql/testing/temp_dir.h"

#include <cstdlib>
#include <stdexcept>
#include <system_error>

namespace sql::testing {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "zorvik-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("cannot create a temporary folder");
  }
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

}  // namespace sql::testing
