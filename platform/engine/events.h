// Input events as the desktop embedding hands them to the toolkit, in
// logical pixels with time stamps from the event source.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "platform/engine/geometry.h"

namespace engine {

enum class PointerChange { add, remove, hover, down, move, up, cancel, scroll };
enum class PointerDeviceKind { mouse, touch, stylus, trackpad };

inline constexpr int kPrimaryButton = 1;
inline constexpr int kSecondaryButton = 2;
inline constexpr int kMiddleButton = 4;

struct PointerEvent {
  PointerChange change = PointerChange::hover;
  PointerDeviceKind kind = PointerDeviceKind::mouse;
  int pointer = 0;  // stays the same from down to up
  int buttons = 0;
  Offset position;
  Offset scrollDelta;  // for scroll, in logical pixels
  std::chrono::microseconds timeStamp{0};
};

enum class KeyEventType { down, up, repeat };

struct KeyModifiers {
  bool shift = false, control = false, alt = false, meta = false;
  bool operator==(const KeyModifiers&) const = default;
};

struct KeyEvent {
  KeyEventType type = KeyEventType::down;
  std::uint32_t logicalKey = 0;   // the key's meaning under the current layout
  std::uint32_t physicalKey = 0;  // the key's position (scan code)
  std::string character;          // UTF-8 text the key produces, if any
  KeyModifiers modifiers;
  std::chrono::microseconds timeStamp{0};
};

}  // namespace engine
