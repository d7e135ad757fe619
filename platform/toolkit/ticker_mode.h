// Enables or mutes the tickers of the states below it, as for pages that
// are hidden. States' tickers follow the nearest enclosing TickerMode.
#pragma once

#include "platform/toolkit/inherited.h"

namespace ui {

class TickerMode final : public InheritedComponent {
 public:
  TickerMode(bool enabled, ComponentPtr child, KeyPtr key = nullptr)
      : InheritedComponent(std::move(child), std::move(key)), enabled(enabled) {}
  bool enabled;
  bool updateShouldNotify(const InheritedComponent& old) const override {
    return static_cast<const TickerMode&>(old).enabled != enabled;
  }
  // Whether tickers under context may tick; registers a dependency.
  static bool of(BuildContext& context) {
    auto* m = context.dependOnInheritedComponentOfExactType<TickerMode>();
    return m ? m->enabled : true;
  }
};

}  // namespace ui
