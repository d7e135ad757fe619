// Inherited scopes: a component that descendants find by type and depend
// on. When it is replaced and updateShouldNotify says the change matters,
// its dependants rebuild. A model scope lets dependants name the aspects
// they read, so only those whose aspects changed rebuild.
//
//   struct Counter : InheritedComponent { int value; ... };
//   int v = context.dependOnInheritedComponentOfExactType<Counter>()->value;
#pragma once

#include <optional>
#include <set>
#include <unordered_map>

#include "platform/toolkit/element.h"

namespace ui {

class InheritedComponent : public ProxyComponent {
 public:
  using ProxyComponent::ProxyComponent;
  std::unique_ptr<Element> createElement() const override;
  virtual bool updateShouldNotify(const InheritedComponent& oldComponent) const = 0;
};

// Dependants register aspects; each is notified only when
// updateShouldNotifyDependent holds for its set.
class InheritedModel : public InheritedComponent {
 public:
  using InheritedComponent::InheritedComponent;
  std::unique_ptr<Element> createElement() const override;
  virtual bool updateShouldNotifyDependent(const InheritedModel& oldComponent,
                                           const std::set<Aspect>& dependencies) const = 0;
};

class InheritedElement : public ProxyElement {
 public:
  using ProxyElement::ProxyElement;
  const InheritedComponent& inherited() const { return static_cast<const InheritedComponent&>(component()); }
  // nullopt: depends on every aspect.
  std::optional<std::set<Aspect>> getDependencies(Element& dependent) const;
  void updateDependencies(Element& dependent, std::optional<Aspect> aspect);
  void removeDependent(Element& dependent) { dependents_.erase(&dependent); }
  std::size_t dependentCount() const { return dependents_.size(); }

 protected:
  void updateInheritance() override;
  void updated(const ProxyComponent& oldComponent) override;
  virtual void notifyDependent(const InheritedComponent& oldComponent, Element& dependent);
  void setDependencies(Element& dependent, std::optional<std::set<Aspect>> value) { dependents_[&dependent] = std::move(value); }

 private:
  std::unordered_map<Element*, std::optional<std::set<Aspect>>> dependents_;
};

class InheritedModelElement final : public InheritedElement {
 public:
  using InheritedElement::InheritedElement;

 protected:
  void notifyDependent(const InheritedComponent& oldComponent, Element& dependent) override;
};

}  // namespace ui
