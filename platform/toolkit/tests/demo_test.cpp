#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <unistd.h>

#include "platform/toolkit/demo/demo_scene.h"
#include "platform/toolkit/testing/component_tester.h"
#include "platform/toolkit/text.h"

namespace ui {
namespace {

using std::chrono::milliseconds;

TEST(DemoTest, SceneRendersAndItsSpringMovesTheBall) {
  ComponentTester t(Size(640, 400));
  t.pumpComponent(demo::demoScene());
  EXPECT_TRUE(t.any(find::text("Row 1")));
  EXPECT_TRUE(t.any(find::text("Glass")));
  auto ballAt = [&] {
    // The ball is the only red thing along its track.
    for (int x = 0; x < 640; ++x)
      if (t.pixelAt({double(x), 400 - 12 - 18.0}).red() > 200 && t.pixelAt({double(x), 400 - 30.0}).green() < 100)
        return x;
    return -1;
  };
  int start = ballAt();
  for (int i = 0; i < 12; ++i) t.pump(milliseconds(16));
  int later = ballAt();
  EXPECT_GE(start, 0);
  EXPECT_GT(later, start + 50);
  // The background outside the panel is unblurred and opaque.
  EXPECT_EQ(t.pixelAt({4, 4}), Color(0xfff1faee));
  // Inside the clipped panel the backdrop is softened: no fully dark text pixel.
  int darkInPanel = 0, darkOutside = 0;
  for (int y = 100; y < 220; ++y)
    for (int x = 90; x < 140; ++x) darkInPanel += t.pixelAt({double(x), double(y)}).red() < 0x40;
  for (int y = 100; y < 220; ++y)
    for (int x = 20; x < 70; ++x) darkOutside += t.pixelAt({double(x), double(y)}).red() < 0x40;
  EXPECT_GT(darkOutside, 0);
  EXPECT_EQ(darkInPanel, 0);
  // The panel's rounded corner leaves the background there.
  EXPECT_EQ(t.pixelAt({80.5, 90.5}).red(), t.pixelAt({4, 4}).red());

  auto path = std::filesystem::temp_directory_path() / ("demo_scene_" + std::to_string(::getpid()) + ".png");
  t.writePng(path.string());
  engine::Image back = engine::Image::readPng(path.string());
  std::filesystem::remove(path);
  EXPECT_EQ(back.width(), 640);
  EXPECT_TRUE(back.samePixels(t.takeImage()));
}

}  // namespace
}  // namespace ui
