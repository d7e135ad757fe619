// Components describe part of the interface; they are immutable and shared,
// and the element tree decides what to keep when a new one replaces an old
// one. Stateless components only build; stateful ones create a State that
// lives as long as their element.
//
//   struct Greeting : StatelessComponent {
//     std::string name;
//     ComponentPtr build(BuildContext& context) const override { return text("Hello " + name); }
//   };
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <typeinfo>

#include "platform/toolkit/key.h"

namespace ui {

class Element;
using BuildContext = Element;
class TickerProvider;

// Components are always held by shared_ptr (make<T>), so elements can
// share the component they were made from.
class Component : public std::enable_shared_from_this<Component> {
 public:
  explicit Component(KeyPtr key = nullptr) : key(std::move(key)) {}
  virtual ~Component() = default;
  virtual std::unique_ptr<Element> createElement() const = 0;
  virtual std::string typeName() const;
  KeyPtr key;

  // Whether an element of `old` can take `next`: same type and key.
  static bool canUpdate(const Component& old, const Component& next) {
    return typeid(old) == typeid(next) && keysEqual(old.key, next.key);
  }
};

using ComponentPtr = std::shared_ptr<const Component>;

class StatelessComponent : public Component {
 public:
  using Component::Component;
  std::unique_ptr<Element> createElement() const override;
  virtual ComponentPtr build(BuildContext& context) const = 0;
};

class State;

class StatefulComponent : public Component {
 public:
  using Component::Component;
  std::unique_ptr<Element> createElement() const override;
  virtual std::unique_ptr<State> createState() const = 0;
};

class StatefulElement;
class StateTickers;

// A state's lifecycle: initState once mounted, didChangeDependencies after
// it and whenever an inherited scope it depends on changes,
// didUpdateComponent when its component is replaced, build as needed,
// deactivate when removed (activate if reinserted in the same frame), then
// dispose. UI thread only.
class State {
 public:
  State();
  virtual ~State();
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  BuildContext& context() const;
  bool mounted() const { return element_ != nullptr; }
  const Component& componentBase() const;
  // Runs fn, then schedules a rebuild. Throws std::logic_error after dispose.
  void setState(const std::function<void()>& fn = nullptr);
  // Tickers for this state's animations; muted under a disabled TickerMode.
  TickerProvider& vsync();

  virtual void initState() {}
  virtual void didChangeDependencies() {}
  virtual void didUpdateComponent(const Component& oldComponent) {}
  virtual ComponentPtr build(BuildContext& context) = 0;
  virtual void deactivate() {}
  virtual void activate() {}
  virtual void dispose() {}

 private:
  friend class StatefulElement;
  StatefulElement* element_ = nullptr;
  bool disposed_ = false;
  std::unique_ptr<StateTickers> tickers_;
};

// A state that knows its component's type.
template <typename C>
class StateOf : public State {
 public:
  const C& component() const { return static_cast<const C&>(componentBase()); }
};

// Shorthand for building immutable components: make<Padding>(...).
template <typename T, typename... A>
std::shared_ptr<const T> make(A&&... args) {
  return std::make_shared<const T>(std::forward<A>(args)...);
}

}  // namespace ui
