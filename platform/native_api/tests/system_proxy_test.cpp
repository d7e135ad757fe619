/*
 * Checks that starting the system proxy rewrites the desktop's proxy settings and that stopping it
 * puts back the values the user had before. SetUp routes GSettings to its in-memory backend, gives
 * the process a private runtime folder, and skips the test when the desktop proxy schema is not
 * installed. The test reads the settings back after each call through the root and "http" child
 * objects that the fixture holds.
 */
#include "platform/native_api/system_proxy.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace nativeapi {
namespace {

// Copies the GLib-allocated string into a std::string and frees the original.
std::string str(GSettings* s, const char* key) {
  gchar* v = g_settings_get_string(s, key);
  std::string out = v;
  g_free(v);
  return out;
}

// GSettings' memory backend: nothing reaches the desktop of whoever runs the tests.
class SystemProxyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("GSETTINGS_BACKEND", "memory", 1);
    // The process id in the folder name keeps test processes that run at the same time from
    // sharing a runtime folder.
    runtime_ = std::filesystem::temp_directory_path() / ("proxy-test-" + std::to_string(::getpid()));
    std::filesystem::create_directories(runtime_);
    // Leaves only the owner's permission bits, so the folder is private to this user like a real
    // runtime folder.
    std::filesystem::permissions(runtime_, std::filesystem::perms::owner_all);
    ::setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    GSettingsSchema* schema = source ? g_settings_schema_source_lookup(source, "org.gnome.system.proxy", TRUE) : nullptr;
    if (schema == nullptr) GTEST_SKIP() << "the desktop proxy schema is not installed";
    g_settings_schema_unref(schema);
    root_ = g_settings_new("org.gnome.system.proxy");
    http_ = g_settings_get_child(root_, "http");
  }
  void TearDown() override {
    if (http_) g_object_unref(http_);
    if (root_) g_object_unref(root_);
    std::filesystem::remove_all(runtime_);
  }
  std::filesystem::path runtime_;
  GSettings* root_ = nullptr;
  GSettings* http_ = nullptr;
};

TEST_F(SystemProxyTest, SetThenRestoresTheUsersSettings) {
  g_settings_set_string(root_, "mode", "manual");
  g_settings_set_string(http_, "host", "proxy.corp");
  g_settings_set_int(http_, "port", 3128);
  // A stop with no start before it succeeds and leaves the user's own values alone.
  EXPECT_TRUE(stopSystemProxy());  // never set: nothing changes
  EXPECT_EQ(str(http_, "host"), "proxy.corp");

  ASSERT_TRUE(startSystemProxy(7890, {"<local>", "*.lan", "localhost"}, std::nullopt));
  EXPECT_EQ(str(root_, "mode"), "manual");
  EXPECT_EQ(str(http_, "host"), "127.0.0.1");
  EXPECT_EQ(g_settings_get_int(http_, "port"), 7890);
  gchar** hosts = g_settings_get_strv(root_, "ignore-hosts");
  // Three bypass entries give four ignore-hosts, so the entries are not stored as given.
  EXPECT_EQ(g_strv_length(hosts), 4u);  // localhost, 127.0.0.0/8, ::1, *.lan
  g_strfreev(hosts);

  // A second start replaces ours but still restores the user's own.
  ASSERT_TRUE(startSystemProxy(7891, {}, std::string("function FindProxyForURL(u, h) { return 'DIRECT'; }")));
  // A PAC script, unlike a bare port, switches the mode to automatic configuration.
  EXPECT_EQ(str(root_, "mode"), "auto");
  EXPECT_EQ(str(root_, "autoconfig-url").rfind("file://", 0), 0u);

  // The values expected after stop are the ones set before the first start, not the ones the first
  // start wrote.
  ASSERT_TRUE(stopSystemProxy());
  EXPECT_EQ(str(root_, "mode"), "manual");
  EXPECT_EQ(str(http_, "host"), "proxy.corp");
  EXPECT_EQ(g_settings_get_int(http_, "port"), 3128);
}

}  // namespace
}  // namespace nativeapi
