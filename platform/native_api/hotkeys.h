// System-wide hot keys through X11 key grabs on the root window, watched on
// a thread of their own. Keys are USB HID usage codes (page 7 in the upper
// half). Under Wayland grabs are refused with a clear message per key.
// Thread-safe.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/native_api/internal/dispatch.h"
#include "platform/native_api/wire_enums.h"

namespace nativeapi {

struct HotKeySpec {
  std::uint32_t id;
  std::uint32_t key;
  std::vector<nativewire::HotKeyModifier> modifiers;
};

struct HotKeyFailure {
  std::uint32_t id;
  std::string message;
};

// Replaces every registered combination; returns those that failed.
std::vector<HotKeyFailure> setHotKeys(const std::vector<HotKeySpec>& specs);
// The X keysym of a HID usage code, 0 when it has none.
unsigned long keysymForUsage(std::uint32_t usage);
// Presses go to this sink from now on (the previous one is closed).
void subscribeHotKeys(SinkPtr sink);
void stopHotKeys();

}  // namespace nativeapi
