// The tray icon and menu as a Status Notifier item on the session bus, with
// its menu exported over the dbusmenu interface. Served by a thread of its
// own with a private bus connection; shown only where a Status Notifier
// host (watcher) runs. Thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace nativeapi {

struct TrayMenuEntry {
  std::uint32_t id = 0;
  std::int32_t kind = 0;  // TrayItemKind
  std::string label;
  std::optional<std::string> shortcut;
  bool enabled = true;
  bool checked = false;
  std::vector<TrayMenuEntry> children;
};

struct TrayData {
  std::string id;
  std::string iconPath;
  std::string tooltip;
  std::string title;
  std::vector<TrayMenuEntry> items;
};

// Publishes (or updates) the item; false when there is no bus or no host.
bool showStatusNotifier(const TrayData& data);
void hideStatusNotifier();

// Sends a tray signal to the client's stream (kind, item id).
void emitTraySignal(std::int32_t kind, std::uint32_t itemId);

}  // namespace nativeapi
