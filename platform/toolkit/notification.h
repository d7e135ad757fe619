// Notifications bubble up the element tree from where they are dispatched;
// a listener for their type may handle them and stop them.
//
//   make<NotificationListener<SizeChanged>>([](const SizeChanged& n) { ...; return true; }, child);
#pragma once

#include <functional>

#include "platform/toolkit/element.h"

namespace ui {

struct Notification {
  virtual ~Notification() = default;
  void dispatch(const BuildContext* target) const {
    if (target) target->dispatchNotification(*this);
  }
};

class NotificationListenerBase : public ProxyComponent {
 public:
  using ProxyComponent::ProxyComponent;
  std::unique_ptr<Element> createElement() const override;
  // True stops the notification here.
  virtual bool handle(const Notification& n) const = 0;
};

template <typename T>
class NotificationListener final : public NotificationListenerBase {
 public:
  NotificationListener(std::function<bool(const T&)> onNotification, ComponentPtr child, KeyPtr key = nullptr)
      : NotificationListenerBase(std::move(child), std::move(key)), onNotification(std::move(onNotification)) {}
  bool handle(const Notification& n) const override {
    auto* t = dynamic_cast<const T*>(&n);
    return t && onNotification && onNotification(*t);
  }
  std::function<bool(const T&)> onNotification;
};

}  // namespace ui
