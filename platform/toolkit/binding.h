// Ties a component tree to a view: the build owner, the pipeline owner and
// the render view, driven by the scheduler's frames. Each frame builds,
// lays out, updates compositing bits, paints and composites a scene, then
// hands it to onScene (the window presents it). Pointer events are hit
// tested and dispatched here; the mouse tracker reports regions entered
// and left and picks the cursor. UI thread only.
//
//   Binding binding(scheduler, {Size(1280, 800), 1});
//   binding.attachRootComponent(make<MyApp>());
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "platform/engine/events.h"
#include "platform/engine/image.h"
#include "platform/engine/scene.h"
#include "platform/toolkit/build_owner.h"
#include "platform/toolkit/mouse_region.h"
#include "platform/toolkit/render_object.h"
#include "platform/toolkit/render_view.h"
#include "platform/toolkit/scheduler.h"

namespace ui {

class RootElement;

class Binding {
 public:
  Binding(Scheduler& scheduler, ViewConfiguration configuration);
  ~Binding();
  Binding(const Binding&) = delete;
  Binding& operator=(const Binding&) = delete;

  Scheduler& scheduler() const { return scheduler_; }
  BuildOwner& buildOwner() { return buildOwner_; }
  PipelineOwner& pipelineOwner() { return pipelineOwner_; }
  RenderView& renderView() const;
  Element* rootElement() const;

  void attachRootComponent(ComponentPtr component);
  void setViewConfiguration(const ViewConfiguration& c);
  const ViewConfiguration& viewConfiguration() const;

  // The frame's work; runs as the scheduler's persistent callback.
  void drawFrame();
  const engine::Scene* lastScene() const { return lastScene_.get(); }
  std::function<void(const engine::Scene&)> onScene;
  // The last frame rendered at the view's size and pixel ratio.
  engine::Image renderImage() const;

  BoxHitTestResult hitTest(Offset position);
  void handlePointerEvent(const engine::PointerEvent& event);
  const MouseCursor& currentCursor() const { return cursor_; }
  std::function<void(const MouseCursor&)> onCursorChanged;

 private:
  struct TrackedRegion {
    RenderMouseRegion* region;
    std::weak_ptr<bool> alive;
  };
  void updateMouse(const engine::PointerEvent& event, bool fromFrame);
  std::vector<TrackedRegion> regionsAt(Offset position);

  Scheduler& scheduler_;
  BuildOwner buildOwner_;
  PipelineOwner pipelineOwner_;
  std::unique_ptr<RootElement> root_;
  int frameCallback_ = 0;
  std::unique_ptr<engine::Scene> lastScene_;
  std::map<int, std::vector<HitTestEntry>> downPaths_;
  std::vector<TrackedRegion> hovered_;
  std::optional<engine::PointerEvent> lastMouse_;
  MouseCursor cursor_ = SystemMouseCursors::basic();
};

}  // namespace ui
