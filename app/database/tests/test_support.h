// Helpers shared by this library's tests.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/runtime/future.h"
#include "platform/runtime/loop.h"

namespace zorvik::testing {

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

inline void writeFile(const std::string& path, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Runs the loop until f completes and answers its value (rethrowing its failure).
template <typename T>
decltype(auto) await(rt::TestLoop& loop, const rt::Future<T>& f) {
  f.onComplete([] {});  // the test handles a failure itself
  if (!loop.runUntil([&] { return f.isCompleted(); })) throw std::runtime_error("future did not complete");
  return f.get();
}

inline bool anyTempFileIn(const std::string& dir) {
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    if (e.path().extension() == ".tmp") return true;
  }
  return false;
}

}  // namespace zorvik::testing
