// Runs builds: keeps the dirty elements, rebuilds them in depth order
// within a build scope, holds elements removed during the frame so that a
// global key can take them elsewhere, and unmounts the rest at the end of
// the frame. One per tree; UI thread only.
#pragma once

#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include "platform/toolkit/element.h"

namespace ui {

class Scheduler;
class GlobalKey;

class BuildOwner {
 public:
  explicit BuildOwner(std::function<void()> onBuildScheduled = nullptr, Scheduler* scheduler = nullptr)
      : onBuildScheduled_(std::move(onBuildScheduled)), scheduler_(scheduler) {}
  ~BuildOwner();

  Scheduler* scheduler() const { return scheduler_; }
  void scheduleBuildFor(Element& element);
  // Rebuilds every dirty element, deepest last, after running callback.
  void buildScope(Element* context, const std::function<void()>& callback = nullptr);
  // Unmounts the elements that were removed and not taken back.
  void finalizeTree();
  bool hasDirtyElements() const { return !dirty_.empty(); }
  std::size_t inactiveCount() const { return inactive_.size(); }

 private:
  friend class Element;
  void registerGlobalKey(const GlobalKey& key, Element& element);
  void unregisterGlobalKey(const GlobalKey& key, Element& element);
  void addInactive(std::unique_ptr<Element> element);
  std::unique_ptr<Element> takeInactive(Element& element);
  void forgetDirty(Element& element);

  std::function<void()> onBuildScheduled_;
  Scheduler* scheduler_;
  std::vector<Element*> dirty_;
  bool scheduled_ = false;
  bool building_ = false;
  bool resort_ = false;
  std::vector<std::unique_ptr<Element>> inactive_;
  std::unordered_map<const GlobalKey*, Element*> globalKeys_;
};

}  // namespace ui
