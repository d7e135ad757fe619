/*
 * Lets a LayoutBuilder build its child during layout. On mount the element gives the render box a
 * callback that runs the builder with the box's constraints. Update and performRebuild mark the
 * box rather than building, so the build waits for the box's next layout. The box calls back when
 * it is marked or when its constraints differ from those of the last build, then sizes itself from
 * the child.
 */
#include "platform/toolkit/layout_builder.h"

#include "platform/runtime/loop.h"
#include "platform/toolkit/build_owner.h"

namespace ui {

namespace {

class LayoutBuilderElement final : public SingleChildRenderObjectElement {
 public:
  using SingleChildRenderObjectElement::SingleChildRenderObjectElement;

  void mount(Element* parent, Slot slot) override {
    RenderObjectElement::mount(parent, slot);
    box().callback = [this](const BoxConstraints& c) { rebuildWithConstraints(c); };
  }
  void update(ComponentPtr next) override {
    RenderObjectElement::update(std::move(next));
    box().markNeedsBuild();
  }
  // Cleared first because the callback captures this element and the box may outlive it.
  void unmount() override {
    box().callback = nullptr;
    SingleChildRenderObjectElement::unmount();
  }

 protected:
  void performRebuild() override {
    // The build happens during layout.
    box().markNeedsBuild();
    RenderObjectElement::performRebuild();
  }

 private:
  RenderLayoutBuilder& box() { return static_cast<RenderLayoutBuilder&>(*renderObject()); }
  void rebuildWithConstraints(const BoxConstraints& c) {
    auto build = [&] {
      ComponentPtr built;
      try {
        built = static_cast<const LayoutBuilder&>(component()).builder(*this, c);
      } catch (...) {
        if (auto* loop = rt::Loop::currentOrNull()) loop->reportUncaught(std::current_exception());
      }
      child_ = updateChild(std::move(child_), built, Slot{});
    };
    if (owner())
      owner()->buildScope(this, build);
    else
      build();
  }
};

}  // namespace

std::unique_ptr<Element> LayoutBuilder::createElement() const {
  return std::make_unique<LayoutBuilderElement>(shared_from_this());
}

std::unique_ptr<RenderObject> LayoutBuilder::createRenderObject(BuildContext&) const {
  return std::make_unique<RenderLayoutBuilder>();
}

void RenderLayoutBuilder::performLayout() {
  // Two layouts with equal constraints and no markNeedsBuild between them run the builder only
  // once.
  if (callback && (needsBuild_ || !built_ || !(*built_ == constraints()))) {
    needsBuild_ = false;
    built_ = constraints();
    invokeLayoutCallback([&] { callback(constraints()); });
  }
  if (child()) {
    child()->layout(constraints(), true);
    setSize(constraints().constrain(child()->size()));
  } else {
    setSize(constraints().biggest());
  }
}

}  // namespace ui
