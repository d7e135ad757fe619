/*
 * Opens a real window through the desktop embedding and installs an onFrame handler that presents
 * a scene with a blue rect over the left half of the window. The test pumps Qt events until a
 * frame arrives, then reads back the last frame. Samples are scaled by the device pixel ratio
 * because lastFrame is in device pixels.
 */
#include <gtest/gtest.h>

#include <QGuiApplication>

#include "platform/engine/desktop_application.h"
#include "platform/engine/layer.h"
#include "platform/engine/window.h"

namespace engine {
namespace {

TEST(DesktopWindowTest, PresentsAFrameOfTheScene) {
  int argc = 1;
  char name[] = "engine_tests";
  char* argv[] = {name, nullptr};
  // Torn down with the test rather than at exit, after Qt's own statics.
  DesktopApplication app(argc, argv);
  DesktopWindow w("test", Size(64, 48));
  EXPECT_EQ(w.logicalSize(), Size(64, 48));
  int frames = 0;
  w.onFrame = [&] {
    ++frames;
    PictureRecorder rec;
    Canvas c(rec);
    c.drawRect(Rect(0, 0, 32, 48), Paint(Color(0xff0000ff)));
    auto root = std::make_shared<OffsetLayer>();
    root->append(std::make_shared<PictureLayer>(rec.endRecording()));
    w.present(*root->buildScene());
  };
  w.show();
  w.requestFrame();
  // The loop runs at most 50 rounds of up to 20 ms each and stops as soon as a frame has run.
  for (int i = 0; i < 50 && frames == 0; ++i) QGuiApplication::processEvents(QEventLoop::AllEvents, 20);
  ASSERT_GT(frames, 0);
  Image last = w.lastFrame();
  double r = w.devicePixelRatio();
  EXPECT_EQ(last.pixel(int(10 * r), int(10 * r)), Color(0xff0000ff));
  // The right half shows present's default white background.
  EXPECT_EQ(last.pixel(int(50 * r), int(10 * r)), Color(0xffffffff));
}

}  // namespace
}  // namespace engine
