// The tray icon and menu. The library shows them only where a Status
// Notifier host runs on the session bus (no host: showTray answers false and
// the client retries with its next show).
#include <gio/gio.h>

#include <atomic>
#include <mutex>

#include "platform/native_api/internal/dispatch.h"
#include "platform/native_api/native_api.h"

namespace nativeapi {
namespace {

using nativewire::Op;

struct TrayState {
  std::mutex mutex;
  bool visible = false;
  std::string content;  // the encoded TrayContent now shown
  SinkPtr signals;
};
TrayState& state() {
  static TrayState s;
  return s;
}
std::atomic<int> forcedHost{-1};

bool trayHostPresent() {
  if (const int forced = forcedHost.load(); forced >= 0) return forced != 0;
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) {
    g_clear_error(&error);
    return false;
  }
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
      g_variant_new("(s)", "org.kde.StatusNotifierWatcher"), G_VARIANT_TYPE("(b)"),
      G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &error);
  bool present = false;
  if (reply != nullptr) {
    g_variant_get(reply, "(b)", &present);
    g_variant_unref(reply);
  }
  g_clear_error(&error);
  g_object_unref(bus);
  return present;
}

void skipItems(Reader& r, int depth) {
  if (depth > 8) throw WireError("tray menu is nested too deeply");
  const auto n = r.count();
  for (std::int32_t i = 0; i < n; ++i) {
    r.u32();
    r.enumeration<nativewire::TrayItemKind>(3);
    r.text();
    if (r.present()) r.text();
    r.boolean();
    r.boolean();
    skipItems(r, depth + 1);
  }
}

// Checks that a TrayContent is whole before it replaces the shown one.
void validateContent(Reader& r) {
  r.text();  // id
  r.text();  // image path
  const auto raw = r.count();
  for (std::int32_t i = 0; i < raw; ++i) r.bytes();
  r.boolean();
  r.u32();
  r.enumeration<nativewire::TrayIconPlacement>(2);
  r.text();  // tooltip
  r.text();  // title
  skipItems(r, 0);
}

}  // namespace

void registerTrayOperations(OpTable& t) {
  t.sync(Op::showTray, [](Reader& r) {
    Reader check = r;
    validateContent(check);
    if (!trayHostPresent()) return Writer().boolean(false).take();
    std::lock_guard lock(state().mutex);
    state().visible = true;
    state().content = std::string(r.whole());
    return Writer().boolean(true).take();
  });
  t.sync(Op::hideTray, [](Reader&) {
    std::lock_guard lock(state().mutex);
    state().visible = false;
    state().content.clear();
    return successReply();
  });
  t.sync(Op::openTrayMenu, [](Reader&) {
    std::lock_guard lock(state().mutex);
    return Writer().boolean(state().visible).take();
  });
  t.async(Op::traySignals, [](Reader& r) {
    auto sink = readSink(r);
    SinkPtr old;
    {
      std::lock_guard lock(state().mutex);
      old = std::exchange(state().signals, sink);
    }
    if (old) old->close();
    return [] { return successReply(); };
  });
}

}  // namespace nativeapi

using namespace nativeapi;

extern "C" {

void nativeapi_test_set_tray_host(int32_t present) { forcedHost = present; }

void nativeapi_test_tray_signal(int32_t kind, uint32_t itemId) {
  if (kind < 0 || kind > 2) return;
  SinkPtr sink;
  {
    std::lock_guard lock(state().mutex);
    sink = state().signals;
  }
  if (sink) sink->item(Writer().enumeration(kind).u32(itemId));
}

NativeApiReply nativeapi_test_tray_content(void) {
  std::lock_guard lock(state().mutex);
  if (!state().visible) return {nullptr, 0};
  const auto& c = state().content;
  auto* data = static_cast<uint8_t*>(std::malloc(c.size() + 1));
  std::memcpy(data, c.data(), c.size());
  return {data, static_cast<int32_t>(c.size())};
}

}  // extern "C"
