// Components that own a render object: leaves, single-child and
// multi-child. Their elements create the render object on mount, update it
// from each new component, and insert it into the nearest ancestor render
// object at their slot. Parent-data components (flex factors, stack
// positions) configure the render object of the child below them.
#pragma once

#include <memory>
#include <vector>

#include "platform/toolkit/element.h"
#include "platform/toolkit/render_object.h"

namespace ui {

class RenderObjectComponent : public Component {
 public:
  using Component::Component;
  virtual std::unique_ptr<RenderObject> createRenderObject(BuildContext& context) const = 0;
  virtual void updateRenderObject(BuildContext& context, RenderObject& renderObject) const {}
  virtual void didUnmountRenderObject(RenderObject& renderObject) const {}
};

class RenderObjectElement : public Element {
 public:
  using Element::Element;
  ~RenderObjectElement() override;
  void mount(Element* parent, Slot slot) override;
  void update(ComponentPtr next) override;
  void unmount() override;
  RenderObject* renderObject() const override { return renderObject_.get(); }

  virtual void insertRenderObjectChild(RenderObject& child, Slot slot) = 0;
  virtual void moveRenderObjectChild(RenderObject& child, Slot oldSlot, Slot newSlot) = 0;
  virtual void removeRenderObjectChild(RenderObject& child, Slot slot) = 0;

 protected:
  const RenderObjectComponent& renderComponent() const {
    return static_cast<const RenderObjectComponent&>(component());
  }
  void performRebuild() override;
  void attachRenderObject(Slot slot) override;
  void detachRenderObject() override;
  void updateSlot(Slot slot) override;

 private:
  RenderObjectElement* findAncestorRenderObjectElement() const;
  void applyParentData();
  std::unique_ptr<RenderObject> renderObject_;
  RenderObjectElement* ancestor_ = nullptr;
};

class LeafRenderObjectComponent : public RenderObjectComponent {
 public:
  using RenderObjectComponent::RenderObjectComponent;
  std::unique_ptr<Element> createElement() const override;
};

// The render object must hold one child box (RenderBoxWithChild).
class SingleChildRenderObjectComponent : public RenderObjectComponent {
 public:
  explicit SingleChildRenderObjectComponent(ComponentPtr child = nullptr, KeyPtr key = nullptr)
      : RenderObjectComponent(std::move(key)), child(std::move(child)) {}
  std::unique_ptr<Element> createElement() const override;
  ComponentPtr child;
};

// The render object must keep a child list (RenderBoxContainer).
class MultiChildRenderObjectComponent : public RenderObjectComponent {
 public:
  explicit MultiChildRenderObjectComponent(std::vector<ComponentPtr> children = {}, KeyPtr key = nullptr)
      : RenderObjectComponent(std::move(key)), children(std::move(children)) {}
  std::unique_ptr<Element> createElement() const override;
  std::vector<ComponentPtr> children;
};

class SingleChildRenderObjectElement : public RenderObjectElement {
 public:
  using RenderObjectElement::RenderObjectElement;
  void mount(Element* parent, Slot slot) override;
  void update(ComponentPtr next) override;
  void unmount() override;
  void visitChildren(const std::function<void(Element&)>& visitor) override {
    if (child_) visitor(*child_);
  }
  void insertRenderObjectChild(RenderObject& child, Slot slot) override;
  void moveRenderObjectChild(RenderObject&, Slot, Slot) override {}
  void removeRenderObjectChild(RenderObject& child, Slot slot) override;

 protected:
  std::unique_ptr<Element> forgetChild(Element& child) override;
  std::unique_ptr<Element> child_;
};

class MultiChildRenderObjectElement : public RenderObjectElement {
 public:
  using RenderObjectElement::RenderObjectElement;
  void mount(Element* parent, Slot slot) override;
  void update(ComponentPtr next) override;
  void unmount() override;
  void visitChildren(const std::function<void(Element&)>& visitor) override;
  void insertRenderObjectChild(RenderObject& child, Slot slot) override;
  void moveRenderObjectChild(RenderObject& child, Slot oldSlot, Slot newSlot) override;
  void removeRenderObjectChild(RenderObject& child, Slot slot) override;

 protected:
  std::unique_ptr<Element> forgetChild(Element& child) override;

 private:
  // Updates the children in place, keeping keyed ones with their component.
  void updateChildren(const std::vector<ComponentPtr>& next);
  std::vector<std::unique_ptr<Element>> children_;
};

// Sets data on the render object of the child below, for the render
// object above (Expanded, Positioned).
class ParentDataComponent : public ProxyComponent {
 public:
  using ProxyComponent::ProxyComponent;
  std::unique_ptr<Element> createElement() const override;
  virtual void applyParentData(RenderObject& renderObject) const = 0;
};

template <typename T>
T* Element::findAncestorRenderObjectOfType() const {
  T* found = nullptr;
  visitAncestorElements([&](Element& e) {
    if (auto* r = dynamic_cast<RenderObjectElement*>(&e))
      if (auto* t = dynamic_cast<T*>(r->renderObject())) {
        found = t;
        return false;
      }
    return true;
  });
  return found;
}

}  // namespace ui
