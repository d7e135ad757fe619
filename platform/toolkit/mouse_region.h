// Mouse regions: boxes that report the pointer entering, hovering and
// leaving, and name the cursor shown over them. The binding's mouse tracker
// finds them on the hit-test path of each mouse event.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/engine/events.h"
#include "platform/toolkit/render_proxy_box.h"

namespace ui {

// A cursor by kind name ("basic", "click", "text", ...); "defer" lets the
// next region below decide.
struct MouseCursor {
  std::string kind = "defer";
  bool operator==(const MouseCursor&) const = default;
};

struct SystemMouseCursors {
  static MouseCursor none() { return {"none"}; }
  static MouseCursor basic() { return {"basic"}; }
  static MouseCursor click() { return {"click"}; }
  static MouseCursor text() { return {"text"}; }
  static MouseCursor forbidden() { return {"forbidden"}; }
  static MouseCursor grab() { return {"grab"}; }
  static MouseCursor grabbing() { return {"grabbing"}; }
  static MouseCursor move() { return {"move"}; }
  static MouseCursor precise() { return {"precise"}; }
  static MouseCursor resizeLeftRight() { return {"resizeLeftRight"}; }
  static MouseCursor resizeUpDown() { return {"resizeUpDown"}; }
  static MouseCursor defer() { return {"defer"}; }
};

using PointerCallback = std::function<void(const engine::PointerEvent&)>;

class RenderMouseRegion : public RenderProxyBoxWithHitTestBehavior {
 public:
  RenderMouseRegion() : RenderProxyBoxWithHitTestBehavior(HitTestBehavior::opaque) {}
  MouseCursor cursor;
  PointerCallback onEnter, onHover, onExit;
  // Lets the tracker tell a live region from a destroyed one.
  std::weak_ptr<bool> liveness() const { return alive_; }
  std::string typeName() const override { return "RenderMouseRegion"; }

 private:
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace ui
