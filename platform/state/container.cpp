/*
 * Implements the runtime side of the state container: provider keys, lazy building and rebuilding
 * of elements, clean-up, and the container's element map with overrides, parent lookup and
 * auto-dispose. An element builds on first use through ensureBuilt, rebuilds in invalidate after
 * running its clean-ups, and is removed by disposeElement once an auto-dispose check finds it
 * without listeners. Each element lives in the nearest container with an override for its
 * provider, or else in the root. Shared alive flags let callbacks that outlive an element or
 * container notice this and do nothing.
 */
#include "platform/state/container.h"

#include "platform/runtime/loop.h"

namespace state {

// Two family members whose argument text is equal get the same key and so share one element.
ProviderBase::ProviderBase(std::string name, bool autoDispose, std::string familyArg, bool isMember)
    : name_(std::move(name)), autoDispose_(autoDispose), arg_(std::move(familyArg)), isMember_(isMember) {
  // Members of one family share the name; the argument text tells them apart.
  key_ = isMember_ ? name_ + "(" + arg_ + ")" : name_;
}

// The owner's alive flag is shared so the Ref can tell later whether its element still exists;
// with a null owner liveOwner always returns null.
Ref::Ref(ProviderContainer& container, ElementBase* owner)
    : container_(container), owner_(owner), ownerAlive_(owner ? owner->alive_ : nullptr) {}

void Ref::onDispose(std::function<void()> fn) {
  // Registrations made after the owner is gone are dropped.
  if (ElementBase* owner = liveOwner()) owner->disposers_.push_back(std::move(fn));
}

void ElementBase::ensureBuilt() {
  if (built_) return;
  // building_ already set means this element's own build reached it again through another
  // provider.
  if (building_) throw StateError("Circular dependency while building " + provider_.toString());
  building_ = true;
  try {
    Ref ref(container_, this);
    runBuild(ref);
  } catch (...) {
    // Reset on failure so a later call can retry; built_ stays false.
    building_ = false;
    throw;
  }
  building_ = false;
  built_ = true;
}

void ElementBase::runDisposers() {
  // Both lists are moved out first so disposers or closes that register new entries do not change
  // the vectors being iterated.
  auto disposers = std::move(disposers_);
  disposers_.clear();
  for (auto& fn : disposers) fn();
  auto deps = std::move(dependencies_);
  dependencies_.clear();
  for (auto& d : deps) d.close();
}

void ElementBase::invalidate() {
  // An unbuilt element is left for lazy building, and a rebuild already in progress is not
  // restarted.
  if (!built_ || building_) return;
  // A copy of the flag is held because a disposer may destroy this element; then nothing below may
  // touch it.
  auto alive = alive_;
  runDisposers();
  if (!*alive) return;
  building_ = true;
  try {
    Ref ref(container_, this);
    runBuild(ref);
  } catch (...) {
    building_ = false;
    // A failed rebuild marks the element unbuilt, so the next value() call builds it from scratch
    // through ensureBuilt.
    built_ = false;
    throw;
  }
  building_ = false;
}

void ElementBase::listenerRemoved() {
  // The guard keeps the unsigned count from wrapping on an extra removal.
  if (listeners_ > 0) --listeners_;
  // The last listener leaving an auto-dispose element queues a check instead of disposing at once.
  if (listeners_ == 0 && provider_.autoDispose()) container_.scheduleDisposeCheck(*this);
}

ProviderContainer::ProviderContainer(std::vector<Override> overrides, ProviderContainer* parent) : parent_(parent) {
  // Overrides are filed by provider key; for a duplicate key emplace keeps the first and ignores
  // the later one.
  for (auto& o : overrides) overrides_.emplace(o.key, std::move(o));
}

ProviderContainer::~ProviderContainer() {
  *alive_ = false;
  // Clean-up actions may close subscriptions on other elements; dispose
  // one at a time while the rest still exist.
  while (!elements_.empty()) {
    auto it = elements_.begin();
    // The element leaves the map before its clean-ups run, so lookups made by them no longer find
    // it.
    std::unique_ptr<ElementBase> e = std::move(it->second);
    elements_.erase(it);
    e->mounted_ = false;
    e->runDisposers();
  }
}

ProviderContainer* ProviderContainer::ownerOf(const ProviderBase& provider) {
  // With a child container overriding p, the child holds p's element; otherwise the lookup climbs
  // until the root, which always answers for itself.
  if (overrides_.count(provider.key()) != 0 || parent_ == nullptr) return this;
  return parent_->ownerOf(provider);
}

ElementBase& ProviderContainer::elementFor(const ProviderBase& provider) {
  ProviderContainer* owner = ownerOf(provider);
  auto it = owner->elements_.find(provider.key());
  if (it != owner->elements_.end()) return *it->second;
  // Created in the owner, so its container() and any dispose checks refer to that container.
  auto element = provider.createElement(*owner);
  // The pointer targets the owner's override map, which is filled only by the constructor.
  if (auto o = owner->overrides_.find(provider.key()); o != owner->overrides_.end()) element->override_ = &o->second;
  auto& ref = *element;
  owner->elements_.emplace(provider.key(), std::move(element));
  return ref;
}

// Looks in this container and every ancestor, and never creates an element.
bool ProviderContainer::exists(const ProviderBase& provider) const {
  const ProviderContainer* c = this;
  while (c != nullptr) {
    if (c->elements_.count(provider.key()) != 0) return true;
    c = c->parent_;
  }
  return false;
}

void ProviderContainer::invalidate(const ProviderBase& provider) {
  ProviderContainer* owner = ownerOf(provider);
  auto it = owner->elements_.find(provider.key());
  if (it == owner->elements_.end()) return;
  // Without listeners the element is dropped and rebuilt on next use; with listeners it rebuilds
  // now so they can be told of a changed value.
  if (it->second->listenerCount() == 0) {
    owner->disposeElement(provider.key());
  } else {
    it->second->invalidate();
  }
}

void ProviderContainer::scheduleDisposeCheck(ElementBase& e) {
  // The condition is checked again at flush time, since a listener may be added before the check
  // runs.
  if (!e.provider().autoDispose() || e.listenerCount() != 0) return;
  ProviderContainer& owner = e.container();
  owner.pendingChecks_.push_back(e.provider().key());
  if (owner.checkScheduled_) return;
  rt::Loop* loop = rt::Loop::currentOrNull();
  if (loop == nullptr) return;  // without a loop, flushDisposals() runs them
  // One microtask per container at a time; later checks only join pendingChecks_.
  owner.checkScheduled_ = true;
  loop->scheduleMicrotask([c = &owner, alive = owner.alive_] {
    // The microtask can outlive the container; the shared flag keeps it from touching a destroyed
    // one.
    if (!*alive) return;
    c->flushDisposals();
  });
}

void ProviderContainer::flushDisposals() {
  // Cleared first so a check queued while flushing may schedule a new microtask.
  checkScheduled_ = false;
  while (!pendingChecks_.empty()) {
    // Disposing one element closes its dependencies and can queue checks for the elements it
    // watched, so the loop repeats until nothing is pending.
    auto keys = std::move(pendingChecks_);
    pendingChecks_.clear();
    for (const auto& key : keys) {
      auto it = elements_.find(key);
      // Keys can repeat or belong to elements already disposed; missing ones are skipped.
      if (it == elements_.end()) continue;
      if (it->second->listenerCount() != 0 || !it->second->provider().autoDispose()) continue;
      disposeElement(key);
    }
  }
}

void ProviderContainer::disposeElement(const std::string& key) {
  auto it = elements_.find(key);
  if (it == elements_.end()) return;
  std::unique_ptr<ElementBase> e = std::move(it->second);
  elements_.erase(it);
  // Removed from the map before its clean-ups, as in the destructor; with mounted_ false, Refs and
  // notifiers of this element report it unmounted.
  e->mounted_ = false;
  e->runDisposers();
}

}  // namespace state
