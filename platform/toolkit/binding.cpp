/*
 * Connects a scheduler to a component tree and its render view. Binding owns a root element whose
 * render object is the RenderView. Each scheduled frame runs build, layout, compositing bits,
 * paint and composite in that order, then reports the scene. Pointer events follow hit-test paths,
 * with press paths remembered per pointer, and mouse events also drive the enter, exit and hover
 * callbacks and the shown cursor.
 */
#include "platform/toolkit/binding.h"

#include <algorithm>
#include <cmath>

#include "platform/toolkit/render_object_component.h"

namespace ui {

namespace {

// Private root component: carries the view configuration into a RenderView and creates a
// RootElement.
class RootComponent final : public RenderObjectComponent {
 public:
  RootComponent(ComponentPtr child, ViewConfiguration config) : child(std::move(child)), config(config) {}
  ComponentPtr child;
  ViewConfiguration config;
  std::unique_ptr<Element> createElement() const override;
  std::unique_ptr<RenderObject> createRenderObject(BuildContext&) const override {
    return std::make_unique<RenderView>(config);
  }
};

}  // namespace

// The top of the element tree: holds the app's component above the render view.
class RootElement final : public SingleChildRenderObjectElement {
 public:
  using SingleChildRenderObjectElement::SingleChildRenderObjectElement;
  // Mounts with no parent and an empty slot; the owner is assigned first, before mount runs.
  void mountAsRoot(BuildOwner& owner) {
    assignOwner(owner);
    RenderObjectElement::mount(nullptr, Slot{});
  }
  void setChild(ComponentPtr child) {
    child_ = updateChild(std::move(child_), std::move(child), Slot{});
  }
  void update(ComponentPtr next) override { RenderObjectElement::update(std::move(next)); }

 protected:
  // Reconciles child_ against the child stored on the current RootComponent.
  void performRebuild() override {
    RenderObjectElement::performRebuild();
    child_ = updateChild(std::move(child_), static_cast<const RootComponent&>(component()).child, Slot{});
  }
};

std::unique_ptr<Element> RootComponent::createElement() const {
  return std::make_unique<RootElement>(shared_from_this());
}

Binding::Binding(Scheduler& scheduler, ViewConfiguration configuration)
    : scheduler_(scheduler), buildOwner_([this] { scheduler_.scheduleFrame(); }, &scheduler),
      pipelineOwner_([this] { scheduler_.scheduleFrame(); }) {
  // createElement returns a RootElement, so the cast after release matches the real type;
  // ownership moves to root_.
  root_.reset(static_cast<RootElement*>(make<RootComponent>(nullptr, configuration)->createElement().release()));
  root_->mountAsRoot(buildOwner_);
  pipelineOwner_.setRootNode(&renderView());
  // The scheduler calls drawFrame through this handle on every frame; the destructor removes it.
  frameCallback_ = scheduler_.addPersistentFrameCallback([this](rt::Duration) { drawFrame(); });
  scheduler_.scheduleFrame();
}

Binding::~Binding() {
  // The scheduler may outlive us; its callback must not.
  scheduler_.removePersistentFrameCallback(frameCallback_);
  // The pipeline root is cleared before unmounting the tree that owns the render view.
  pipelineOwner_.setRootNode(nullptr);
  root_->unmount();
  buildOwner_.finalizeTree();
}

RenderView& Binding::renderView() const { return static_cast<RenderView&>(*root_->renderObject()); }
Element* Binding::rootElement() const { return root_.get(); }

void Binding::attachRootComponent(ComponentPtr component) {
  // The new child is set inside a build scope, and finalizeTree runs right away rather than
  // waiting for the next frame.
  buildOwner_.buildScope(root_.get(), [&] { root_->setChild(std::move(component)); });
  buildOwner_.finalizeTree();
  scheduler_.scheduleFrame();
}

void Binding::setViewConfiguration(const ViewConfiguration& c) {
  renderView().setConfiguration(c);
  scheduler_.scheduleFrame();
}

const ViewConfiguration& Binding::viewConfiguration() const { return renderView().configuration(); }

void Binding::drawFrame() {
  if (!root_) return;
  buildOwner_.buildScope(root_.get());
  pipelineOwner_.flushLayout();
  pipelineOwner_.flushCompositingBits();
  pipelineOwner_.flushPaint();
  lastScene_ = renderView().compositeFrame();
  buildOwner_.finalizeTree();
  if (onScene) onScene(*lastScene_);
  // Regions may have moved under a still mouse.
  if (lastMouse_) updateMouse(*lastMouse_, true);
}

engine::Image Binding::renderImage() const {
  // Returns an empty image until a frame has been drawn.
  if (!lastScene_) return {};
  const auto& c = renderView().configuration();
  // Physical size rounds up: a logical 100.5 by 50 view at ratio 2 gives 201 by 100 pixels.
  int w = int(std::ceil(c.logicalSize.width * c.devicePixelRatio));
  int h = int(std::ceil(c.logicalSize.height * c.devicePixelRatio));
  return lastScene_->toImageSync(w, h, c.devicePixelRatio);
}

BoxHitTestResult Binding::hitTest(Offset position) {
  BoxHitTestResult result;
  renderView().hitTest(result, position);
  return result;
}

std::vector<Binding::TrackedRegion> Binding::regionsAt(Offset position) {
  std::vector<TrackedRegion> out;
  BoxHitTestResult r = hitTest(position);
  for (const auto& e : r.path())
    if (auto* m = dynamic_cast<RenderMouseRegion*>(e.target)) out.push_back({m, m->liveness()});
  return out;
}

void Binding::updateMouse(const engine::PointerEvent& event, bool fromFrame) {
  if (event.kind != engine::PointerDeviceKind::mouse) return;
  bool leaving = event.change == engine::PointerChange::remove;
  // A remove event leaves no regions, so every region hovered before gets onExit, and lastMouse_
  // is cleared so frames stop re-checking.
  std::vector<TrackedRegion> now = leaving ? std::vector<TrackedRegion>{} : regionsAt(event.position);
  auto contains = [](const std::vector<TrackedRegion>& v, RenderMouseRegion* r) {
    return std::any_of(v.begin(), v.end(), [r](const TrackedRegion& t) { return t.region == r; });
  };
  auto old = std::move(hovered_);
  hovered_ = now;
  // Exits innermost first, entries outermost first.
  for (const auto& t : old)
    if (!t.alive.expired() && !contains(now, t.region) && t.region->onExit) t.region->onExit(event);
  for (auto it = now.rbegin(); it != now.rend(); ++it)
    if (!contains(old, it->region) && it->region->onEnter) it->region->onEnter(event);
  // onHover fires only for real hover or move events, never for the re-check that drawFrame makes.
  if (!fromFrame && (event.change == engine::PointerChange::hover || event.change == engine::PointerChange::move))
    for (const auto& t : now)
      if (!t.alive.expired() && t.region->onHover) t.region->onHover(event);
  // The cursor is the first non-defer cursor along the path, otherwise the basic system cursor;
  // onCursorChanged hears only of changes.
  MouseCursor cursor = SystemMouseCursors::basic();
  for (const auto& t : now)
    if (t.region->cursor.kind != "defer") {
      cursor = t.region->cursor;
      break;
    }
  if (!(cursor == cursor_)) {
    cursor_ = cursor;
    if (onCursorChanged) onCursorChanged(cursor_);
  }
  if (leaving)
    lastMouse_.reset();
  else
    lastMouse_ = event;
}

void Binding::handlePointerEvent(const engine::PointerEvent& event) {
  using engine::PointerChange;
  std::vector<HitTestEntry> path;
  switch (event.change) {
    case PointerChange::down:
    case PointerChange::hover:
    case PointerChange::add:
    case PointerChange::scroll: {
      path = hitTest(event.position).path();
      // Only a down records its path; later move, up and cancel events for that pointer reuse it,
      // so they reach the targets hit at the press.
      if (event.change == PointerChange::down) downPaths_[event.pointer] = path;
      break;
    }
    case PointerChange::move:
    case PointerChange::up:
    case PointerChange::cancel: {
      auto it = downPaths_.find(event.pointer);
      if (it != downPaths_.end()) path = it->second;
      // up and cancel end the press, while move keeps it; a pointer with no recorded press gets an
      // empty path.
      if (event.change != PointerChange::move && it != downPaths_.end()) downPaths_.erase(it);
      break;
    }
    case PointerChange::remove: break;
  }
  for (const auto& entry : path)
    if (entry.targetAlive()) entry.target->handleEvent(event, entry);
  // Runs for every event after dispatch; updateMouse returns at once for anything that is not a
  // mouse.
  updateMouse(event, false);
}

}  // namespace ui
