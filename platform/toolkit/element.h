// Elements are the live tree: each holds its current component, its place
// (slot) among its siblings, and owns its children. Build contexts are
// elements. Inherited scopes are found through a per-element table, so a
// look-up costs one hash probe. UI thread only.
//
//   const Theme* t = context.dependOnInheritedComponentOfExactType<Theme>();
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <typeindex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/toolkit/component.h"
#include "platform/toolkit/geometry.h"

namespace ui {

class BuildOwner;
class InheritedElement;
class InheritedComponent;
class RenderObject;
class RenderObjectElement;
struct Notification;

using Aspect = long;

// Where a child sits in its parent: its index and the sibling before it.
struct Slot {
  int index = 0;
  Element* previous = nullptr;
  bool operator==(const Slot&) const = default;
};

class Element {
 public:
  explicit Element(ComponentPtr component);
  virtual ~Element();
  Element(const Element&) = delete;
  Element& operator=(const Element&) = delete;

  const Component& component() const { return *component_; }
  const ComponentPtr& componentPtr() const { return component_; }
  Element* parent() const { return parent_; }
  int depth() const { return depth_; }
  BuildOwner* owner() const { return owner_; }
  const Slot& slot() const { return slot_; }
  bool mounted() const { return lifecycle_ == Lifecycle::active || lifecycle_ == Lifecycle::inactive; }
  bool active() const { return lifecycle_ == Lifecycle::active; }
  bool dirty() const { return dirty_; }

  virtual void mount(Element* parent, Slot slot);
  virtual void update(ComponentPtr next);
  virtual void unmount();
  virtual void activate();
  virtual void deactivate();
  virtual void visitChildren(const std::function<void(Element&)>& visitor) {}

  void markNeedsBuild();
  void rebuild(bool force = false);
  virtual void didChangeDependencies();

  // The first render object at or below this element.
  virtual RenderObject* renderObject() const;
  RenderObject* findRenderObject() const { return renderObject(); }
  // The size of the render box at or below; zero when there is none.
  Size size() const;

  // Inherited scopes.
  template <typename T>
  const T* dependOnInheritedComponentOfExactType(std::optional<Aspect> aspect = std::nullopt) {
    InheritedElement* e = inheritedElementFor(typeid(T));
    if (!e) return nullptr;
    return static_cast<const T*>(dependOnInheritedElement(*e, aspect));
  }
  // Looks a scope up without depending on it.
  template <typename T>
  const T* getInheritedComponentOfExactType() const {
    InheritedElement* e = inheritedElementFor(typeid(T));
    return e ? static_cast<const T*>(inheritedComponentOf(*e)) : nullptr;
  }
  InheritedElement* getElementForInheritedComponentOfExactType(std::type_index type) const {
    return inheritedElementFor(type);
  }
  const InheritedComponent* dependOnInheritedElement(InheritedElement& ancestor, std::optional<Aspect> aspect);

  // Ancestors.
  void visitAncestorElements(const std::function<bool(Element&)>& visitor) const;
  template <typename T>
  T* findAncestorStateOfType() const;
  template <typename T>
  const T* findAncestorComponentOfExactType() const {
    const T* found = nullptr;
    visitAncestorElements([&](Element& e) {
      if (typeid(e.component()) == typeid(T)) {
        found = static_cast<const T*>(&e.component());
        return false;
      }
      return true;
    });
    return found;
  }
  template <typename T>
  T* findAncestorRenderObjectOfType() const;

  // Sends a notification to the listeners above this element.
  void dispatchNotification(const Notification& notification) const;

  std::string toStringDeep(int indent = 0);

  // Tree internals, used between elements.
  // Releases a child taken by a global key elsewhere; null if not ours.
  virtual std::unique_ptr<Element> forgetChild(Element& child) { return nullptr; }
  virtual void updateSlot(Slot slot) { slot_ = slot; }
  virtual void attachRenderObject(Slot slot);
  virtual void detachRenderObject();

 protected:
  virtual void performRebuild() { dirty_ = false; }
  // Child management, shared by every element kind.
  std::unique_ptr<Element> updateChild(std::unique_ptr<Element> child, ComponentPtr next, Slot slot);
  std::unique_ptr<Element> inflateComponent(ComponentPtr component, Slot slot);
  void deactivateChild(std::unique_ptr<Element> child);
  void updateSlotForChild(Element& child, Slot slot);
  virtual void updateInheritance();
  // For the root element, which has no parent to take the owner from.
  void assignOwner(BuildOwner& owner) { owner_ = &owner; }
  using InheritedTable = std::unordered_map<std::type_index, InheritedElement*>;
  std::shared_ptr<const InheritedTable> inherited_;

 private:
  friend class BuildOwner;
  friend class InheritedElement;
  enum class Lifecycle { initial, active, inactive, defunct };
  InheritedElement* inheritedElementFor(std::type_index type) const;
  static const InheritedComponent* inheritedComponentOf(const InheritedElement& e);
  void activateWithParent(Element* parent, Slot slot);
  void updateDepth(int parentDepth);

  ComponentPtr component_;
  Element* parent_ = nullptr;
  BuildOwner* owner_ = nullptr;
  Slot slot_;
  int depth_ = 0;
  Lifecycle lifecycle_ = Lifecycle::initial;
  bool dirty_ = true;
  bool inDirtyList_ = false;
  std::unordered_set<InheritedElement*> dependencies_;
};

class ComponentElement : public Element {
 public:
  using Element::Element;
  void mount(Element* parent, Slot slot) override;
  void visitChildren(const std::function<void(Element&)>& visitor) override {
    if (child_) visitor(*child_);
  }
  void unmount() override;
  RenderObject* renderObject() const override { return child_ ? child_->renderObject() : nullptr; }
  Element* child() const { return child_.get(); }

 protected:
  virtual ComponentPtr build() = 0;
  void performRebuild() override;
  std::unique_ptr<Element> forgetChild(Element& child) override;
  void updateSlot(Slot slot) override;

 private:
  std::unique_ptr<Element> child_;
};

class StatelessElement final : public ComponentElement {
 public:
  using ComponentElement::ComponentElement;
  void update(ComponentPtr next) override;

 protected:
  ComponentPtr build() override;
};

class StatefulElement final : public ComponentElement {
 public:
  explicit StatefulElement(ComponentPtr component);
  ~StatefulElement() override;
  State& state() const { return *state_; }
  void mount(Element* parent, Slot slot) override;
  void update(ComponentPtr next) override;
  void activate() override;
  void deactivate() override;
  void unmount() override;
  void didChangeDependencies() override;

 protected:
  ComponentPtr build() override;
  void performRebuild() override;

 private:
  std::unique_ptr<State> state_;
  bool didChangeDependencies_ = false;
};

// A component with one child that it does not build: scopes, parent data.
class ProxyComponent : public Component {
 public:
  explicit ProxyComponent(ComponentPtr child, KeyPtr key = nullptr) : Component(std::move(key)), child(std::move(child)) {}
  ComponentPtr child;
};

class ProxyElement : public ComponentElement {
 public:
  using ComponentElement::ComponentElement;
  void update(ComponentPtr next) override;

 protected:
  ComponentPtr build() override { return static_cast<const ProxyComponent&>(component()).child; }
  // Called with the old component after an update.
  virtual void updated(const ProxyComponent& oldComponent) {}
};

template <typename T>
T* Element::findAncestorStateOfType() const {
  T* found = nullptr;
  visitAncestorElements([&](Element& e) {
    if (auto* s = dynamic_cast<StatefulElement*>(&e))
      if (auto* t = dynamic_cast<T*>(&s->state())) {
        found = t;
        return false;
      }
    return true;
  });
  return found;
}

}  // namespace ui
