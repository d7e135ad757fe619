/*
 * Implements the element tree that turns components into a live hierarchy, along with State and
 * BuildOwner. Elements mount under a parent and take its owner, a depth one greater, and its table
 * of inherited scopes. They rebuild through updateChild, which keeps, updates or replaces a child
 * by comparing components. Removed subtrees are deactivated and parked in the BuildOwner, where a
 * GlobalKey can reclaim them in the same frame; finalizeTree unmounts whatever remains. The
 * BuildOwner rebuilds dirty elements shallowest first, and inherited elements notify their
 * dependents through didChangeDependencies.
 */
#include "platform/toolkit/element.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "platform/runtime/loop.h"
#include "platform/toolkit/build_owner.h"
#include "platform/toolkit/inherited.h"
#include "platform/toolkit/notification.h"
#include "platform/toolkit/render_box.h"
#include "platform/toolkit/scheduler.h"
#include "platform/toolkit/ticker.h"
#include "platform/toolkit/ticker_mode.h"

namespace ui {

std::string Component::typeName() const {
  std::string n = typeid(*this).name();
  // Itanium names are length-prefixed; keep the innermost identifier.
  std::string out;
  // Each run of digits is a length, and the text after it becomes the candidate. For
  // "N2ui7CounterE" the loop keeps "ui", then "Counter", and returns the last.
  for (std::size_t i = 0; i < n.size();) {
    if (std::isdigit(static_cast<unsigned char>(n[i]))) {
      std::size_t len = 0;
      while (i < n.size() && std::isdigit(static_cast<unsigned char>(n[i]))) len = len * 10 + (n[i++] - '0');
      out = n.substr(i, len);
      i += len;
    } else {
      ++i;
    }
  }
  return out.empty() ? n : out;
}

std::unique_ptr<Element> StatelessComponent::createElement() const {
  return std::make_unique<StatelessElement>(shared_from_this());
}

std::unique_ptr<Element> StatefulComponent::createElement() const {
  return std::make_unique<StatefulElement>(shared_from_this());
}

// ---------------------------------------------------------------- Element

Element::Element(ComponentPtr component) : component_(std::move(component)) {
  // Every element relies on its component for type, key and build, so a null component is rejected
  // at construction.
  if (!component_) throw std::invalid_argument("an element needs a component");
}

Element::~Element() = default;

void Element::mount(Element* parent, Slot slot) {
  parent_ = parent;
  slot_ = slot;
  lifecycle_ = Lifecycle::active;
  // The root gets depth 1 and each child one more; BuildOwner sorts dirty elements by this depth.
  depth_ = parent ? parent->depth_ + 1 : 1;
  // Only children copy the owner, so a root keeps whatever owner_ it already holds.
  if (parent) owner_ = parent->owner_;
  if (auto* g = dynamic_cast<const GlobalKey*>(component_->key.get()); g && owner_) owner_->registerGlobalKey(*g, *this);
  updateInheritance();
}

void Element::update(ComponentPtr next) { component_ = std::move(next); }

void Element::updateInheritance() { inherited_ = parent_ ? parent_->inherited_ : nullptr; }

void Element::unmount() {
  // Unregistering, and leaving the dirty list, before becoming defunct keeps the owner from
  // holding a pointer to this element.
  if (auto* g = dynamic_cast<const GlobalKey*>(component_->key.get()); g && owner_) owner_->unregisterGlobalKey(*g, *this);
  if (owner_ && inDirtyList_) owner_->forgetDirty(*this);
  lifecycle_ = Lifecycle::defunct;
}

void Element::activate() {
  // deactivate removed this element from every dependency, so the set is stale. It is cleared, and
  // if it had entries the element is marked to rebuild, because its new position may see different
  // scopes.
  bool had = !dependencies_.empty();
  lifecycle_ = Lifecycle::active;
  dependencies_.clear();
  updateInheritance();
  // A markNeedsBuild received while inactive only set dirty_, so the element is scheduled now.
  if (dirty_ && owner_) owner_->scheduleBuildFor(*this);
  if (had) didChangeDependencies();
}

void Element::deactivate() {
  for (InheritedElement* dep : dependencies_) dep->removeDependent(*this);
  inherited_.reset();
  lifecycle_ = Lifecycle::inactive;
}

void Element::markNeedsBuild() {
  // Defunct elements ignore the request, inactive ones remember it for activate, and an element
  // that is already dirty is not queued twice.
  if (lifecycle_ != Lifecycle::active || dirty_) {
    if (lifecycle_ == Lifecycle::inactive) dirty_ = true;
    return;
  }
  dirty_ = true;
  if (owner_) owner_->scheduleBuildFor(*this);
}

void Element::rebuild(bool force) {
  // force lets mount and update rebuild even when the element is not marked dirty.
  if (lifecycle_ != Lifecycle::active || (!dirty_ && !force)) return;
  performRebuild();
}

void Element::didChangeDependencies() { markNeedsBuild(); }

RenderObject* Element::renderObject() const { return nullptr; }

Size Element::size() const {
  auto* box = dynamic_cast<RenderBox*>(renderObject());
  return box && box->hasSize() ? box->size() : Size();
}

InheritedElement* Element::inheritedElementFor(std::type_index type) const {
  if (!inherited_) return nullptr;
  auto it = inherited_->find(type);
  return it == inherited_->end() ? nullptr : it->second;
}

const InheritedComponent* Element::inheritedComponentOf(const InheritedElement& e) { return &e.inherited(); }

// Recording the dependency on both sides lets deactivate remove it later and lets the ancestor
// notify this element.
const InheritedComponent* Element::dependOnInheritedElement(InheritedElement& ancestor, std::optional<Aspect> aspect) {
  dependencies_.insert(&ancestor);
  ancestor.updateDependencies(*this, aspect);
  return &ancestor.inherited();
}

void Element::visitAncestorElements(const std::function<bool(Element&)>& visitor) const {
  for (Element* e = parent_; e; e = e->parent_)
    if (!visitor(*e)) return;
}

void Element::dispatchNotification(const Notification& n) const {
  // Bubbling starts at the parent, never at the sender, and ends at the first listener whose
  // handle returns true.
  for (Element* e = parent_; e; e = e->parent_)
    if (auto* l = dynamic_cast<const NotificationListenerBase*>(&e->component()))
      if (l->handle(n)) return;
}

std::unique_ptr<Element> Element::updateChild(std::unique_ptr<Element> child, ComponentPtr next, Slot slot) {
  if (!next) {
    if (child) deactivateChild(std::move(child));
    return nullptr;
  }
  if (child) {
    // An identical component pointer means nothing changed: only the slot may move, and no rebuild
    // runs.
    if (child->component_ == next) {
      if (!(child->slot_ == slot)) updateSlotForChild(*child, slot);
      return child;
    }
    // With the same type and key, the element and any State it holds are kept and updated.
    // Otherwise the old child is deactivated and a new one is inflated.
    if (Component::canUpdate(*child->component_, *next)) {
      if (!(child->slot_ == slot)) updateSlotForChild(*child, slot);
      child->update(std::move(next));
      return child;
    }
    deactivateChild(std::move(child));
  }
  return inflateComponent(std::move(next), slot);
}

std::unique_ptr<Element> Element::inflateComponent(ComponentPtr component, Slot slot) {
  if (auto* g = dynamic_cast<const GlobalKey*>(component->key.get()); g && owner_) {
    // A global key moves its element (and state) here from wherever it was.
    Element* existing = g->currentElement();
    // The match must be compatible and must not be this element itself; otherwise a new element is
    // created as usual.
    if (existing && existing != this && Component::canUpdate(existing->component(), *component)) {
      std::unique_ptr<Element> taken;
      if (existing->parent_) {
        Element* oldParent = existing->parent_;
        // forgetChild hands over ownership only if the old parent really holds the element. A null
        // result falls through to creating a fresh element.
        taken = oldParent->forgetChild(*existing);
        if (taken) {
          taken->detachRenderObject();
          std::function<void(Element&)> down = [&down](Element& e) {
            e.deactivate();
            e.visitChildren(down);
          };
          down(*taken);
          taken->parent_ = nullptr;
        }
      } else {
        // No parent means the element was deactivated this frame and is waiting in the owner's
        // inactive list.
        taken = owner_->takeInactive(*existing);
      }
      if (taken) {
        taken->activateWithParent(this, slot);
        // updateChild then gives the new component to the reclaimed element, which keeps its
        // state.
        return updateChild(std::move(taken), std::move(component), slot);
      }
    }
  }
  auto child = component->createElement();
  child->mount(this, slot);
  return child;
}

void Element::activateWithParent(Element* parent, Slot slot) {
  parent_ = parent;
  owner_ = parent->owner_;
  // Depths are fixed before activation, because activate may queue a build and queued builds are
  // sorted by depth.
  updateDepth(parent->depth_);
  std::function<void(Element&)> up = [&up](Element& e) {
    e.activate();
    e.visitChildren(up);
  };
  up(*this);
  slot_ = slot;
  attachRenderObject(slot);
}

void Element::updateDepth(int parentDepth) {
  depth_ = parentDepth + 1;
  visitChildren([this](Element& c) { c.updateDepth(depth_); });
}

void Element::deactivateChild(std::unique_ptr<Element> child) {
  // The parent is cleared and render objects are detached before deactivation, so the subtree is
  // fully out of the tree when it is parked.
  child->parent_ = nullptr;
  child->detachRenderObject();
  std::function<void(Element&)> down = [&down](Element& e) {
    e.deactivate();
    e.visitChildren(down);
  };
  down(*child);
  // Parked with the owner for possible reuse this frame; with no owner it is unmounted at once.
  if (owner_)
    owner_->addInactive(std::move(child));
  else
    child->unmount();
}

void Element::updateSlotForChild(Element& child, Slot slot) {
  // The slot goes down to the first render object element.
  std::function<void(Element&)> visit = [&](Element& e) {
    e.updateSlot(slot);
  };
  visit(child);
}

void Element::attachRenderObject(Slot slot) {
  slot_ = slot;
  visitChildren([slot](Element& c) { c.attachRenderObject(slot); });
}

void Element::detachRenderObject() {
  visitChildren([](Element& c) { c.detachRenderObject(); });
}

std::string Element::toStringDeep(int indent) {
  std::string s(indent * 2, ' ');
  s += component_->typeName();
  if (component_->key) s += component_->key->describe();
  s += "\n";
  visitChildren([&](Element& c) { s += c.toStringDeep(indent + 1); });
  return s;
}

// ------------------------------------------------------- ComponentElement

void ComponentElement::mount(Element* parent, Slot slot) {
  Element::mount(parent, slot);
  // Builds the first child straight away. The rebuild is forced because a fresh element is not
  // marked dirty.
  rebuild(true);
}

void ComponentElement::performRebuild() {
  ComponentPtr built;
  try {
    built = build();
  } catch (...) {
    // A failing build shows nothing rather than ending the frame.
    if (auto* loop = rt::Loop::currentOrNull()) loop->reportUncaught(std::current_exception());
    built = nullptr;
  }
  Element::performRebuild();
  // A null result, including one from a failed build, deactivates the existing child.
  child_ = updateChild(std::move(child_), std::move(built), slot());
}

void ComponentElement::unmount() {
  if (child_) {
    // The child is unmounted before this element becomes defunct.
    child_->unmount();
    child_.reset();
  }
  Element::unmount();
}

std::unique_ptr<Element> ComponentElement::forgetChild(Element& child) {
  if (child_.get() != &child) return nullptr;
  return std::move(child_);
}

void ComponentElement::updateSlot(Slot slot) {
  Element::updateSlot(slot);
  // A component element has no render object of its own, so the slot is passed down to its child.
  if (child_) child_->updateSlot(slot);
}

void StatelessElement::update(ComponentPtr next) {
  Element::update(std::move(next));
  // A new component always means a new build.
  rebuild(true);
}

ComponentPtr StatelessElement::build() { return static_cast<const StatelessComponent&>(component()).build(*this); }

// ------------------------------------------------------------ State

class StateTickers final : public TickerProvider {
 public:
  explicit StateTickers(State& state) : state_(state) {}
  std::unique_ptr<Ticker> createTicker(Ticker::TickerCallback onTick) override {
    // Tickers need a scheduler reached through the element's owner, so a state without one cannot
    // animate.
    Scheduler* scheduler = state_.context().owner() ? state_.context().owner()->scheduler() : nullptr;
    if (!scheduler) throw std::logic_error("tickers need a tree driven by a scheduler");
    auto ticker = std::make_unique<Ticker>(*scheduler, std::move(onTick));
    // TickerMode is read lazily, once, when the first ticker is created; later changes arrive
    // through dependenciesChanged.
    if (!enabledKnown_) {
      enabled_ = TickerMode::of(state_.context());
      enabledKnown_ = true;
    }
    ticker->setMuted(!enabled_);
    tickers_.push_back(ticker.get());
    // A disposed ticker removes itself from the list, so later muting never touches it.
    ticker->onDispose = [this](Ticker* t) { tickers_.erase(std::remove(tickers_.begin(), tickers_.end(), t), tickers_.end()); };
    return ticker;
  }
  void dependenciesChanged() {
    if (!enabledKnown_) return;
    enabled_ = TickerMode::of(state_.context());
    for (Ticker* t : tickers_) t->setMuted(!enabled_);
  }
  ~StateTickers() override {
    // Clearing onDispose stops a ticker that outlives this provider from calling back into it.
    for (Ticker* t : tickers_) t->onDispose = nullptr;
  }

 private:
  State& state_;
  std::vector<Ticker*> tickers_;
  bool enabled_ = true, enabledKnown_ = false;
};

State::State() = default;
State::~State() = default;

BuildContext& State::context() const {
  if (!element_) throw std::logic_error("the state is not mounted");
  return *element_;
}

const Component& State::componentBase() const {
  if (!element_) throw std::logic_error("the state is not mounted");
  return element_->component();
}

void State::setState(const std::function<void()>& fn) {
  // disposed_ is set in unmount, so a late setState throws instead of touching a dead element.
  if (disposed_) throw std::logic_error("setState() called after dispose()");
  if (!element_) throw std::logic_error("setState() called before the state was mounted");
  // fn runs before the element is marked, so the next build sees its changes.
  if (fn) fn();
  element_->markNeedsBuild();
}

TickerProvider& State::vsync() {
  if (!tickers_) tickers_ = std::make_unique<StateTickers>(*this);
  return *tickers_;
}

StatefulElement::StatefulElement(ComponentPtr component)
    : ComponentElement(component), state_(static_cast<const StatefulComponent&>(*component).createState()) {
  // The back pointer is set before mount, so mounted() is already true once the element is
  // constructed.
  state_->element_ = this;
}

StatefulElement::~StatefulElement() {
  if (state_) state_->element_ = nullptr;
}

void StatefulElement::mount(Element* parent, Slot slot) {
  Element::mount(parent, slot);
  // initState, then didChangeDependencies, then the first build, all happen inside mount.
  state_->initState();
  state_->didChangeDependencies();
  rebuild(true);
}

void StatefulElement::update(ComponentPtr next) {
  ComponentPtr old = componentPtr();
  Element::update(std::move(next));
  // didUpdateComponent receives the old component while component() already returns the new one,
  // and it runs before the rebuild.
  state_->didUpdateComponent(*old);
  rebuild(true);
}

void StatefulElement::didChangeDependencies() {
  Element::didChangeDependencies();
  // The flag defers the state's callback to the next performRebuild, so several changes in one
  // frame trigger it once.
  didChangeDependencies_ = true;
}

void StatefulElement::performRebuild() {
  if (didChangeDependencies_) {
    // Tickers re-read TickerMode first, so the state's callback already sees them muted or
    // unmuted.
    if (state_->tickers_) state_->tickers_->dependenciesChanged();
    state_->didChangeDependencies();
    didChangeDependencies_ = false;
  }
  ComponentElement::performRebuild();
}

ComponentPtr StatefulElement::build() { return state_->build(*this); }

void StatefulElement::activate() {
  Element::activate();
  state_->activate();
  // Always rebuilds after reinsertion, regardless of the dirty flag.
  markNeedsBuild();
}

void StatefulElement::deactivate() {
  // The state hears deactivate while its dependencies are still registered.
  state_->deactivate();
  Element::deactivate();
}

void StatefulElement::unmount() {
  ComponentElement::unmount();
  // dispose runs after the subtree is unmounted. disposed_ and the null back pointer then make
  // setState and context() throw.
  state_->dispose();
  state_->disposed_ = true;
  state_->element_ = nullptr;
}

// ------------------------------------------------------ Proxy, inherited

void ProxyElement::update(ComponentPtr next) {
  ComponentPtr old = componentPtr();
  Element::update(std::move(next));
  // updated runs before the rebuild, so an inherited element marks its dependents before its own
  // child is rebuilt.
  updated(static_cast<const ProxyComponent&>(*old));
  rebuild(true);
}

std::unique_ptr<Element> InheritedComponent::createElement() const {
  return std::make_unique<InheritedElement>(shared_from_this());
}

std::unique_ptr<Element> InheritedModel::createElement() const {
  return std::make_unique<InheritedModelElement>(shared_from_this());
}

void InheritedElement::updateInheritance() {
  // A fresh table copied from the parent, so adding this entry does not change the parent's or the
  // siblings' view.
  auto table = std::make_shared<InheritedTable>();
  if (Element* p = parent(); p && p->inherited_) *table = *p->inherited_;
  (*table)[std::type_index(typeid(component()))] = this;
  inherited_ = std::move(table);
}

std::optional<std::set<Aspect>> InheritedElement::getDependencies(Element& dependent) const {
  auto it = dependents_.find(&dependent);
  // A non-dependent gets an empty set; nullopt is reserved for a dependent on every aspect.
  if (it == dependents_.end()) return std::set<Aspect>{};
  return it->second;
}

void InheritedElement::updateDependencies(Element& dependent, std::optional<Aspect> aspect) {
  auto it = dependents_.find(&dependent);
  if (!aspect) {
    dependents_[&dependent] = std::nullopt;  // every aspect
    return;
  }
  if (it == dependents_.end()) {
    dependents_[&dependent] = std::set<Aspect>{*aspect};
  } else if (it->second) {
    it->second->insert(*aspect);
  }
}

void InheritedElement::updated(const ProxyComponent& old) {
  const auto& o = static_cast<const InheritedComponent&>(old);
  // The current component's updateShouldNotify, given the old component, decides whether any
  // dependent hears of the change.
  if (!inherited().updateShouldNotify(o)) return;
  // Copy: a dependant's rebuild may change the set.
  std::vector<Element*> deps;
  for (auto& [e, _] : dependents_) deps.push_back(e);
  for (Element* e : deps) notifyDependent(o, *e);
}

void InheritedElement::notifyDependent(const InheritedComponent&, Element& dependent) {
  dependent.didChangeDependencies();
}

void InheritedModelElement::notifyDependent(const InheritedComponent& old, Element& dependent) {
  auto deps = getDependencies(dependent);
  const auto& model = static_cast<const InheritedModel&>(component());
  // nullopt means every aspect, so the dependent is notified without asking the model.
  if (!deps) {
    dependent.didChangeDependencies();
    return;
  }
  if (model.updateShouldNotifyDependent(static_cast<const InheritedModel&>(old), *deps))
    dependent.didChangeDependencies();
}

namespace {
class NotificationListenerElement final : public ProxyElement {
 public:
  using ProxyElement::ProxyElement;
};
}  // namespace

std::unique_ptr<Element> NotificationListenerBase::createElement() const {
  return std::make_unique<NotificationListenerElement>(shared_from_this());
}

// ------------------------------------------------------------ BuildOwner

BuildOwner::~BuildOwner() {
  // Unmounts from a moved-out vector, so inactive_ is already empty while the elements unmount.
  auto inactive = std::move(inactive_);
  for (auto& e : inactive) e->unmount();
}

void BuildOwner::scheduleBuildFor(Element& element) {
  // The element is already queued. Its depth may have changed, so only a resort is requested.
  if (element.inDirtyList_) {
    resort_ = true;
    return;
  }
  // onBuildScheduled_ fires once per batch and never during a build; buildScope resets scheduled_.
  if (!scheduled_ && !building_) {
    scheduled_ = true;
    if (onBuildScheduled_) onBuildScheduled_();
  }
  dirty_.push_back(&element);
  element.inDirtyList_ = true;
  resort_ = true;
}

void BuildOwner::buildScope(Element* context, const std::function<void()>& callback) {
  // Only the outermost call clears the list and building_, so a nested buildScope leaves the outer
  // loop's state intact.
  bool outer = !building_;
  building_ = true;
  scheduled_ = false;
  if (callback) callback();
  std::size_t i = 0;
  auto byDepth = [](Element* a, Element* b) { return a->depth_ < b->depth_; };
  // stable_sort puts shallower elements first and keeps queue order among equal depths, so dirty
  // depths [5, 2, 3] run as 2, 3, 5.
  std::stable_sort(dirty_.begin(), dirty_.end(), byDepth);
  resort_ = false;
  while (i < dirty_.size()) {
    Element* e = dirty_[i];
    e->rebuild();
    ++i;
    if (resort_) {
      // Elements dirtied during this build join in depth order; back up to
      // the first one still dirty.
      std::stable_sort(dirty_.begin(), dirty_.end(), byDepth);
      resort_ = false;
      // Suppose rebuilding the depth-2 element dirties a depth-4 element. [2, 3, 5, 4] resorts to
      // [2, 3, 4, 5], and i steps back over entries that are still dirty.
      i = std::min(i, dirty_.size());
      while (i > 0 && dirty_[i - 1]->dirty_) --i;
    }
  }
  if (outer) {
    for (Element* e : dirty_) e->inDirtyList_ = false;
    dirty_.clear();
    building_ = false;
  }
}

void BuildOwner::forgetDirty(Element& element) {
  dirty_.erase(std::remove(dirty_.begin(), dirty_.end(), &element), dirty_.end());
  element.inDirtyList_ = false;
}

void BuildOwner::finalizeTree() {
  // Unmounting can deactivate more (nothing here), so loop until settled.
  while (!inactive_.empty()) {
    // Each batch is moved out first, so unmount can append to inactive_ without disturbing the
    // loop.
    auto batch = std::move(inactive_);
    inactive_.clear();
    for (auto& e : batch) e->unmount();
  }
}

void BuildOwner::registerGlobalKey(const GlobalKey& key, Element& element) {
  auto it = globalKeys_.find(&key);
  // Only an active holder counts as a duplicate, so an element parked as inactive can lose its key
  // to a new one.
  if (it != globalKeys_.end() && it->second != &element && it->second->active())
    throw std::logic_error("duplicate GlobalKey " + key.describe() + " in the tree");
  globalKeys_[&key] = &element;
  // The key also records its element, which inflateComponent reads through currentElement().
  key.element_ = &element;
}

void BuildOwner::unregisterGlobalKey(const GlobalKey& key, Element& element) {
  auto it = globalKeys_.find(&key);
  // Only the current holder removes the entry, so an old element unmounted after the key has moved
  // on leaves the new registration alone.
  if (it != globalKeys_.end() && it->second == &element) {
    globalKeys_.erase(it);
    key.element_ = nullptr;
  }
}

void BuildOwner::addInactive(std::unique_ptr<Element> element) { inactive_.push_back(std::move(element)); }

std::unique_ptr<Element> BuildOwner::takeInactive(Element& element) {
  for (auto it = inactive_.begin(); it != inactive_.end(); ++it)
    if (it->get() == &element) {
      auto e = std::move(*it);
      inactive_.erase(it);
      return e;
    }
  return nullptr;
}

}  // namespace ui
