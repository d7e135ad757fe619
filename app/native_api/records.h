// The records and enumerations that travel through the native bridge, as
// immutable values with value equality. Enumerations travel by their position
// in the order pinned in platform/native_api/wire_enums.h.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/native_api/wire_enums.h"

namespace zorvik {

using IpcEventKind = nativewire::IpcEventKind;
using WindowSignal = nativewire::WindowSignal;
using WindowEffect = nativewire::WindowEffect;
using WindowBrightness = nativewire::WindowBrightness;
using TitleBarStyle = nativewire::TitleBarStyle;
using TrayItemKind = nativewire::TrayItemKind;
using TrayIconPlacement = nativewire::TrayIconPlacement;
using TraySignalKind = nativewire::TraySignalKind;
using HotKeyModifier = nativewire::HotKeyModifier;
using WifiSsidPermission = nativewire::WifiSsidPermission;

std::string toString(IpcEventKind kind);

// One event of the pipe server. Equality compares the payload by identity,
// as the frames are not meant to be compared byte by byte.
struct IpcEvent {
  // Equality compares payload by pointer identity: copies of one event are equal, but two events
  // holding equal bytes in separate strings are not.
  IpcEventKind kind = IpcEventKind::connected;
  std::optional<std::uint32_t> pid;
  // Each default-constructed event allocates its own empty string, so two default events still
  // differ in payload.
  std::shared_ptr<const std::string> payload = std::make_shared<const std::string>();
  std::optional<std::string> error;
  bool operator==(const IpcEvent& o) const {
    return kind == o.kind && pid == o.pid && error == o.error && payload == o.payload;
  }
};

struct NativeFoldRange {
  std::int32_t startLine = 0;
  std::int32_t endLine = 0;
  bool operator==(const NativeFoldRange&) const = default;
};

struct GuideBlock {
  std::int32_t startLine = 0;
  std::int32_t endLine = 0;
  std::int32_t indentLevel = 0;
  std::int32_t leadingColumns = 0;
  bool operator==(const GuideBlock&) const = default;
};

struct WindowBounds {
  double x = 0, y = 0, width = 0, height = 0;
  bool operator==(const WindowBounds&) const = default;
};
struct WindowPoint {
  double x = 0, y = 0;
  bool operator==(const WindowPoint&) const = default;
};
struct WindowDisplay {
  WindowBounds bounds;
  // The work area reuses WindowBounds, so it carries the same four coordinates as the display's
  // full bounds.
  WindowBounds workArea;
  double scaleFactor = 1;
  bool isPrimary = false;
  bool operator==(const WindowDisplay&) const = default;
};

struct TrayImage {
  std::string path;
  std::vector<std::string> rawImages;
  bool monochrome = false;
  std::uint32_t size = 16;
  TrayIconPlacement placement = TrayIconPlacement::leading;
  bool operator==(const TrayImage&) const = default;
};
struct TrayItem {
  std::uint32_t id = 0;
  TrayItemKind kind = TrayItemKind::action;
  std::string label;
  std::optional<std::string> shortcut;
  bool enabled = true;
  bool checked = false;
  // A vector of the enclosing type is allowed here because std::vector accepts an incomplete
  // element type, so items can nest to any depth; equality compares the children recursively.
  std::vector<TrayItem> children;
  bool operator==(const TrayItem&) const = default;
};
struct TrayContent {
  std::string id;
  TrayImage image;
  std::string tooltip;
  std::string title;
  std::vector<TrayItem> items;
  bool operator==(const TrayContent&) const = default;
};
struct TraySignal {
  TraySignalKind kind = TraySignalKind::iconActivated;
  std::uint32_t itemId = 0;
  bool operator==(const TraySignal&) const = default;
};

struct HotKeySpec {
  std::uint32_t id = 0;
  std::uint32_t key = 0;
  std::vector<HotKeyModifier> modifiers;
  bool operator==(const HotKeySpec&) const = default;
};
struct HotKeyFailure {
  std::uint32_t id = 0;
  std::string message;
  bool operator==(const HotKeyFailure&) const = default;
};

struct NetworkState {
  bool wifi = false;
  bool vpn = false;
  bool operator==(const NetworkState&) const = default;
};

}  // namespace zorvik

template <>
struct std::hash<zorvik::NativeFoldRange> {
  std::size_t operator()(const zorvik::NativeFoldRange& r) const noexcept {
    // XOR is symmetric, so (1, 2) and (2, 1) hash alike, and any range with startLine equal to
    // endLine hashes to 0; equal ranges still always hash equal, which is all unordered containers
    // need.
    return std::hash<std::int32_t>()(r.startLine) ^ std::hash<std::int32_t>()(r.endLine);
  }
};
template <>
struct std::hash<zorvik::GuideBlock> {
  std::size_t operator()(const zorvik::GuideBlock& b) const noexcept {
    std::hash<std::int32_t> h;
    // The same XOR scheme over four fields: any two fields holding equal values cancel out, so (3,
    // 3, 0, 0) and (5, 5, 0, 0) collide.
    return h(b.startLine) ^ h(b.endLine) ^ h(b.indentLevel) ^ h(b.leadingColumns);
  }
};
