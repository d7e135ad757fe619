// Builds its child during layout, from the constraints it is given, so the
// subtree can depend on the space available.
//
//   make<LayoutBuilder>([](BuildContext&, const BoxConstraints& c) { return c.maxWidth > 600 ? wide : narrow; });
#pragma once

#include <functional>

#include "platform/toolkit/render_object_component.h"
#include "platform/toolkit/render_proxy_box.h"

namespace ui {

class LayoutBuilder final : public RenderObjectComponent {
 public:
  using Builder = std::function<ComponentPtr(BuildContext&, const BoxConstraints&)>;
  explicit LayoutBuilder(Builder builder, KeyPtr key = nullptr)
      : RenderObjectComponent(std::move(key)), builder(std::move(builder)) {}
  Builder builder;
  std::unique_ptr<Element> createElement() const override;
  std::unique_ptr<RenderObject> createRenderObject(BuildContext& context) const override;
};

// The render side: calls back into its element when laid out with new
// constraints or after its element was marked for rebuild.
class RenderLayoutBuilder final : public RenderBoxWithChild {
 public:
  std::function<void(const BoxConstraints&)> callback;
  void markNeedsBuild() {
    needsBuild_ = true;
    markNeedsLayout();
  }
  std::string typeName() const override { return "RenderLayoutBuilder"; }

 protected:
  void performLayout() override;
  bool hitTestChildren(BoxHitTestResult& result, Offset position) override {
    return child() && child()->hitTest(result, position);
  }
  void paint(PaintingContext& context, Offset offset) override {
    if (child()) context.paintChild(*child(), offset);
  }
  std::optional<double> computeDistanceToActualBaseline(TextBaseline b) override {
    return child() ? child()->getDistanceToActualBaseline(b) : std::nullopt;
  }

 private:
  bool needsBuild_ = true;
  std::optional<BoxConstraints> built_;
};

}  // namespace ui
