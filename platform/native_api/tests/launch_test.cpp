/*
 * Checks the desktop integration helpers with HOME redirected to a per-process temporary
 * directory: autostart entries, URL scheme handlers and their mimeapps.list defaults, Exec-line
 * quoting, and the file-backed machine store. XDG_CONFIG_HOME and XDG_DATA_HOME are unset so every
 * path falls back under HOME, where the tests look for the files directly.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/native_api/internal/files.h"
#include "platform/native_api/launch.h"
#include "platform/native_api/machine_store.h"

namespace nativeapi {
namespace {

namespace fs = std::filesystem;

class LaunchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = fs::temp_directory_path() / ("launch-test-" + std::to_string(::getpid()));
    fs::create_directories(home_);
    ::setenv("HOME", home_.c_str(), 1);
    ::unsetenv("XDG_CONFIG_HOME");
    ::unsetenv("XDG_DATA_HOME");
  }
  void TearDown() override { fs::remove_all(home_); }
  fs::path home_;
};

// The executable path has a space, so the Exec line must quote it.
TEST_F(LaunchTest, AutostartEntryComesAndGoes) {
  const std::string exe = "/opt/my apps/Zorvik";
  const auto entry = home_ / ".config/autostart/Zorvik.desktop";
  EXPECT_FALSE(isAutostartEnabled("Zorvik", exe));
  ASSERT_TRUE(setAutostart("Zorvik", exe, true));
  ASSERT_TRUE(fs::exists(entry));
  EXPECT_NE(readFile(entry).value().find("Exec=\"/opt/my apps/Zorvik\"\n"), std::string::npos);
  EXPECT_TRUE(isAutostartEnabled("Zorvik", exe));
  // An entry written for a different executable path does not count as enabled.
  EXPECT_FALSE(isAutostartEnabled("Zorvik", "/elsewhere/Zorvik"));
  ASSERT_TRUE(setAutostart("Zorvik", exe, false));
  EXPECT_FALSE(fs::exists(entry));
  EXPECT_FALSE(isAutostartEnabled("Zorvik", exe));
}

TEST_F(LaunchTest, RefusesNamesAndPathsThatEscape) {
  // A name with a path separator, an Exec value with a newline, and a scheme with a slash are all
  // refused.
  EXPECT_FALSE(setAutostart("../evil", "/bin/true", true));
  EXPECT_FALSE(setAutostart("Zorvik", "/bin/true\nExec=/bin/evil", true));
  EXPECT_FALSE(registerUrlScheme("bad/scheme", "/bin/true"));
  // Refusal happens before anything is written; even the .config directory is not created.
  EXPECT_FALSE(fs::exists(home_ / ".config"));
}

TEST_F(LaunchTest, ExecQuotingEscapesShellCharacters) {
  // Inside the quotes each $ and " gets a backslash, and the desktop file's string escaping then
  // doubles each backslash.
  EXPECT_EQ(desktopExec("/a/$b\"c"), "\"/a/\\\\$b\\\\\"c\"");
  // A percent sign is doubled so it is not read as a field code.
  EXPECT_EQ(desktopExec("/a%b"), "\"/a%%b\"");
}

TEST_F(LaunchTest, UrlSchemesGetHandlersAndDefaults) {
  fs::create_directories(home_ / ".config");
  std::ofstream(home_ / ".config/mimeapps.list") << "[Default Applications]\ntext/html=browser.desktop\n";
  for (const char* scheme : {"clash", "clashmeta", "corvane"}) ASSERT_TRUE(registerUrlScheme(scheme, "/opt/Zorvik"));
  // Registering the same scheme again adds no second line to mimeapps.list.
  ASSERT_TRUE(registerUrlScheme("clash", "/opt/Zorvik"));  // again: no duplicate line
  const auto handler = readFile(home_ / ".local/share/applications/zorvik-clash-handler.desktop").value();
  EXPECT_NE(handler.find("Exec=\"/opt/Zorvik\" %u\n"), std::string::npos);
  EXPECT_NE(handler.find("MimeType=x-scheme-handler/clash;\n"), std::string::npos);
  // Existing defaults stay in place and each scheme's handler is added once, in registration
  // order.
  EXPECT_EQ(readFile(home_ / ".config/mimeapps.list").value(),
            "[Default Applications]\n"
            "text/html=browser.desktop\n"
            "x-scheme-handler/clash=zorvik-clash-handler.desktop\n"
            "x-scheme-handler/clashmeta=zorvik-clashmeta-handler.desktop\n"
            "x-scheme-handler/corvane=zorvik-corvane-handler.desktop\n");
}

TEST_F(LaunchTest, MachineStoreDwords) {
  ::setenv("ZORVIK_MACHINE_STORE", (home_ / "machine").c_str(), 1);
  const std::string key = R"(SYSTEM\CurrentControlSet\Services\CorvaneHelperService\Runtime)";
  EXPECT_EQ(machinestore::readDword(key, "Port"), std::nullopt);
  machinestore::writeDword(key, "Port", 47891);
  EXPECT_EQ(machinestore::readDword(key, "Port"), std::optional<std::uint32_t>(47891));
  // A key containing a ".." component reads as absent.
  EXPECT_EQ(machinestore::readDword(R"(SYSTEM\..\x)", "Port"), std::nullopt);
  machinestore::removeDword(key, "Port");
  EXPECT_EQ(machinestore::readDword(key, "Port"), std::nullopt);
  ::unsetenv("ZORVIK_MACHINE_STORE");
  // Only checks that some positive major version is reported.
  EXPECT_GT(osMajorVersion(), 0u);
}

}  // namespace
}  // namespace nativeapi
