// One global hot-key binding: an action, a key code and modifier keys.
// Immutable value stored in the settings document's "hotKeyActions".
//
//   auto binding = HotKeyAction::fromJson(Json::parse(R"({"action": "exit"})"));
//   binding.key == std::nullopt   // the shell registers it only with a key
#pragma once

#include <cstdint>
#include <optional>

#include "app/common/record.h"
#include "app/enum/enum.h"

namespace zorvik {

struct HotKeyAction {
  HotAction action = HotAction::start;
  std::optional<std::int64_t> key;
  Set<KeyboardModifier> modifiers;

  ZORVIK_RECORD(HotKeyAction, action, key, modifiers)

  // "action" is required; unknown names throw FormatError.
  static HotKeyAction fromJson(const Json& json);
  Json toJson() const;
};

// No binding exists until one is stored.
const List<HotKeyAction>& defaultHotKeyActions();

}  // namespace zorvik
