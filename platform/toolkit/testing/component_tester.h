// The harness every UI test uses: pumps a component tree into an offscreen
// view of a given size on a fake clock, advances time frame by frame, finds
// elements by key, type and text, and reads back pixels or writes a PNG.
//
//   ComponentTester t(Size(400, 300));
//   t.pumpComponent(make<MyApp>());
//   t.pump(std::chrono::milliseconds(100));
//   EXPECT_EQ(t.all(find::text("Save")).size(), 1u);
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/engine/image.h"
#include "platform/runtime/loop.h"
#include "platform/toolkit/binding.h"
#include "platform/toolkit/element.h"

namespace ui {

struct Finder {
  std::string description;
  std::function<bool(Element&)> matches;
};

namespace find {
Finder byKey(const KeyPtr& key);
Finder text(const std::string& text);
Finder textContaining(const std::string& part);
template <typename T>
Finder byType() {
  return {std::string("type ") + typeid(T).name(),
          [](Element& e) { return dynamic_cast<const T*>(&e.component()) != nullptr; }};
}
Finder byElementPredicate(std::string description, std::function<bool(Element&)> predicate);
}  // namespace find

class ComponentTester {
 public:
  explicit ComponentTester(Size size = Size(800, 600), double devicePixelRatio = 1);
  ~ComponentTester();

  rt::TestLoop& loop() { return loop_; }
  Scheduler& scheduler() { return *scheduler_; }
  Binding& binding() { return *binding_; }

  // Sets the tree and runs a frame (after moving time by `duration`).
  void pumpComponent(ComponentPtr component, rt::Duration duration = rt::Duration(0));
  // Moves the fake clock (firing due timers) and runs one frame.
  void pump(rt::Duration duration = rt::Duration(0));
  // Pumps `step` at a time until no frame is scheduled; returns the frames
  // run. Throws std::runtime_error when still busy after maxFrames.
  int pumpAndSettle(rt::Duration step = std::chrono::milliseconds(100), int maxFrames = 200);
  void setSurfaceSize(Size size, double devicePixelRatio = 1);

  std::vector<Element*> all(const Finder& finder);
  // Exactly one match; throws std::runtime_error naming the finder otherwise.
  Element& one(const Finder& finder);
  bool any(const Finder& finder) { return !all(finder).empty(); }
  template <typename S>
  S& state(const Finder& finder);
  Rect rectOf(const Finder& finder);
  Offset centerOf(const Finder& finder) { return rectOf(finder).center(); }

  engine::Image takeImage();
  // Colour at a logical point of the last frame.
  Color pixelAt(Offset logical);
  void writePng(const std::string& path);

  void sendPointer(const engine::PointerEvent& event);
  void hover(Offset position);

 private:
  rt::TestLoop loop_;
  std::unique_ptr<Scheduler> scheduler_;
  std::unique_ptr<Binding> binding_;
  engine::Image cached_;
  std::uint64_t cachedFrame_ = 0;
};

template <typename S>
S& ComponentTester::state(const Finder& finder) {
  Element& e = one(finder);
  auto* se = dynamic_cast<StatefulElement*>(&e);
  S* s = se ? dynamic_cast<S*>(&se->state()) : nullptr;
  if (!s) throw std::runtime_error("no state of the asked type at " + finder.description);
  return *s;
}

}  // namespace ui
