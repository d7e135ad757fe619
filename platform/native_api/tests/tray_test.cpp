// The tray item on a private session bus with a stand-in tray host.
#include "platform/native_api/tray.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <future>
#include <thread>

#include "platform/native_api/native_api.h"
#include "platform/native_api/wire_enums.h"
#include "platform/native_api/tests/port_collector.h"

namespace nativeapi {
namespace {

// A dbus-daemon of our own, reporting its address on a pipe.
class SessionBus {
 public:
  // Forks a dbus-daemon and reads the address it prints on the pipe, one byte at a time, until a
  // newline arrives, the pipe closes, or ten seconds pass with no output.
  bool start() {
    if (::access("/usr/bin/dbus-daemon", X_OK) != 0) return false;
    int fds[2];
    if (::pipe(fds) != 0) return false;
    // If fork fails, pid_ is -1, so the destructor sends no signal, and start returns false once
    // the read sees the closed pipe.
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(fds[0]);
      // The child keeps the write end open across exec, and the daemon is told that descriptor's
      // number so it writes its address there.
      const std::string fd = "--print-address=" + std::to_string(fds[1]);
      ::execl("/usr/bin/dbus-daemon", "dbus-daemon", "--session", "--nofork", "--nopidfile", fd.c_str(),
              static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(fds[1]);
    pollfd p{fds[0], POLLIN, 0};
    while (::poll(&p, 1, 10000) > 0) {
      char c;
      if (::read(fds[0], &c, 1) != 1 || c == '\n') break;
      address_.push_back(c);
    }
    ::close(fds[0]);
    // Empty when the child's exec failed, because its _exit(127) closes the write end before any
    // address is written.
    return !address_.empty();
  }
  // Stops the daemon and reaps it so no zombie is left behind.
  ~SessionBus() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  const std::string& address() const { return address_; }

 private:
  pid_t pid_ = -1;
  std::string address_;
};

// Blocks until the connection is authenticated and registered with the bus, and returns null on
// failure.
GDBusConnection* connect(const std::string& address) {
  return g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
}

// Stands for the desktop's tray host: takes the watcher's name and notes
// which items register, on a thread of its own.
class Watcher {
 public:
  // The constructor waits on the promise until the name has been requested, so a test can rely on
  // a host being present as soon as construction returns.
  explicit Watcher(const std::string& address) {
    std::promise<void> ready;
    thread_ = std::thread([this, address, &ready] {
      context_ = g_main_context_new();
      // Making the context the thread default means the connection's method calls are dispatched
      // to the loop run below.
      g_main_context_push_thread_default(context_);
      loop_ = g_main_loop_new(context_, FALSE);
      bus_ = connect(address);
      auto* info = g_dbus_node_info_new_for_xml(
          "<node><interface name='org.kde.StatusNotifierWatcher'><method name='RegisterStatusNotifierItem'>"
          "<arg type='s' direction='in'/></method></interface></node>",
          nullptr);
      // Static because the registration keeps using the table for as long as the object stays
      // registered.
      static const GDBusInterfaceVTable table{
          [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* args,
             GDBusMethodInvocation* call, gpointer self) {
            const gchar* service;
            g_variant_get(args, "(&s)", &service);
            // Records the service string the item passed when it registered.
            static_cast<Watcher*>(self)->registered = service;
            g_dbus_method_invocation_return_value(call, nullptr);
          },
          nullptr, nullptr, {}};
      g_dbus_connection_register_object(bus_, "/StatusNotifierWatcher", info->interfaces[0], &table, this, nullptr,
                                        nullptr);
      // The reply is discarded; the call is made synchronously so the name is owned before ready
      // is signalled.
      g_variant_unref(g_dbus_connection_call_sync(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "RequestName",
                                                  g_variant_new("(su)", "org.kde.StatusNotifierWatcher", 0u),
                                                  nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr));
      ready.set_value();
      g_main_loop_run(loop_);
      g_object_unref(bus_);
      g_dbus_node_info_unref(info);
      g_main_context_pop_thread_default(context_);
    });
    ready.get_future().wait();
  }
  ~Watcher() {
    // Quitting the loop lets the thread release the connection and node info before join returns.
    g_main_loop_quit(loop_);
    thread_.join();
  }
  std::string registered;  // written on the watcher's thread before it answers

 private:
  std::thread thread_;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  GDBusConnection* bus_ = nullptr;
};

TEST(TrayTest, StatusNotifierItemWithItsMenu) {
  SessionBus bus;
  if (!bus.start()) GTEST_SKIP() << "dbus-daemon is not available";
  ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
  testing::PortCollector collector;
  nativeapi_init_messaging(&testing::PortCollector::post, &collector);
  // The request holds a four-byte little-endian length and then the sink port as text: "77" gives
  // the bytes 2, 0, 0, 0, '7', '7'.
  const std::string sink = "77";
  std::string request(4, '\0');
  request[0] = static_cast<char>(sink.size());
  request += sink;
  auto* buffer = nativeapi_new_buffer(static_cast<std::int32_t>(request.size()));
  std::memcpy(buffer, request.data(), request.size());
  // Op traySignals, with reply port 76 and the tray signals going to port 77.
  nativeapi_dispatch_async(static_cast<int>(nativewire::Op::traySignals), 76, buffer,
                           static_cast<std::int32_t>(request.size()), static_cast<std::int32_t>(request.size()));
  // A lone zero byte is Action::success.
  EXPECT_EQ(collector.next(76), std::string(1, '\0'));

  TrayData data;
  data.id = "Zorvik";
  data.iconPath = "/opt/zorvik/data/assets/images/tray/status_2.ico";
  data.tooltip = "Zorvik";
  // Kinds follow TrayItemKind: 1024 is an action with a shortcut, 1025 is a separator, and 1026 is
  // a checked checkbox.
  data.items = {{1024, 0, "Show", std::string("Ctrl+S"), true, false, {}}, {1025, 2, "", {}, true, false, {}},
                {1026, 1, "TUN", {}, true, true, {}}};
  EXPECT_FALSE(showStatusNotifier(data));  // no tray host yet

  Watcher watcher(bus.address());
  ASSERT_TRUE(showStatusNotifier(data));
  // The watcher records the item's bus name, which the host calls below use as the destination.
  ASSERT_FALSE(watcher.registered.empty());
  GDBusConnection* host = connect(bus.address());
  // Requests the whole menu tree from the root (id 0, depth -1) with no property filter.
  GVariant* layout = g_dbus_connection_call_sync(host, watcher.registered.c_str(), "/MenuBar", "com.canonical.dbusmenu",
                                                 "GetLayout", g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)),
                                                 nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  ASSERT_NE(layout, nullptr);
  gchar* text = g_variant_print(layout, FALSE);
  const std::string printed = text;
  g_free(text);
  g_variant_unref(layout);
  EXPECT_NE(printed.find("1024, {'label': <'Show'>"), std::string::npos) << printed;
  // A separator exports only its type, with no label.
  EXPECT_NE(printed.find("1025, {'type': <'separator'>}"), std::string::npos) << printed;
  EXPECT_NE(printed.find("'toggle-state': <1>"), std::string::npos) << printed;

  // Clicking the checkbox entry should send a signal to the sink on port 77.
  g_variant_unref(g_dbus_connection_call_sync(host, watcher.registered.c_str(), "/MenuBar", "com.canonical.dbusmenu",
                                              "Event", g_variant_new("(isvu)", 1026, "clicked", g_variant_new_int32(0), 0u),
                                              nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr));
  EXPECT_EQ(collector.next(77), std::string("\0\x02\0\0\0\x02\x04\0\0", 9));
  g_variant_unref(g_dbus_connection_call_sync(host, watcher.registered.c_str(), "/StatusNotifierItem",
                                              "org.kde.StatusNotifierItem", "Activate", g_variant_new("(ii)", 0, 0),
                                              nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr));
  // Activating the icon sends a second signal to the same sink.
  EXPECT_EQ(collector.next(77), std::string("\0\0\0\0\0\0\0\0\0", 9));

  hideStatusNotifier();
  GVariant* owner = g_dbus_connection_call_sync(host, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "NameHasOwner",
                                                g_variant_new("(s)", watcher.registered.c_str()), G_VARIANT_TYPE("(b)"),
                                                G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  // Starts as TRUE so that a call that never fills it in fails the expectation.
  gboolean present = TRUE;
  g_variant_get(owner, "(b)", &present);
  g_variant_unref(owner);
  EXPECT_FALSE(present);  // the item left with its connection
  g_object_unref(host);
  // Removes the post callback so the collector, which lives on the stack, is not called after the
  // test ends.
  nativeapi_init_messaging(nullptr, nullptr);
}

}  // namespace
}  // namespace nativeapi
