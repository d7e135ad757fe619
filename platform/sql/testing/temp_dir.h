// A private temporary folder for one test, removed with everything in it
// when the object goes.
//
//   sql::testing::TempDir dir;
//   auto path = dir.path() / "database.sqlite";
#pragma once

#include <filesystem>
#include <string>

namespace sql::testing {

class TempDir {
 public:
  // Under the system's temporary folder, or under base when given (tests that
  // sync a lot pass a memory-backed folder).
  explicit TempDir(const std::filesystem::path& base = {});
  // A memory-backed base folder when the system has one, else empty.
  static std::filesystem::path memoryBacked();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::string file(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

}  // namespace sql::testing
