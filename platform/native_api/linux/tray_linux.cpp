/*
 * Shows a tray icon and menu by serving the StatusNotifierItem and dbusmenu interfaces on a
 * private session-bus connection. Clicks are forwarded to a subscriber sink as tray signals.
 * Requests decode into TrayData, which StatusNotifier copies onto its own GLib thread. Every bus
 * call and handler runs on that thread, so run() marshals show and hide there and waits for the
 * result. The first show registers the item. Later shows replace data_, bump the menu revision and
 * emit change signals. Hide closes the connection, which removes the item from hosts. TrayState
 * keeps the visibility and encoded content for the test entry points, and forcedHost lets tests
 * skip the bus entirely.
 */
#include <gio/gio.h>

#include <atomic>
#include <future>
#include <mutex>
#include <thread>

#include "platform/native_api/internal/dispatch.h"
#include "platform/native_api/native_api.h"
#include "platform/native_api/tray.h"

namespace nativeapi {
namespace {

using nativewire::Op;

constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kMenuPath = "/MenuBar";
// This is both the bus name and the interface of the host's watcher. hostPresent checks whether
// that name has an owner.
constexpr const char* kWatcher = "org.kde.StatusNotifierWatcher";

// The XML is parsed once into info_. Interface 0 is the item and interface 1 the menu, matching
// the indexes used at registration.
constexpr const char* kIntrospection = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconThemePath" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="Activate"><arg type="i" direction="in"/><arg type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg type="i" direction="in"/><arg type="i" direction="in"/></method>
    <method name="ContextMenu"><arg type="i" direction="in"/><arg type="i" direction="in"/></method>
    <method name="Scroll"><arg type="i" direction="in"/><arg type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg type="s"/></signal>
  </interface>
  <interface name="com.canonical.dbusmenu">
    <property name="Version" type="u" access="read"/>
    <property name="TextDirection" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="IconThemePath" type="as" access="read"/>
    <method name="GetLayout">
      <arg type="i" direction="in"/><arg type="i" direction="in"/><arg type="as" direction="in"/>
      <arg type="u" direction="out"/><arg type="(ia{sv}av)" direction="out"/>
    </method>
    <method name="GetGroupProperties">
      <arg type="ai" direction="in"/><arg type="as" direction="in"/><arg type="a(ia{sv})" direction="out"/>
    </method>
    <method name="GetProperty">
      <arg type="i" direction="in"/><arg type="s" direction="in"/><arg type="v" direction="out"/>
    </method>
    <method name="Event">
      <arg type="i" direction="in"/><arg type="s" direction="in"/><arg type="v" direction="in"/><arg type="u" direction="in"/>
    </method>
    <method name="EventGroup">
      <arg type="a(isvu)" direction="in"/><arg type="ai" direction="out"/>
    </method>
    <method name="AboutToShow"><arg type="i" direction="in"/><arg type="b" direction="out"/></method>
    <method name="AboutToShowGroup">
      <arg type="ai" direction="in"/><arg type="ai" direction="out"/><arg type="ai" direction="out"/>
    </method>
    <signal name="LayoutUpdated"><arg type="u"/><arg type="i"/></signal>
  </interface>
</node>)xml";

struct TrayState {
  std::mutex mutex;
  bool visible = false;
  std::string content;  // the encoded TrayContent now shown
  // The sink for tray signals; each traySignals request replaces it.
  SinkPtr signals;
};
TrayState& state() {
  static TrayState s;
  return s;
}
// -1 means use the real bus. Any value of 0 or more makes show report forced != 0 without touching
// the bus, and makes hide a no-op.
std::atomic<int> forcedHost{-1};

// Returns the text before the last slash, or an empty string when there is none. For example,
// /opt/app/icons/tray.png gives /opt/app/icons.
std::string folderOf(const std::string& p) { return p.substr(0, p.rfind('/') == std::string::npos ? 0 : p.rfind('/')); }
// Returns the base name without its last extension, while a leading dot is kept. For example,
// /a/icon.tar.png gives icon.tar and /a/.hidden stays .hidden. With no slash, npos + 1 wraps to 0,
// so the whole string is used.
std::string stemOf(const std::string& p) {
  auto name = p.substr(p.rfind('/') + 1);
  if (auto dot = name.rfind('.'); dot != std::string::npos && dot > 0) name.resize(dot);
  return name;
}

// Builds the dbusmenu property dictionary for one entry. Separators carry only a type, and other
// entries carry a label and an enabled flag. Checkboxes add a checkmark toggle with state 1 or 0,
// and any entry with children is marked as a submenu.
GVariant* entryProperties(const TrayMenuEntry& e) {
  GVariantBuilder b;
  g_variant_builder_init(&b, G_VARIANT_TYPE("a{sv}"));
  if (e.kind == static_cast<int>(nativewire::TrayItemKind::separator)) {
    g_variant_builder_add(&b, "{sv}", "type", g_variant_new_string("separator"));
  } else {
    g_variant_builder_add(&b, "{sv}", "label", g_variant_new_string(e.label.c_str()));
    g_variant_builder_add(&b, "{sv}", "enabled", g_variant_new_boolean(e.enabled));
    if (e.kind == static_cast<int>(nativewire::TrayItemKind::checkbox)) {
      g_variant_builder_add(&b, "{sv}", "toggle-type", g_variant_new_string("checkmark"));
      g_variant_builder_add(&b, "{sv}", "toggle-state", g_variant_new_int32(e.checked ? 1 : 0));
    }
  }
  if (!e.children.empty()) g_variant_builder_add(&b, "{sv}", "children-display", g_variant_new_string("submenu"));
  return g_variant_builder_end(&b);
}

// Recursively builds the (id, properties, children) triple that dbusmenu expects, wrapping each
// child in a variant. The floating props value is consumed by the @ conversion.
GVariant* layoutOf(std::int32_t id, GVariant* props, const std::vector<TrayMenuEntry>& children) {
  GVariantBuilder kids;
  g_variant_builder_init(&kids, G_VARIANT_TYPE("av"));
  for (const auto& c : children) {
    g_variant_builder_add(&kids, "v", layoutOf(static_cast<std::int32_t>(c.id), entryProperties(c), c.children));
  }
  return g_variant_new("(i@a{sv}av)", id, props, &kids);
}

// Searches depth-first through nested children and returns the first entry with the id, or null
// when none has it.
const TrayMenuEntry* findEntry(const std::vector<TrayMenuEntry>& items, std::uint32_t id) {
  for (const auto& e : items) {
    if (e.id == id) return &e;
    if (const auto* c = findEntry(e.children, id)) return c;
  }
  return nullptr;
}

// The item on its own thread and main context: GDBus calls our handlers there.
class StatusNotifier {
 public:
  // data is captured by reference, which holds because run() blocks until the task has finished.
  bool show(const TrayData& data) { return run<bool>([&] { return showOnThread(data); }); }
  void hide() {
    run<bool>([&] {
      closeBus();
      return true;
    });
  }

 private:
  // Runs work on the item's thread and blocks for its result, starting the thread on first use.
  // callMutex_ serialises callers. The task is passed by address from this frame, which outlives
  // it because result.get() waits for it. An exception from work is rethrown here through the
  // future.
  template <typename T>
  T run(std::function<T()> work) {
    std::lock_guard lock(callMutex_);
    start();
    std::packaged_task<T()> task(std::move(work));
    auto result = task.get_future();
    g_main_context_invoke_full(
        context_, G_PRIORITY_DEFAULT,
        [](gpointer p) -> gboolean {
          (*static_cast<std::packaged_task<T()>*>(p))();
          // Returning G_SOURCE_REMOVE makes the invoked callback run once.
          return G_SOURCE_REMOVE;
        },
        &task, nullptr);
    return result.get();
  }

  // Creates the context and loop once. The thread pushes the context as its thread default, so
  // GDBus objects set up there dispatch their handlers to this loop. Nothing in this code quits
  // the loop, so the thread serves for the life of the process.
  void start() {
    if (thread_.joinable()) return;
    context_ = g_main_context_new();
    loop_ = g_main_loop_new(context_, FALSE);
    thread_ = std::thread([this] {
      g_main_context_push_thread_default(context_);
      g_main_loop_run(loop_);
      g_main_context_pop_thread_default(context_);
    });
  }

  // Asks the bus daemon whether anyone owns the watcher name, waiting up to 2000 ms. A failed call
  // counts as no host.
  bool hostPresent() {
    GVariant* reply = g_dbus_connection_call_sync(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", kWatcher),
                                                  G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
    gboolean present = FALSE;
    if (reply != nullptr) {
      g_variant_get(reply, "(b)", &present);
      g_variant_unref(reply);
    }
    return present;
  }

  // An open connection is kept across shows. Otherwise the session bus address is resolved and a
  // new connection is opened to it, instead of the shared singleton.
  bool openBus() {
    if (bus_ != nullptr) return true;
    GError* error = nullptr;
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (address == nullptr) {
      g_clear_error(&error);
      return false;
    }
    // A private connection: closing it takes the item off every host at once.
    bus_ = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    g_free(address);
    if (bus_ == nullptr) {
      logWarning(std::string("tray: no session bus: ") + (error ? error->message : ""));
      g_clear_error(&error);
      return false;
    }
    return true;
  }

  void closeBus() {
    if (bus_ == nullptr) return;
    // Both objects are unregistered before the close, and the ids are reset to 0 so the next show
    // registers afresh.
    if (itemId_ != 0) g_dbus_connection_unregister_object(bus_, itemId_);
    if (menuId_ != 0) g_dbus_connection_unregister_object(bus_, menuId_);
    itemId_ = menuId_ = 0;
    g_dbus_connection_close_sync(bus_, nullptr, nullptr);
    g_object_unref(bus_);
    bus_ = nullptr;
  }

  bool showOnThread(const TrayData& data) {
    if (!openBus()) return false;
    // Without a watcher host the connection is closed at once, so nothing stays registered.
    if (!hostPresent()) {
      closeBus();
      return false;
    }
    // Data and revision change before registration or signals, so every later property read or
    // GetLayout on this thread returns the new content.
    data_ = data;
    ++revision_;
    // On the first show, both objects are registered and the item is announced to the watcher.
    // Later shows skip this and only emit change signals.
    if (itemId_ == 0) {
      if (info_ == nullptr) info_ = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
      // The tables are static because GDBus keeps their pointers while the objects are registered.
      // this is passed as user data to every handler.
      static const GDBusInterfaceVTable itemTable{&StatusNotifier::onItemCall, &StatusNotifier::onItemProperty, nullptr, {}};
      static const GDBusInterfaceVTable menuTable{&StatusNotifier::onMenuCall, &StatusNotifier::onMenuProperty, nullptr, {}};
      itemId_ = g_dbus_connection_register_object(bus_, kItemPath, info_->interfaces[0], &itemTable, this, nullptr,
                                                  nullptr);
      menuId_ = g_dbus_connection_register_object(bus_, kMenuPath, info_->interfaces[1], &menuTable, this, nullptr,
                                                  nullptr);
      GError* error = nullptr;
      GVariant* reply = g_dbus_connection_call_sync(
          bus_, kWatcher, "/StatusNotifierWatcher", kWatcher, "RegisterStatusNotifierItem",
          g_variant_new("(s)", g_dbus_connection_get_unique_name(bus_)), nullptr, G_DBUS_CALL_FLAGS_NONE, 3000,
          nullptr, &error);
      // On refusal the whole connection is closed, which also unregisters both objects.
      if (reply == nullptr) {
        logWarning(std::string("tray: the tray host refused the icon: ") + (error ? error->message : ""));
        g_clear_error(&error);
        closeBus();
        return false;
      }
      g_variant_unref(reply);
      return true;
    }
    // These payload-less signals tell hosts to re-read the icon, title and tooltip. LayoutUpdated
    // with parent 0 then reports a change to the whole menu tree at the new revision.
    for (const char* signal : {"NewIcon", "NewTitle", "NewToolTip"}) {
      g_dbus_connection_emit_signal(bus_, nullptr, kItemPath, "org.kde.StatusNotifierItem", signal, nullptr, nullptr);
    }
    g_dbus_connection_emit_signal(bus_, nullptr, kMenuPath, "com.canonical.dbusmenu", "LayoutUpdated",
                                  g_variant_new("(ui)", revision_, 0), nullptr);
    return true;
  }

  // Activate and ContextMenu become tray signals with item id 0. SecondaryActivate and Scroll get
  // an empty reply and nothing else.
  static void onItemCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant*,
                         GDBusMethodInvocation* call, gpointer) {
    const std::string m = method;
    if (m == "Activate") emitTraySignal(static_cast<int>(nativewire::TraySignalKind::iconActivated), 0);
    if (m == "ContextMenu") emitTraySignal(static_cast<int>(nativewire::TraySignalKind::menuRequested), 0);
    g_dbus_method_invocation_return_value(call, nullptr);
  }

  static GVariant* onItemProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name,
                                  GError**, gpointer self) {
    // data_ is read without a lock because GDBus calls this on the item's thread, which is also
    // the only writer of data_.
    const auto& d = static_cast<StatusNotifier*>(self)->data_;
    const std::string p = name;
    if (p == "Category") return g_variant_new_string("ApplicationStatus");
    if (p == "Id") return g_variant_new_string(d.id.c_str());
    // An empty title falls back to the tooltip text.
    if (p == "Title") return g_variant_new_string(d.title.empty() ? d.tooltip.c_str() : d.title.c_str());
    if (p == "Status") return g_variant_new_string("Active");
    if (p == "WindowId") return g_variant_new_int32(0);
    // The icon is offered by theme name: the file stem as IconName and its folder as
    // IconThemePath. For example, /opt/app/icons/tray.png gives "tray" in /opt/app/icons.
    // IconPixmap stays empty.
    if (p == "IconName") return g_variant_new_string(stemOf(d.iconPath).c_str());
    if (p == "IconThemePath") return g_variant_new_string(folderOf(d.iconPath).c_str());
    if (p == "IconPixmap") return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0);
    if (p == "ToolTip") {
      return g_variant_new("(s@a(iiay)ss)", "", g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0),
                           d.tooltip.c_str(), "");
    }
    if (p == "ItemIsMenu") return g_variant_new_boolean(FALSE);
    if (p == "Menu") return g_variant_new_object_path(kMenuPath);
    return nullptr;
  }

  static void onMenuCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                         GVariant* args, GDBusMethodInvocation* call, gpointer self) {
    auto* s = static_cast<StatusNotifier*>(self);
    const std::string m = method;
    // Parent 0, or an id that is not found, returns the full tree under a root marked as a
    // submenu. Any other id returns that entry's subtree. The depth and property-name arguments
    // are not read.
    if (m == "GetLayout") {
      gint32 parent = 0;
      g_variant_get_child(args, 0, "i", &parent);
      GVariant* layout;
      const auto* entry = parent == 0 ? nullptr : findEntry(s->data_.items, static_cast<std::uint32_t>(parent));
      if (entry != nullptr) {
        layout = layoutOf(parent, entryProperties(*entry), entry->children);
      } else {
        GVariantBuilder root;
        g_variant_builder_init(&root, G_VARIANT_TYPE("a{sv}"));
        g_variant_builder_add(&root, "{sv}", "children-display", g_variant_new_string("submenu"));
        layout = layoutOf(0, g_variant_builder_end(&root), s->data_.items);
      }
      // The reply pairs the current revision with the layout, which is the same number that was
      // sent in LayoutUpdated.
      g_dbus_method_invocation_return_value(call, g_variant_new("(u@(ia{sv}av))", s->revision_, layout));
    } else if (m == "GetGroupProperties") {
      GVariantIter* ids;
      g_variant_get_child(args, 0, "ai", &ids);
      GVariantBuilder out;
      g_variant_builder_init(&out, G_VARIANT_TYPE("a(ia{sv})"));
      gint32 id;
      // Ids that match no entry are left out of the reply rather than failing it.
      while (g_variant_iter_next(ids, "i", &id)) {
        if (const auto* e = findEntry(s->data_.items, static_cast<std::uint32_t>(id))) {
          g_variant_builder_add(&out, "(i@a{sv})", id, entryProperties(*e));
        }
      }
      g_variant_iter_free(ids);
      g_dbus_method_invocation_return_value(call, g_variant_new("(a(ia{sv}))", &out));
    } else if (m == "GetProperty") {
      gint32 id;
      const gchar* name;
      g_variant_get(args, "(i&s)", &id, &name);
      const auto* e = findEntry(s->data_.items, static_cast<std::uint32_t>(id));
      // The whole property dictionary is built just to look up one name. For example, asking a
      // separator for "label" finds nothing and returns the dbusmenu error.
      GVariant* value = e ? g_variant_lookup_value(entryProperties(*e), name, nullptr) : nullptr;
      if (value == nullptr) {
        g_dbus_method_invocation_return_dbus_error(call, "com.canonical.dbusmenu.Error", "no such property");
        return;
      }
      g_dbus_method_invocation_return_value(call, g_variant_new("(v)", value));
    } else if (m == "Event" || m == "EventGroup") {
      auto handle = [&](gint32 id, const gchar* event) {
        if (std::string(event) == "clicked" && findEntry(s->data_.items, static_cast<std::uint32_t>(id)) != nullptr) {
          emitTraySignal(static_cast<int>(nativewire::TraySignalKind::itemSelected), static_cast<std::uint32_t>(id));
        }
      };
      if (m == "Event") {
        gint32 id;
        const gchar* event;
        g_variant_get_child(args, 0, "i", &id);
        g_variant_get_child(args, 1, "&s", &event);
        handle(id, event);
        g_dbus_method_invocation_return_value(call, nullptr);
      } else {
        GVariantIter* events;
        g_variant_get_child(args, 0, "a(isvu)", &events);
        gint32 id;
        const gchar* event;
        GVariant* data;
        guint32 time;
        // Each event's data variant comes back with a reference and is released at once, since
        // only the id and name are used.
        while (g_variant_iter_next(events, "(i&svu)", &id, &event, &data, &time)) {
          handle(id, event);
          g_variant_unref(data);
        }
        g_variant_iter_free(events);
        // The returned id list is always empty, even for events whose id matched no entry.
        g_dbus_method_invocation_return_value(call, g_variant_new("(@ai)", g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0)));
      }
    } else if (m == "AboutToShow") {
      // The reply false says the menu needs no refresh before opening. AboutToShowGroup likewise
      // reports no updates and no errors.
      g_dbus_method_invocation_return_value(call, g_variant_new("(b)", FALSE));
    } else if (m == "AboutToShowGroup") {
      g_dbus_method_invocation_return_value(
          call, g_variant_new("(@ai@ai)", g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0),
                              g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0)));
    } else {
      g_dbus_method_invocation_return_dbus_error(call, "org.freedesktop.DBus.Error.UnknownMethod", method);
    }
  }

  static GVariant* onMenuProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name,
                                  GError**, gpointer) {
    const std::string p = name;
    // The menu reports dbusmenu protocol version 3 and offers no icon theme paths.
    if (p == "Version") return g_variant_new_uint32(3);
    if (p == "TextDirection") return g_variant_new_string("ltr");
    if (p == "Status") return g_variant_new_string("normal");
    if (p == "IconThemePath") return g_variant_new_strv(nullptr, 0);
    return nullptr;
  }

  std::mutex callMutex_;
  std::thread thread_;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  GDBusConnection* bus_ = nullptr;
  GDBusNodeInfo* info_ = nullptr;
  // These are registration ids, and 0 means not registered. showOnThread uses that to choose
  // first-time setup.
  guint itemId_ = 0;
  guint menuId_ = 0;
  // The revision is incremented on every show that finds a host. It is sent with each layout reply
  // and with LayoutUpdated.
  guint32 revision_ = 0;
  TrayData data_;  // only touched on the item's thread
};

StatusNotifier& notifier() {
  // Never destroyed: its thread serves the bus until the process ends.
  static StatusNotifier* n = new StatusNotifier();
  return *n;
}

// Decodes in wire order: id, kind, label, an optional shortcut, enabled, checked, then a counted
// list of children. Depth above 8 throws, which bounds recursion on deeply nested input.
TrayMenuEntry readEntry(Reader& r, int depth) {
  if (depth > 8) throw WireError("tray menu is nested too deeply");
  TrayMenuEntry e;
  e.id = r.u32();
  e.kind = static_cast<std::int32_t>(r.enumeration<nativewire::TrayItemKind>(3));
  e.label = r.text();
  if (r.present()) e.shortcut = r.text();
  e.enabled = r.boolean();
  e.checked = r.boolean();
  for (auto n = r.count(); n > 0; --n) e.children.push_back(readEntry(r, depth + 1));
  return e;
}

// Fields this item does not use (the image bytes and the three values after them) are still read,
// so the reader stays aligned for tooltip, title and items.
TrayData readContent(Reader& r) {
  TrayData d;
  d.id = r.text();
  d.iconPath = r.text();
  for (auto n = r.count(); n > 0; --n) r.bytes();  // raw images: the path is used
  r.boolean();
  r.u32();
  r.enumeration<nativewire::TrayIconPlacement>(2);
  d.tooltip = r.text();
  d.title = r.text();
  for (auto n = r.count(); n > 0; --n) d.items.push_back(readEntry(r, 0));
  return d;
}

}  // namespace

bool showStatusNotifier(const TrayData& data) {
  // A forced value answers without starting the item thread; for example, 0 reports that no host
  // is present.
  if (const int forced = forcedHost.load(); forced >= 0) return forced != 0;
  return notifier().show(data);
}

void hideStatusNotifier() {
  // With a forced host, hide does nothing, since show never reached the bus.
  if (forcedHost.load() >= 0) return;
  notifier().hide();
}

// The sink is copied under the lock and delivery happens outside it, so sending never holds
// state().mutex. Each signal is the kind followed by the item id.
void emitTraySignal(std::int32_t kind, std::uint32_t itemId) {
  SinkPtr sink;
  {
    std::lock_guard lock(state().mutex);
    sink = state().signals;
  }
  if (sink) sink->item(Writer().enumeration(kind).u32(itemId));
}

void failTraySignals(const std::string& message) {
  SinkPtr sink;
  {
    std::lock_guard lock(state().mutex);
    sink = state().signals;
  }
  if (sink) sink->fail(message);
}

void registerTrayOperations(OpTable& t) {
  t.sync(Op::showTray, [](Reader& r) {
    // The raw request is copied before readContent advances r, so content keeps the exact encoding
    // the test hook returns.
    const auto whole = std::string(r.whole());
    const auto data = readContent(r);
    // State is recorded only after a successful show, so a failed show leaves the previous
    // visibility and content.
    if (!showStatusNotifier(data)) return Writer().boolean(false).take();
    std::lock_guard lock(state().mutex);
    state().visible = true;
    state().content = whole;
    return Writer().boolean(true).take();
  });
  t.sync(Op::hideTray, [](Reader&) {
    {
      std::lock_guard lock(state().mutex);
      state().visible = false;
      state().content.clear();
    }
    // Visibility is cleared before the bus work, and the reply is success whatever the bus does.
    hideStatusNotifier();
    return successReply();
  });
  // The host opens the menu itself; the library can only say whether one is there.
  t.sync(Op::openTrayMenu, [](Reader&) {
    std::lock_guard lock(state().mutex);
    return Writer().boolean(state().visible).take();
  });
  t.async(Op::traySignals, [](Reader& r) {
    auto sink = readSink(r);
    SinkPtr old;
    {
      std::lock_guard lock(state().mutex);
      // The new sink takes over under the lock, so signals after this point reach it. The old sink
      // is closed outside the lock.
      old = std::exchange(state().signals, sink);
    }
    if (old) old->close();
    // The sink stays open after this reply, and signals arrive on it until another request
    // replaces it.
    return [] { return successReply(); };
  });
}

}  // namespace nativeapi

using namespace nativeapi;

extern "C" {

// A negative value restores the real bus. 0 forces no host and a positive value forces a present
// one.
void nativeapi_test_set_tray_host(int32_t present) { forcedHost = present; }

void nativeapi_test_tray_signal(int32_t kind, uint32_t itemId) {
  // Kinds outside 0 to 2 are dropped before reaching the sink.
  if (kind < 0 || kind > 2) return;
  emitTraySignal(kind, itemId);
}

NativeApiReply nativeapi_test_tray_content(void) {
  std::lock_guard lock(state().mutex);
  // A hidden tray yields a null, zero-length reply.
  if (!state().visible) return {nullptr, 0};
  const auto& c = state().content;
  // The extra byte keeps the allocation nonzero for empty content. The buffer is not freed here;
  // it passes to the caller with the reply.
  auto* data = static_cast<uint8_t*>(std::malloc(c.size() + 1));
  std::memcpy(data, c.data(), c.size());
  return {data, static_cast<int32_t>(c.size())};
}

}  // extern "C"
