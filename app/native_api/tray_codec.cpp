/*
 * Turns a TraySpec into the native item list and a signature text. Each top-level entry gets the
 * next id from kFirstId, and itemsById maps that id back to the original entry, callbacks
 * included. The signature is a compact JSON array of the icon fields, the tooltip and the
 * described items. Callbacks never enter the signature, so two specs differing only in callbacks
 * encode to the same text.
 */
#include "app/native_api/tray_codec.h"

#include <nlohmann/json.hpp>

namespace zorvik {
namespace {

const char* kindName(TrayItemKind k) {
  switch (k) {
    case TrayItemKind::action: return "action";
    case TrayItemKind::checkbox: return "checkbox";
    case TrayItemKind::separator: return "separator";
  }
  // Reached only for a value outside the three named kinds; it is encoded as an action.
  return "action";
}

// Recurses through children, so nested items are part of the signature too.
nlohmann::json describe(const std::vector<TrayItem>& items) {
  auto out = nlohmann::json::array();
  for (const auto& i : items) {
    out.push_back({i.id, kindName(i.kind), i.label, i.shortcut ? nlohmann::json(*i.shortcut) : nlohmann::json(nullptr),
                   i.enabled, i.checked, describe(i.children)});
  }
  return out;
}

// An empty shortcut counts as none, so "" and nullopt give the same item and the same signature.
std::optional<std::string> shortcutOf(const std::optional<std::string>& s) {
  if (!s || s->empty()) return std::nullopt;
  return s;
}

}  // namespace

EncodedTray TrayCodec::encode(const TraySpec& spec) {
  EncodedTray out;
  std::uint32_t next = kFirstId;
  for (const auto& entry : spec.items) {
    // Separators also use up an id: action, separator, checkbox get 1024, 1025, 1026.
    const auto id = next++;
    out.itemsById.emplace(id, entry);
    TrayItem item;
    item.id = id;
    if (const auto* a = std::get_if<TrayMenuAction>(&entry)) {
      item.kind = TrayItemKind::action;
      item.label = a->label;
      item.shortcut = shortcutOf(a->shortcut);
    } else if (const auto* c = std::get_if<TrayMenuCheckbox>(&entry)) {
      item.kind = TrayItemKind::checkbox;
      item.label = c->label;
      item.shortcut = shortcutOf(c->shortcut);
      item.checked = c->checked;
    } else {
      item.kind = TrayItemKind::separator;
    }
    out.items.push_back(std::move(item));
  }
  const char* position = spec.icon.position == TrayIconPosition::leading ? "leading" : "trailing";
  out.signature = nlohmann::json::array({spec.icon.path, spec.icon.monochrome, spec.icon.size, position,
                                         spec.tooltip, describe(out.items)})
                      .dump();
  return out;
}

}  // namespace zorvik
