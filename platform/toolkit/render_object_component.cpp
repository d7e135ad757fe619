/*
 * Builds the elements for components that own a render object, and keeps the render tree in step
 * with the element tree. On mount, a RenderObjectElement asks its component for a render object
 * and finds the nearest RenderObjectElement above it. That ancestor inserts the render object at
 * the element's slot, and any parent-data components in between then configure it. Updates refresh
 * the render object from the new component before children are rebuilt, and unmount tears the
 * children down before detaching. Single-child elements keep one child in a RenderBoxWithChild.
 * Multi-child elements reconcile a vector of children against each new component list by matching
 * heads, tails and keys, and place each render child after the previous sibling's.
 */
#include "platform/toolkit/render_object_component.h"

#include <stdexcept>
#include <unordered_map>

#include "platform/toolkit/build_owner.h"
#include "platform/toolkit/render_box.h"
#include "platform/toolkit/render_proxy_box.h"

namespace ui {

namespace {

// When its ParentDataComponent is replaced, walks down through elements that have no render object
// and re-applies the data to the first render object reached on each branch.
class ParentDataElement final : public ProxyElement {
 public:
  using ProxyElement::ProxyElement;

 protected:
  void updated(const ProxyComponent&) override {
    // Re-apply to the render objects directly below.
    std::function<void(Element&)> apply = [&](Element& e) {
      // Descent stops at the first RenderObjectElement on a branch, because render objects deeper
      // down belong to that one's children.
      if (auto* r = dynamic_cast<RenderObjectElement*>(&e)) {
        // Only render objects already adopted by a parent are touched here; one not yet inserted
        // gets its data from RenderObjectElement::applyParentData during attach.
        if (r->renderObject() && r->renderObject()->parent())
          static_cast<const ParentDataComponent&>(component()).applyParentData(*r->renderObject());
        return;
      }
      e.visitChildren(apply);
    };
    visitChildren(apply);
  }
};

// Box containers accept only RenderBox children, so any other render object raises
// std::logic_error here.
RenderBox* asBox(RenderObject& r) {
  auto* b = dynamic_cast<RenderBox*>(&r);
  if (!b) throw std::logic_error("a box parent got a child that is not a box");
  return b;
}

}  // namespace

std::unique_ptr<Element> ParentDataComponent::createElement() const {
  return std::make_unique<ParentDataElement>(shared_from_this());
}

std::unique_ptr<Element> LeafRenderObjectComponent::createElement() const {
  // A leaf render object never has children, so every child hook does nothing.
  class Leaf final : public RenderObjectElement {
   public:
    using RenderObjectElement::RenderObjectElement;
    void insertRenderObjectChild(RenderObject&, Slot) override {}
    void moveRenderObjectChild(RenderObject&, Slot, Slot) override {}
    void removeRenderObjectChild(RenderObject&, Slot) override {}
  };
  return std::make_unique<Leaf>(shared_from_this());
}

std::unique_ptr<Element> SingleChildRenderObjectComponent::createElement() const {
  return std::make_unique<SingleChildRenderObjectElement>(shared_from_this());
}

std::unique_ptr<Element> MultiChildRenderObjectComponent::createElement() const {
  return std::make_unique<MultiChildRenderObjectElement>(shared_from_this());
}

RenderObjectElement::~RenderObjectElement() = default;

// The order matters: the base mount sets parent and slot first, the render object must exist
// before it can be attached, and children are built only after it is in the tree.
void RenderObjectElement::mount(Element* parent, Slot slot) {
  Element::mount(parent, slot);
  renderObject_ = renderComponent().createRenderObject(*this);
  attachRenderObject(slot);
  Element::performRebuild();
}

void RenderObjectElement::update(ComponentPtr next) {
  // The new component is installed first, so renderComponent() below reads the new configuration.
  Element::update(std::move(next));
  renderComponent().updateRenderObject(*this, *renderObject_);
  Element::performRebuild();
}

void RenderObjectElement::performRebuild() {
  renderComponent().updateRenderObject(*this, *renderObject_);
  Element::performRebuild();
}

// The ancestor is asked to remove the render object only while attached. didUnmountRenderObject
// runs while the render object still exists, and reset() frees it afterwards.
void RenderObjectElement::unmount() {
  // Children go first so the render tree is taken apart bottom up.
  visitChildren([](Element& c) { c.unmount(); });
  if (ancestor_) detachRenderObject();
  Element::unmount();
  if (renderObject_) renderComponent().didUnmountRenderObject(*renderObject_);
  renderObject_.reset();
}

RenderObjectElement* RenderObjectElement::findAncestorRenderObjectElement() const {
  // Walks upward and returns the first element that owns a render object. nullptr means this
  // render object has no render parent and is inserted nowhere.
  for (Element* e = parent(); e; e = e->parent())
    if (auto* r = dynamic_cast<RenderObjectElement*>(e)) return r;
  return nullptr;
}

void RenderObjectElement::applyParentData() {
  // Stops at the nearest render-object ancestor, so only parent-data components between this
  // element and its render parent apply, from nearest to farthest.
  for (Element* e = parent(); e && !dynamic_cast<RenderObjectElement*>(e); e = e->parent())
    if (auto* pd = dynamic_cast<const ParentDataComponent*>(&e->component())) pd->applyParentData(*renderObject_);
}

void RenderObjectElement::attachRenderObject(Slot slot) {
  // Uses the base updateSlot so that no move is requested for a render object that is not inserted
  // yet.
  Element::updateSlot(slot);
  ancestor_ = findAncestorRenderObjectElement();
  if (ancestor_) {
    ancestor_->insertRenderObjectChild(*renderObject_, slot);
    // Parent data is applied only after insertion, so the render object already has the parent
    // whose data it carries.
    applyParentData();
  }
}

void RenderObjectElement::detachRenderObject() {
  if (ancestor_) {
    ancestor_->removeRenderObjectChild(*renderObject_, slot());
    // Clearing ancestor_ stops later updateSlot and unmount calls from reaching the old parent.
    ancestor_ = nullptr;
  }
}

void RenderObjectElement::updateSlot(Slot slot) {
  // The old slot must be read before the base call overwrites it, because the move needs both
  // slots.
  Slot old = this->slot();
  Element::updateSlot(slot);
  if (ancestor_) ancestor_->moveRenderObjectChild(*renderObject_, old, slot);
}

// ------------------------------------------------------------ single child

void SingleChildRenderObjectElement::mount(Element* parent, Slot slot) {
  RenderObjectElement::mount(parent, slot);
  // The child is inflated after this render object is attached, so its own attach finds this
  // element as its render-object ancestor. The single child uses a default Slot.
  child_ = updateChild(nullptr, static_cast<const SingleChildRenderObjectComponent&>(component()).child, Slot{});
}

void SingleChildRenderObjectElement::update(ComponentPtr next) {
  RenderObjectElement::update(std::move(next));
  // child_ takes whatever updateChild returns for the existing child and the new child component.
  child_ = updateChild(std::move(child_), static_cast<const SingleChildRenderObjectComponent&>(component()).child,
                       Slot{});
}

void SingleChildRenderObjectElement::unmount() {
  // The base unmount already unmounts child_ through visitChildren; the element is freed only
  // afterwards.
  RenderObjectElement::unmount();
  child_.reset();
}

void SingleChildRenderObjectElement::insertRenderObjectChild(RenderObject& child, Slot) {
  // Throws std::logic_error unless this render object is a RenderBoxWithChild and the child is a
  // box.
  auto* holder = dynamic_cast<RenderBoxWithChild*>(renderObject());
  if (!holder) throw std::logic_error("a single-child component's render object cannot hold a child");
  holder->setChild(asBox(child));
}

void SingleChildRenderObjectElement::removeRenderObjectChild(RenderObject& child, Slot) {
  auto* holder = dynamic_cast<RenderBoxWithChild*>(renderObject());
  // Clears only when the given object is the current child, so a late remove of a child already
  // replaced does nothing.
  if (holder && holder->child() == &child) holder->setChild(nullptr);
}

std::unique_ptr<Element> SingleChildRenderObjectElement::forgetChild(Element& child) {
  // Gives up ownership only for its own child and leaves child_ empty; any other element yields
  // nullptr.
  if (child_.get() != &child) return nullptr;
  return std::move(child_);
}

// ------------------------------------------------------------- multi child

void MultiChildRenderObjectElement::mount(Element* parent, Slot slot) {
  RenderObjectElement::mount(parent, slot);
  const auto& comps = static_cast<const MultiChildRenderObjectComponent&>(component()).children;
  children_.reserve(comps.size());
  Element* previous = nullptr;
  for (std::size_t i = 0; i < comps.size(); ++i) {
    // Each slot carries the index and the previous sibling element. For three children A, B, C the
    // slots are {0,null}, {1,A}, {2,B}, so each render child is inserted after its sibling's.
    auto child = inflateComponent(comps[i], Slot{int(i), previous});
    previous = child.get();
    children_.push_back(std::move(child));
  }
}

void MultiChildRenderObjectElement::update(ComponentPtr next) {
  RenderObjectElement::update(std::move(next));
  // The base update refreshes this render object before the children are reconciled against the
  // new list.
  updateChildren(static_cast<const MultiChildRenderObjectComponent&>(component()).children);
}

void MultiChildRenderObjectElement::unmount() {
  RenderObjectElement::unmount();
  children_.clear();
}

void MultiChildRenderObjectElement::visitChildren(const std::function<void(Element&)>& visitor) {
  for (auto& c : children_)
    if (c) visitor(*c);
}

std::unique_ptr<Element> MultiChildRenderObjectElement::forgetChild(Element& child) {
  for (auto& c : children_)
    if (c.get() == &child) return std::move(c);  // leaves a hole, skipped on the next update
  // nullptr when the element is not one of these children.
  return nullptr;
}

namespace {
// Hashes and compares through the Key's own hash() and equals(), so equal keys held by different
// component objects find each other.
struct KeyHash {
  std::size_t operator()(const Key* k) const { return k->hash(); }
};
struct KeyEq {
  bool operator()(const Key* a, const Key* b) const { return a->equals(*b); }
};
}  // namespace

// Example with keyed children, assuming canUpdate accepts same-key pairs: old a,b,c,d and new
// a,c,b,d. The head a is updated at slot 0 and the tail d is reserved. b and c enter the map, then
// c and b are claimed by key at slots 1 and 2, and d is updated last at slot 3 after b.
void MultiChildRenderObjectElement::updateChildren(const std::vector<ComponentPtr>& next) {
  // Holes left by children taken elsewhere are dropped first.
  std::vector<std::unique_ptr<Element>> old;
  old.reserve(children_.size());
  for (auto& c : children_)
    if (c) old.push_back(std::move(c));
  children_.clear();

  // One entry per new component; every index is filled by one of the three passes below.
  std::vector<std::unique_ptr<Element>> fresh(next.size());
  int newTop = 0, oldTop = 0;
  // For an empty list a bottom index is -1, so the loops below do not run.
  int newBottom = int(next.size()) - 1, oldBottom = int(old.size()) - 1;
  // The element placed most recently; every slot records it so its render object goes right after
  // that sibling's.
  Element* previous = nullptr;

  // Matching heads update in place.
  while (oldTop <= oldBottom && newTop <= newBottom) {
    if (!Component::canUpdate(old[oldTop]->component(), *next[newTop])) break;
    fresh[newTop] = updateChild(std::move(old[oldTop]), next[newTop], Slot{newTop, previous});
    previous = fresh[newTop].get();
    ++newTop;
    ++oldTop;
  }
  // Matching tails are found now and updated once the middle is done.
  while (oldTop <= oldBottom && newTop <= newBottom) {
    // Tail pairs are only counted here. They are updated last, because their slots need the
    // previous sibling, which is known only after the middle is placed.
    if (!Component::canUpdate(old[oldBottom]->component(), *next[newBottom])) break;
    --oldBottom;
    --newBottom;
  }
  // The middle: keyed old children are kept by key, the others go.
  std::unordered_map<const Key*, std::unique_ptr<Element>, KeyHash, KeyEq> keyed;
  // Without old middle children there is nothing to look up by key.
  bool haveOld = oldTop <= oldBottom;
  for (int i = oldTop; i <= oldBottom; ++i) {
    auto& c = old[i];
    const Key* key = c->component().key.get();
    // Only the first old child with a given key is kept for reuse; later ones with an equal key
    // are deactivated.
    if (key && keyed.find(key) == keyed.end())
      keyed.emplace(key, std::move(c));
    else
      deactivateChild(std::move(c));  // unkeyed, or a duplicate key among siblings
  }
  for (; newTop <= newBottom; ++newTop) {
    std::unique_ptr<Element> match;
    // A key match that canUpdate rejects stays in the map, is deactivated at the end, and a new
    // element is created through updateChild with a null old child.
    if (haveOld && next[newTop]->key) {
      auto it = keyed.find(next[newTop]->key.get());
      if (it != keyed.end() && Component::canUpdate(it->second->component(), *next[newTop])) {
        match = std::move(it->second);
        keyed.erase(it);
      }
    }
    fresh[newTop] = updateChild(std::move(match), next[newTop], Slot{newTop, previous});
    previous = fresh[newTop].get();
  }
  // The tails.
  int oi = oldBottom + 1;
  for (int ni = newBottom + 1; ni < int(next.size()); ++ni, ++oi) {
    fresh[ni] = updateChild(std::move(old[oi]), next[ni], Slot{ni, previous});
    previous = fresh[ni].get();
  }
  // Keyed old children that no new component claimed are deactivated; claimed entries were already
  // erased.
  for (auto& [k, c] : keyed)
    if (c) deactivateChild(std::move(c));
  // The new vector has no holes.
  children_ = std::move(fresh);
}

void MultiChildRenderObjectElement::insertRenderObjectChild(RenderObject& child, Slot slot) {
  auto* container = dynamic_cast<RenderBoxContainer*>(renderObject());
  if (!container) throw std::logic_error("a multi-child component's render object cannot hold children");
  // The predecessor is the previous sibling's render object as a box; with no previous sibling,
  // nullptr is passed.
  RenderBox* after = slot.previous ? dynamic_cast<RenderBox*>(slot.previous->renderObject()) : nullptr;
  container->insert(*asBox(child), after);
}

void MultiChildRenderObjectElement::moveRenderObjectChild(RenderObject& child, Slot, Slot newSlot) {
  auto* container = dynamic_cast<RenderBoxContainer*>(renderObject());
  // Unlike insert, a render object that is not a container is ignored here rather than raising an
  // error.
  if (!container) return;
  // Only the new slot matters: the child moves to just after its new previous sibling's render
  // object.
  RenderBox* after = newSlot.previous ? dynamic_cast<RenderBox*>(newSlot.previous->renderObject()) : nullptr;
  container->move(*asBox(child), after);
}

void MultiChildRenderObjectElement::removeRenderObjectChild(RenderObject& child, Slot) {
  // Removal is skipped when this render object is not a RenderBoxContainer.
  if (auto* container = dynamic_cast<RenderBoxContainer*>(renderObject())) container->remove(*asBox(child));
}

}  // namespace ui
