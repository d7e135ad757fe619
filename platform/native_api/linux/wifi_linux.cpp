// The Wi-Fi name from NetworkManager over the system bus.
#include <gio/gio.h>

#include <vector>

#include "platform/native_api/internal/dispatch.h"
#include "platform/native_api/network.h"

namespace nativeapi {
namespace {

constexpr const char* kService = "org.freedesktop.NetworkManager";

// Reads one property through org.freedesktop.DBus.Properties.Get with a 3000 ms timeout and
// returns the unwrapped value, which the caller owns. Any D-Bus error becomes an OpFailure
// carrying the message.
GVariant* property(GDBusConnection* bus, const char* path, const char* iface, const char* name) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(bus, kService, path, "org.freedesktop.DBus.Properties", "Get",
                                                g_variant_new("(ss)", iface, name), G_VARIANT_TYPE("(v)"),
                                                G_DBUS_CALL_FLAGS_NONE, 3000, nullptr, &error);
  if (reply == nullptr) {
    const std::string message = error ? error->message : "unknown error";
    g_clear_error(&error);
    throw OpFailure("Wi-Fi name not available: " + message);
  }
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  g_variant_unref(reply);
  return value;
}

// Takes ownership of v and unrefs it. Only string and object-path values yield text; any other
// type gives an empty string.
std::string stringOf(GVariant* v) {
  std::string s = g_variant_is_of_type(v, G_VARIANT_TYPE_STRING) || g_variant_is_of_type(v, G_VARIANT_TYPE_OBJECT_PATH)
                      ? g_variant_get_string(v, nullptr)
                      : "";
  g_variant_unref(v);
  return s;
}

}  // namespace

// Walks the active connections in the order NetworkManager lists them and returns the SSID of the
// first wireless one with an access point. It returns nullopt when there is none. A missing system
// bus or any failed property read throws OpFailure.
std::optional<std::string> currentWifiSsid() {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, &error);
  if (bus == nullptr) {
    g_clear_error(&error);
    throw OpFailure("Wi-Fi name not available: no system bus");
  }
  // The shared connection is released on every exit, including exceptions thrown by property().
  struct Unref {
    GDBusConnection* b;
    ~Unref() { g_object_unref(b); }
  } unref{bus};
  GVariant* active = property(bus, "/org/freedesktop/NetworkManager", kService, "ActiveConnections");
  std::vector<std::string> paths;
  if (g_variant_is_of_type(active, G_VARIANT_TYPE("ao"))) {
    GVariantIter it;
    g_variant_iter_init(&it, active);
    const gchar* p;
    while (g_variant_iter_next(&it, "&o", &p)) paths.emplace_back(p);
  }
  g_variant_unref(active);
  for (const auto& path : paths) {
    const auto type = stringOf(property(bus, path.c_str(), "org.freedesktop.NetworkManager.Connection.Active", "Type"));
    if (type != "802-11-wireless") continue;
    const auto ap = stringOf(
        property(bus, path.c_str(), "org.freedesktop.NetworkManager.Connection.Active", "SpecificObject"));
    // "/" is the empty object path, meaning no access point is attached.
    if (ap.empty() || ap == "/") continue;
    GVariant* ssid = property(bus, ap.c_str(), "org.freedesktop.NetworkManager.AccessPoint", "Ssid");
    std::string name;
    // The SSID is a byte array without a terminator. Any other type leaves the name empty, and
    // that empty name is still returned.
    if (g_variant_is_of_type(ssid, G_VARIANT_TYPE_BYTESTRING)) {
      gsize n = 0;
      const auto* bytes = static_cast<const char*>(g_variant_get_fixed_array(ssid, &n, 1));
      name.assign(bytes, n);
    }
    g_variant_unref(ssid);
    // SSIDs that are not valid UTF-8 are repaired by GLib, which replaces invalid sequences with
    // U+FFFD.
    if (!isValidUtf8(name)) {
      gchar* valid = g_utf8_make_valid(name.data(), static_cast<gssize>(name.size()));
      name = valid;
      g_free(valid);
    }
    return name;
  }
  return std::nullopt;
}

}  // namespace nativeapi
