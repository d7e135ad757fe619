/*
 * Drives component tests without a window. The tester owns a loop, a scheduler whose frame
 * requester does nothing, and a binding; frames run only when pump is called, after the fake clock
 * advances or the loop is flushed. Finders pair a description with an element predicate. all, one
 * and rectOf walk the element tree from below the root, and images are rendered at most once per
 * frame number for pixel queries and PNG output.
 */
#include "platform/toolkit/testing/component_tester.h"

#include <cmath>
#include <stdexcept>

#include "platform/toolkit/render_box.h"
#include "platform/toolkit/text.h"

namespace ui {

namespace find {

Finder byKey(const KeyPtr& key) {
  // A null key is described as "null" and still matches by keysEqual.
  return {"key " + (key ? key->describe() : std::string("null")),
          [key](Element& e) { return keysEqual(e.component().key, key); }};
}

Finder text(const std::string& text) {
  return {"text \"" + text + "\"", [text](Element& e) {
            if (auto* t = dynamic_cast<const Text*>(&e.component())) return t->plainText() == text;
            if (auto* r = dynamic_cast<const RichText*>(&e.component()))
              return r->text.toPlainText() == text && !dynamic_cast<const Text*>(&e.parent()->component());
            return false;
          }};
}

Finder textContaining(const std::string& part) {
  return {"text containing \"" + part + "\"", [part](Element& e) {
            // Only Text components are checked here, not RichText.
            if (auto* t = dynamic_cast<const Text*>(&e.component())) return t->plainText().find(part) != std::string::npos;
            return false;
          }};
}

Finder byElementPredicate(std::string description, std::function<bool(Element&)> predicate) {
  return {std::move(description), std::move(predicate)};
}

}  // namespace find

ComponentTester::ComponentTester(Size size, double devicePixelRatio) {
  // The scheduler must exist before the binding, which is handed a reference to it.
  scheduler_ = std::make_unique<Scheduler>(loop_);
  // Frames run only when the test pumps.
  scheduler_->setFrameRequester([] {});
  binding_ = std::make_unique<Binding>(*scheduler_, ViewConfiguration{size, devicePixelRatio});
}

ComponentTester::~ComponentTester() {
  // The binding goes first because it refers to the scheduler.
  binding_.reset();
  scheduler_.reset();
}

void ComponentTester::pumpComponent(ComponentPtr component, rt::Duration duration) {
  binding_->attachRootComponent(std::move(component));
  pump(duration);
}

void ComponentTester::pump(rt::Duration duration) {
  // A positive duration advances the loop's clock; zero or less only flushes pending work.
  if (duration > rt::Duration(0))
    loop_.advance(duration);
  else
    loop_.flush();
  scheduler_->runFrame();
  // The second flush runs work queued during the frame.
  loop_.flush();
}

// Always pumps at least once and returns the frame count. It throws if a frame is still scheduled
// after maxFrames pumps; maxFrames 0 throws before pumping.
int ComponentTester::pumpAndSettle(rt::Duration step, int maxFrames) {
  int frames = 0;
  do {
    if (frames >= maxFrames) throw std::runtime_error("pumpAndSettle: still animating after " + std::to_string(maxFrames) + " frames");
    pump(step);
    ++frames;
  } while (scheduler_->hasScheduledFrame());
  return frames;
}

void ComponentTester::setSurfaceSize(Size size, double devicePixelRatio) {
  binding_->setViewConfiguration({size, devicePixelRatio});
}

std::vector<Element*> ComponentTester::all(const Finder& finder) {
  std::vector<Element*> out;
  std::function<void(Element&)> walk = [&](Element& e) {
    if (finder.matches(e)) out.push_back(&e);
    e.visitChildren(walk);
  };
  // The walk starts at the root's children, so the root element itself is never matched.
  if (Element* root = binding_->rootElement()) root->visitChildren(walk);
  return out;
}

Element& ComponentTester::one(const Finder& finder) {
  auto found = all(finder);
  // Zero matches and multiple matches both throw, with the count in the message.
  if (found.size() != 1)
    throw std::runtime_error("expected one element for " + finder.description + ", found " + std::to_string(found.size()));
  return *found.front();
}

Rect ComponentTester::rectOf(const Finder& finder) {
  Element& e = one(finder);
  auto* box = dynamic_cast<RenderBox*>(e.findRenderObject());
  if (!box || !box->hasSize()) throw std::runtime_error("no laid-out box for " + finder.description);
  // Maps the top-left and bottom-right corners to global coordinates separately.
  Offset tl = box->localToGlobal(Offset());
  Offset br = box->localToGlobal(Offset(box->size().width, box->size().height));
  return Rect(tl.dx, tl.dy, br.dx, br.dy);
}

engine::Image ComponentTester::takeImage() {
  // A new frame number invalidates the cache, so pumping forces a fresh render.
  if (cached_.isNull() || cachedFrame_ != scheduler_->frameNumber()) {
    cached_ = binding_->renderImage();
    cachedFrame_ = scheduler_->frameNumber();
  }
  return cached_;
}

Color ComponentTester::pixelAt(Offset logical) {
  double r = binding_->viewConfiguration().devicePixelRatio;
  // Converts logical to physical pixels. Example: ratio 2 and (10.5, 3) give pixel (21, 6).
  return takeImage().pixel(int(std::floor(logical.dx * r)), int(std::floor(logical.dy * r)));
}

void ComponentTester::writePng(const std::string& path) { takeImage().writePng(path); }

void ComponentTester::sendPointer(const engine::PointerEvent& event) {
  engine::PointerEvent e = event;
  // Events carry the current frame time, not the caller's time stamp.
  e.timeStamp = scheduler_->currentFrameTimeStamp();
  binding_->handlePointerEvent(e);
  loop_.flush();
}

void ComponentTester::hover(Offset position) {
  engine::PointerEvent e;
  e.change = engine::PointerChange::hover;
  e.kind = engine::PointerDeviceKind::mouse;
  e.position = position;
  sendPointer(e);
}

}  // namespace ui
