/*
 * Points the desktop's GSettings proxy configuration at a local port or at a PAC file, and later
 * restores the user's own values. The first successful start snapshots the current settings into
 * saved. Later starts build on that snapshot, so they never capture this application's own values.
 * Stop writes the snapshot back and clears it. Each call opens a fresh Settings bundle of the root
 * schema and its four protocol children, and all of them hold one mutex.
 */
#include <gio/gio.h>

#include <algorithm>
#include <mutex>

#include "platform/native_api/internal/dispatch.h"
#include "platform/native_api/internal/files.h"
#include "platform/native_api/system_proxy.h"
#include "platform/pipe/pipe_path.h"

namespace nativeapi {
namespace {

constexpr const char* kSchema = "org.gnome.system.proxy";
constexpr const char* kChildren[] = {"http", "https", "socks", "ftp"};

struct Endpoint {
  std::string host;
  int port = 0;
};

// The user's own settings, as found before this application first set its proxy.
struct Saved {
  std::string mode;
  std::string autoconfigUrl;
  std::vector<std::string> ignoreHosts;
  bool useSameProxy = false;
  // The endpoints use the same index order as kChildren: http, https, socks, ftp.
  Endpoint endpoints[4];
};

std::mutex mutex;
std::optional<Saved> saved;

struct Settings {
  GSettings* root = nullptr;
  GSettings* child[4] = {};
  ~Settings() {
    for (auto* c : child) if (c) g_object_unref(c);
    if (root) g_object_unref(root);
  }
};

bool openSettings(Settings& s) {
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  // The schema is looked up first because g_settings_new on a schema that is not installed aborts
  // the process in GLib.
  GSettingsSchema* schema = source ? g_settings_schema_source_lookup(source, kSchema, TRUE) : nullptr;
  if (schema == nullptr) {
    logWarning("system proxy: the desktop's proxy settings schema is not installed");
    return false;
  }
  g_settings_schema_unref(schema);
  s.root = g_settings_new(kSchema);
  for (int i = 0; i < 4; ++i) s.child[i] = g_settings_get_child(s.root, kChildren[i]);
  return true;
}

std::vector<std::string> getStrv(GSettings* s, const char* key) {
  std::vector<std::string> out;
  gchar** v = g_settings_get_strv(s, key);
  for (gchar** p = v; p && *p; ++p) out.emplace_back(*p);
  g_strfreev(v);
  return out;
}

void setStrv(GSettings* s, const char* key, const std::vector<std::string>& values) {
  std::vector<const gchar*> v;
  for (const auto& x : values) v.push_back(x.c_str());
  // g_settings_set_strv needs a null-terminated array. The pointers borrow from values, which
  // outlives the call.
  v.push_back(nullptr);
  g_settings_set_strv(s, key, v.data());
}

std::string getString(GSettings* s, const char* key) {
  gchar* v = g_settings_get_string(s, key);
  std::string out = v ? v : "";
  g_free(v);
  return out;
}

Saved capture(const Settings& s) {
  Saved out;
  out.mode = getString(s.root, "mode");
  out.autoconfigUrl = getString(s.root, "autoconfig-url");
  out.ignoreHosts = getStrv(s.root, "ignore-hosts");
  out.useSameProxy = g_settings_get_boolean(s.root, "use-same-proxy");
  for (int i = 0; i < 4; ++i) {
    out.endpoints[i].host = getString(s.child[i], "host");
    out.endpoints[i].port = g_settings_get_int(s.child[i], "port");
  }
  return out;
}

// Mode is written last, after the ports, hosts and autoconfig URL it selects between.
// g_settings_sync blocks until the writes reach the backend.
void apply(const Settings& s, const Saved& v) {
  for (int i = 0; i < 4; ++i) {
    g_settings_set_string(s.child[i], "host", v.endpoints[i].host.c_str());
    g_settings_set_int(s.child[i], "port", v.endpoints[i].port);
  }
  g_settings_set_boolean(s.root, "use-same-proxy", v.useSameProxy);
  setStrv(s.root, "ignore-hosts", v.ignoreHosts);
  g_settings_set_string(s.root, "autoconfig-url", v.autoconfigUrl.c_str());
  g_settings_set_string(s.root, "mode", v.mode.c_str());
  g_settings_sync();
}

}  // namespace

std::vector<std::string> ignoreHostsFor(const std::vector<std::string>& bypass) {
  std::vector<std::string> out;
  auto add = [&](const std::string& h) {
    if (!h.empty() && std::find(out.begin(), out.end(), h) == out.end()) out.push_back(h);
  };
  for (const auto& entry : bypass) {
    if (entry == "<local>") {
      for (const char* h : {"localhost", "127.0.0.0/8", "::1"}) add(h);
    } else {
      add(entry);
    }
  }
  return out;
}

bool startSystemProxy(std::uint32_t port, const std::vector<std::string>& bypass,
                      const std::optional<std::string>& pacScript) {
  // An out-of-range port is rejected before any settings are opened.
  if (port == 0 || port > 65535) return false;
  std::lock_guard lock(mutex);
  Settings s;
  if (!openSettings(s)) return false;
  // Once a snapshot exists it is the base, so fields the new mode leaves alone keep the user's
  // values. For example, a PAC start after a manual start restores the user's endpoints and
  // use-same-proxy.
  Saved next = saved ? *saved : capture(s);
  // previous becomes the snapshot only after the PAC write succeeds. Every early return leaves
  // saved empty and the settings untouched.
  const Saved previous = next;
  next.ignoreHosts = ignoreHostsFor(bypass);
  if (pacScript) {
    try {
      const auto path = pipes::socketFolder() + "/proxy.pac";
      writeFileAtomic(path, *pacScript);
      next.mode = "auto";
      // The autoconfig URL names the file written just above, so the desktop reads the script from
      // disk.
      next.autoconfigUrl = "file://" + path;
    } catch (const std::exception& e) {
      logWarning(std::string("system proxy: ") + e.what());
      return false;
    }
  } else {
    next.mode = "manual";
    next.useSameProxy = true;
    for (auto& e : next.endpoints) e = {"127.0.0.1", static_cast<int>(port)};
  }
  if (!saved) saved = previous;
  apply(s, next);
  return true;
}

bool stopSystemProxy() {
  std::lock_guard lock(mutex);
  // Without a snapshot, nothing was changed, so stopping succeeds without opening settings.
  if (!saved) return true;  // nothing of ours is set
  Settings s;
  if (!openSettings(s)) return false;
  apply(s, *saved);
  // The snapshot is cleared only after it is written back, so a failed open keeps it for a later
  // stop.
  saved.reset();
  return true;
}

void registerSystemProxyOperations(OpTable& t) {
  using nativewire::Op;
  t.async(Op::startSystemProxy, [](Reader& r) {
    const auto port = r.u32();
    std::vector<std::string> bypass;
    for (auto n = r.count(); n > 0; --n) bypass.push_back(r.text());
    std::optional<std::string> pac;
    if (r.present()) pac = r.text();
    // The wire order is port, a counted bypass list, then an optional PAC script. The settings
    // work runs later, in the returned lambda.
    return [port, bypass, pac] { return Writer().boolean(startSystemProxy(port, bypass, pac)).take(); };
  });
  t.async(Op::stopSystemProxy, [](Reader&) { return [] { return Writer().boolean(stopSystemProxy()).take(); }; });
}

}  // namespace nativeapi
