// The root of the render tree: fills the view's logical size, owns the root
// layer and turns it into a scene each frame.
#pragma once

#include <memory>

#include "platform/engine/scene.h"
#include "platform/toolkit/render_proxy_box.h"

namespace ui {

struct ViewConfiguration {
  Size logicalSize;
  double devicePixelRatio = 1;
  bool operator==(const ViewConfiguration&) const = default;
};

class RenderView : public RenderBoxWithChild {
 public:
  explicit RenderView(ViewConfiguration configuration = {}) : configuration_(configuration) {}
  const ViewConfiguration& configuration() const { return configuration_; }
  void setConfiguration(const ViewConfiguration& c);
  bool isRepaintBoundary() const override { return true; }
  void layoutWithoutResize() override;
  bool hitTest(BoxHitTestResult& result, Offset position) override;
  std::unique_ptr<engine::Scene> compositeFrame();
  std::string typeName() const override { return "RenderView"; }

 protected:
  void performLayout() override;
  void paint(PaintingContext& context, Offset offset) override;

 private:
  ViewConfiguration configuration_;
};

}  // namespace ui
