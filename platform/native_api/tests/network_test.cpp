/*
 * Checks network state detection against a fake interface tree laid out like /sys/class/net, and
 * that asking for the Wi-Fi name with no reachable system bus fails with a clear message.
 * currentNetworkState takes the tree's root, so each test can rewrite files between calls and
 * watch the wifi and vpn flags change.
 */
#include "platform/native_api/network.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/native_api/internal/dispatch.h"

namespace nativeapi {
namespace {

namespace fs = std::filesystem;

// Writes one interface directory with its flags, operstate and type files, each value followed by
// a newline, plus any empty subdirectories named in extras.
void interface(const fs::path& root, const std::string& name, const std::string& flags, const std::string& oper,
               const std::string& type, std::initializer_list<const char*> extras) {
  const auto dir = root / name;
  fs::create_directories(dir);
  std::ofstream(dir / "flags") << flags << "\n";
  std::ofstream(dir / "operstate") << oper << "\n";
  std::ofstream(dir / "type") << type << "\n";
  for (const char* extra : extras) fs::create_directories(dir / extra);
}

TEST(NetworkTest, StateFromTheInterfaces) {
  const auto root = fs::temp_directory_path() / ("net-" + std::to_string(::getpid()));
  interface(root, "lo", "0x9", "unknown", "772", {});
  interface(root, "eth0", "0x1003", "up", "1", {});
  interface(root, "wlan0", "0x1002", "down", "1", {"wireless"});
  // wlan0 has a wireless subdirectory, but with flags 0x1002 and operstate down the wifi flag
  // stays false.
  EXPECT_FALSE(currentNetworkState(root.string()).wifi);  // the Wi-Fi interface is down
  // Rewriting the same interface with flags 0x1003 and operstate up turns the wifi flag on.
  interface(root, "wlan0", "0x1003", "up", "1", {"wireless"});
  interface(root, "wg0", "0x91", "unknown", "65534", {});
  const auto state = currentNetworkState(root.string());
  EXPECT_TRUE(state.wifi);
  EXPECT_TRUE(state.vpn);
  // With wg0 gone, nothing else in the tree sets the vpn flag.
  fs::remove_all(root / "wg0");
  EXPECT_FALSE(currentNetworkState(root.string()).vpn);
  fs::remove_all(root);
}

TEST(NetworkTest, WifiNameWithoutNetworkManagerIsAnError) {
  ::setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/system_bus_socket", 1);
  try {
    currentWifiSsid();
    FAIL() << "no failure";
  } catch (const OpFailure& e) {
    // rfind with position 0 is a prefix test: the message must begin with the given text.
    EXPECT_EQ(std::string(e.what()).rfind("Wi-Fi name not available", 0), 0u) << e.what();
  }
  ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
}

}  // namespace
}  // namespace nativeapi
