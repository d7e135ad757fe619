/*
 * Reads and writes one hot-key binding through the strict section readers. fromJson requires
 * "action", takes an optional integer "key" and a list of modifier names. toJson always writes all
 * three keys, with null for a missing key and an empty list for no modifiers.
 */
#include "app/models/hot_key.h"

#include "app/models/internal/section_read.h"

namespace zorvik {

using namespace section;

HotKeyAction HotKeyAction::fromJson(const Json& json) {
  HotKeyAction h;
  // present treats null like a missing key, so an explicit null "action" also throws here instead
  // of taking the fallback passed to readName below.
  if (!present(json, "action")) throw FormatError("A hot key needs an \"action\"");
  h.action = readName(json, "action", HotAction::start);
  h.key = readOptionalInt(json, "key");
  if (const Json* modifiers = present(json, "modifiers")) {
    if (!modifiers->is_array()) fail("modifiers", "a list", *modifiers);
    std::vector<KeyboardModifier> items;
    for (const auto& item : *modifiers) {
      // Without this check a null item would reach readName, which treats null as absent and would
      // silently turn it into the alt fallback.
      if (item.is_null()) fail("modifiers", "a name", item);
      // Each item goes into a one-key map so readName can check it by name and report "modifiers"
      // in its error; a non-text or unknown name throws FormatError.
      Json holder = Json::object();
      holder["modifiers"] = item;
      items.push_back(readName(holder, "modifiers", KeyboardModifier::alt));
    }
    h.modifiers = Set<KeyboardModifier>(std::move(items));
  }
  return h;
}

Json HotKeyAction::toJson() const {
  Json out = Json::object();
  out["action"] = enumName(action);
  out["key"] = optionalJson(key);
  Json names = Json::array();
  for (auto modifier : modifiers) names.push_back(std::string(enumName(modifier)));
  out["modifiers"] = std::move(names);
  return out;
}

// A function-local static, so every caller shares one empty list that lives for the whole program.
const List<HotKeyAction>& defaultHotKeyActions() {
  static const List<HotKeyAction> none;
  return none;
}

}  // namespace zorvik
