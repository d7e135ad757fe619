// Opens a window that shows the demo scene. Options: --seconds N quits
// after N seconds; --screenshot PATH writes the last frame as a PNG then.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "platform/engine/desktop_application.h"
#include "platform/engine/window.h"
#include "platform/runtime/qt_loop.h"
#include "platform/runtime/timer.h"
#include "platform/toolkit/binding.h"
#include "platform/toolkit/demo/demo_scene.h"

int main(int argc, char** argv) {
  double seconds = 0;
  std::string screenshot;
  // A flag with no following value is skipped. atof yields 0 for text that is not a number, which
  // leaves the quit timer off.
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--seconds") && i + 1 < argc) seconds = std::atof(argv[++i]);
    else if (!std::strcmp(argv[i], "--screenshot") && i + 1 < argc) screenshot = argv[++i];
  }
  engine::DesktopApplication app(argc, argv);
  rt::QtLoop loop;
  ui::Scheduler scheduler(loop);
  engine::DesktopWindow window("Engine demo", engine::Size(640, 400));
  ui::Binding binding(scheduler, {window.logicalSize(), window.devicePixelRatio()});
  // The scheduler's frame requests become window frame requests, and each window frame runs the
  // scheduler, which closes the loop between the two.
  scheduler.setFrameRequester([&] { window.requestFrame(); });
  binding.onScene = [&](const engine::Scene& scene) { window.present(scene); };
  window.onFrame = [&] { scheduler.runFrame(); };
  // Size and pixel-ratio changes reach the binding as a new view configuration.
  window.onResize = [&](engine::Size size, double ratio) { binding.setViewConfiguration({size, ratio}); };
  window.onPointer = [&](const engine::PointerEvent& e) { binding.handlePointerEvent(e); };
  window.onCloseRequested = [&] { loop.quit(0); };
  binding.attachRootComponent(ui::demo::demoScene());
  window.show();
  int frames = 0;
  // Counts frames for the final report. It is registered after attachRootComponent, so it counts
  // only frames run after this point.
  scheduler.addPersistentFrameCallback([&](rt::Duration) { ++frames; });
  rt::Timer quit;
  // Without --seconds, the app runs until its window asks to close.
  if (seconds > 0)
    quit = rt::Timer::once(std::chrono::milliseconds(long(seconds * 1000)), [&] {
      if (!screenshot.empty()) {
        engine::Image last = window.lastFrame();
        // A null image means no scene ever reached the window, and the run exits with code 1.
        if (last.isNull()) {
          std::fprintf(stderr, "no frame was presented\n");
          loop.quit(1);
          return;
        }
        last.writePng(screenshot);
      }
      std::printf("frames: %d\n", frames);
      // Exit code 0 requires more than one frame, so a run that produced at most one frame fails.
      loop.quit(frames > 1 ? 0 : 1);
    });
  return loop.exec();
}
