// The tray menu model the shell fills, and its encoding into the native
// items with numeric ids (from 1024, fresh per encode) and a signature text
// that changes exactly when what the tray shows changes.
//
//   EncodedTray e = TrayCodec::encode(spec);
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/native_api/records.h"

namespace zorvik {

enum class TrayIconPosition { leading, trailing };

struct TrayIcon {
  std::string path;  // relative to the engine's assets folder
  bool monochrome = false;
  int size = 16;
  TrayIconPosition position = TrayIconPosition::leading;
};

struct TrayMenuAction {
  std::string label;
  std::optional<std::string> shortcut;
  bool enabled = true;
  std::function<void()> onSelected;
};
struct TrayMenuCheckbox {
  std::string label;
  bool checked = false;
  std::optional<std::string> shortcut;
  bool enabled = true;
  std::function<void()> onSelected;  // may be empty
};
struct TrayMenuSeparator {};
using TrayMenuItem = std::variant<TrayMenuAction, TrayMenuCheckbox, TrayMenuSeparator>;

struct TraySpec {
  TrayIcon icon;
  std::string tooltip;
  std::vector<TrayMenuItem> items;
};

struct EncodedTray {
  std::vector<TrayItem> items;
  std::map<std::uint32_t, TrayMenuItem> itemsById;
  std::string signature;
};

struct TrayCodec {
  static constexpr std::uint32_t kFirstId = 1024;
  static EncodedTray encode(const TraySpec& spec);
};

}  // namespace zorvik
