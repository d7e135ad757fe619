// A desktop window whose frames the toolkit draws. The embedding asks for a
// frame when the window is exposed, resized or after requestFrame; the
// handler builds a scene and calls present. Input is forwarded as engine
// events. Lives on the UI thread; needs a QGuiApplication.
//
//   DesktopWindow w("Zorvik", Size(1280, 800));
//   w.onFrame = [&] { w.present(*root->buildScene()); };
//   w.show();
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/engine/events.h"
#include "platform/engine/scene.h"

namespace engine {

class DesktopWindow {
 public:
  DesktopWindow(const std::string& title, Size logicalSize);
  ~DesktopWindow();
  DesktopWindow(const DesktopWindow&) = delete;
  DesktopWindow& operator=(const DesktopWindow&) = delete;

  void show();
  void close();
  void setTitle(const std::string& title);
  bool isVisible() const;
  Size logicalSize() const;
  double devicePixelRatio() const;
  // Asks for onFrame at the window's next refresh; repeated calls coalesce.
  void requestFrame();
  // Draws a scene in logical coordinates over a cleared background.
  void present(const Scene& scene, Color background = Color(0xffffffff));
  // The last presented frame in device pixels.
  Image lastFrame() const;

  std::function<void()> onFrame;
  std::function<void(Size logical, double devicePixelRatio)> onResize;
  std::function<void(const PointerEvent&)> onPointer;
  std::function<void(const KeyEvent&)> onKey;
  std::function<void()> onCloseRequested;

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace engine
