// The main of every test program: it sets the environment its CMake target
// declares (ENV in zorvik_test), then runs the tests.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

extern const char* const zorvikTestEnv[];

int main(int argc, char** argv) {
  for (const char* const* entry = zorvikTestEnv; *entry != nullptr; ++entry) {
    const std::string kv(*entry);
    const auto eq = kv.find('=');
    if (eq == std::string::npos) continue;
    ::setenv(kv.substr(0, eq).c_str(), kv.substr(eq + 1).c_str(), 1);
  }
  testing::InitGoogleMock(&argc, argv);
  return RUN_ALL_TESTS();
}
