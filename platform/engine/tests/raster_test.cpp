/*
 * Renders recorded pictures to pixel images and checks single pixels. This covers fills, pixel
 * ratio, anti-aliased and rounded clips, fill rules, blend modes, group opacity, gradients, blur,
 * colour matrices, shadows, scaled images and a PNG round trip. The draw helper records the body
 * into a fresh recorder and rasterises it at w×h device pixels. expectNear compares each channel
 * within a tolerance so that blend rounding does not fail the tests.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

#include "platform/engine/picture.h"
#include "platform/engine/raster.h"

namespace engine {
namespace {

constexpr Color kRed(0xffff0000), kGreen(0xff00ff00), kBlue(0xff0000ff);

// ratio maps logical units to device pixels. Image size is given in device pixels.
Image draw(int w, int h, const std::function<void(Canvas&)>& body, double ratio = 1) {
  PictureRecorder rec;
  Canvas c(rec);
  body(c);
  return renderPicture(*rec.endRecording(), w, h, ratio);
}

void expectNear(Color actual, Color expected, int tolerance) {
  EXPECT_NEAR(actual.alpha(), expected.alpha(), tolerance);
  EXPECT_NEAR(actual.red(), expected.red(), tolerance);
  EXPECT_NEAR(actual.green(), expected.green(), tolerance);
  EXPECT_NEAR(actual.blue(), expected.blue(), tolerance);
}

TEST(RasterTest, FillsShapesAtTheirPixelsOnly) {
  Image img = draw(40, 40, [](Canvas& c) {
    c.drawRect(Rect(10, 10, 30, 30), Paint(kRed));
    c.drawCircle({35, 5}, 3, Paint(kBlue));
  });
  EXPECT_EQ(img.pixel(20, 20), kRed);
  EXPECT_EQ(img.pixel(5, 5), Color());
  EXPECT_EQ(img.pixel(35, 5), kBlue);
  // A pixel outside the image reads as transparent rather than failing.
  EXPECT_EQ(img.pixel(-1, 0), Color());
}

TEST(RasterTest, PixelRatioScalesLogicalUnits) {
  Image img = draw(20, 20, [](Canvas& c) { c.drawRect(Rect(0, 0, 5, 5), Paint(kGreen)); }, 2);
  // Worked: at ratio 2 the 5-unit rect covers device pixels 0..9, so pixel 9 is green and pixel 10
  // is empty.
  EXPECT_EQ(img.pixel(9, 9), kGreen);
  EXPECT_EQ(img.pixel(10, 10), Color());
}

TEST(RasterTest, AntiAliasedClipEdgesBlendAndHardEdgesDoNot) {
  for (bool aa : {true, false}) {
    SCOPED_TRACE(aa ? "anti-aliased" : "hard edge");
    Image img = draw(20, 10, [aa](Canvas& c) {
      // The clip edge at 10.5 cuts device column 10 in half. Anti-aliasing should give that column
      // about half alpha (128 ± 8), and a hard edge leaves it fully in or fully out.
      c.clipRect(Rect(0, 0, 10.5, 10), ClipOp::intersect, aa);
      c.drawPaint(Paint(kGreen));
    });
    EXPECT_EQ(img.pixel(9, 5), kGreen);
    EXPECT_EQ(img.pixel(11, 5), Color());
    int edge = img.pixel(10, 5).alpha();
    if (aa)
      EXPECT_NEAR(edge, 128, 8);
    else
      EXPECT_TRUE(edge == 0 || edge == 255) << edge;
  }
}

TEST(RasterTest, RoundedClipCutsCornersSmoothly) {
  Image img = draw(40, 40, [](Canvas& c) {
    c.clipRRect(RRect::fromRectXY(Rect(0, 0, 40, 40), 16, 16));
    c.drawPaint(Paint(kRed));
  });
  // The 16 px corner radius puts pixel (0,0) outside the rounded clip.
  EXPECT_EQ(img.pixel(0, 0), Color());
  EXPECT_EQ(img.pixel(20, 20), kRed);
  // Somewhere along the diagonal the corner passes through partial coverage.
  bool partial = false;
  // The diagonal from (0,0) to (15,15) crosses the corner arc, so at least one pixel there has
  // partial alpha.
  for (int i = 0; i < 16; ++i) {
    int a = img.pixel(i, i).alpha();
    partial = partial || (a > 0 && a < 255);
  }
  EXPECT_TRUE(partial);
}

TEST(RasterTest, EvenOddPathLeavesTheInnerContourEmpty) {
  Image img = draw(100, 100, [](Canvas& c) {
    Path p;
    p.fillType = PathFillType::evenOdd;
    p.addOval(Rect::fromCircle({50, 50}, 40));
    p.addOval(Rect::fromCircle({50, 50}, 20));
    c.drawPath(p, Paint(kBlue));
  });
  EXPECT_EQ(img.pixel(50, 50), Color());
  // (50,20) is 30 from the centre, between the two contours, so it is filled, while the centre
  // falls inside both contours and stays empty.
  EXPECT_EQ(img.pixel(50, 20), kBlue);
}

TEST(RasterTest, BlendModes) {
  struct Case {
    const char* name;
    BlendMode mode;
    Color paint;
    Color expected;
  };
  // Worked: dstOut with paint alpha 0x80 (128) leaves red at alpha 255 − 128 = 127 (0x7f). plus
  // adds the blue channel to red, and clear empties the pixel.
  const Case cases[] = {
      {"clear", BlendMode::clear, kBlue, Color()},
      {"destination out", BlendMode::dstOut, Color(0xff000000), Color()},
      {"destination out half", BlendMode::dstOut, Color(0x80000000), Color(0x7fff0000)},
      {"plus", BlendMode::plus, Color(0xff0000ff), Color(0xffff00ff)},
      {"source over", BlendMode::srcOver, kBlue, kBlue},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // Each case paints red everywhere, then draws the centre square with the case's mode. (10,10)
    // samples the blended area and (1,1) samples untouched red.
    Image img = draw(20, 20, [&](Canvas& c) {
      c.drawRect(Rect(0, 0, 20, 20), Paint(kRed));
      Paint p(k.paint);
      p.blendMode = k.mode;
      c.drawRect(Rect(5, 5, 15, 15), p);
    });
    expectNear(img.pixel(10, 10), k.expected, 2);
    EXPECT_EQ(img.pixel(1, 1), kRed);  // outside the shape nothing changed
  }
}

TEST(RasterTest, SaveLayerAppliesOpacityToTheGroupAsAWhole) {
  Image img = draw(30, 10, [](Canvas& c) {
    c.saveLayer(std::nullopt, Paint(Color(0x80000000)));
    c.drawRect(Rect(0, 0, 20, 10), Paint(kRed));
    c.drawRect(Rect(10, 0, 30, 10), Paint(kRed));
    c.restore();
  });
  // Both rects are composited inside the layer first, and the half opacity is applied once on
  // restore. The overlap at x=15 therefore matches the single-coverage alpha at x=5.
  EXPECT_NEAR(img.pixel(15, 5).alpha(), 128, 1);  // overlap not darker
  EXPECT_NEAR(img.pixel(5, 5).alpha(), 128, 1);
}

TEST(RasterTest, LinearAndSweepGradients) {
  Image lin = draw(100, 4, [](Canvas& c) {
    Paint p;
    p.shader = Gradient::linear({0, 0}, {100, 0}, {Color(0xff000000), Color(0xffffffff)});
    c.drawRect(Rect(0, 0, 100, 4), p);
  });
  // Black to white over 100 px puts about 128 at the midpoint and under 10 near the start.
  EXPECT_NEAR(lin.pixel(50, 2).red(), 128, 3);
  EXPECT_LT(lin.pixel(2, 2).red(), 10);

  Image sweep = draw(100, 100, [](Canvas& c) {
    Paint p;
    p.shader = Gradient::sweep({50, 50}, {kRed, kBlue});
    c.drawRect(Rect(0, 0, 100, 100), p);
  });
  // Clockwise from +x: right of the centre starts red, above it (3/4 turn) is mostly blue.
  Color right = sweep.pixel(90, 51), up = sweep.pixel(50, 10);
  EXPECT_GT(right.red(), 200);
  EXPECT_GT(up.blue(), 150);
  EXPECT_LT(up.red(), 100);
}

TEST(RasterTest, BlurSoftensEdgesAndKeepsTheInterior) {
  Image img = draw(60, 20, [](Canvas& c) {
    Paint layer;
    layer.imageFilter = ImageFilter::blur(3, 3);
    c.saveLayer(std::nullopt, layer);
    c.drawRect(Rect(0, 0, 30, 20), Paint(kRed));
    c.restore();
  });
  // A blur of 3 on a rect ending at x=30 gives the edge about half alpha and leaves some spill 3
  // px outside. The interior at x=10 stays exact and x=50, 20 px away, stays empty.
  EXPECT_NEAR(img.pixel(30, 10).alpha(), 128, 20);
  EXPECT_GT(img.pixel(33, 10).alpha(), 0);
  EXPECT_EQ(img.pixel(10, 10), kRed);
  EXPECT_EQ(img.pixel(50, 10).alpha(), 0);
}

TEST(RasterTest, ColorMatrixAndShadow) {
  Image img = draw(40, 40, [](Canvas& c) {
    Paint layer;
    // Swaps red and blue.
    layer.colorFilter = ColorFilter::fromMatrix({0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0});
    c.saveLayer(std::nullopt, layer);
    c.drawRect(Rect(0, 0, 10, 10), Paint(kRed));
    c.restore();
    Path p;
    p.addRect(Rect(20, 10, 30, 20));
    c.drawShadow(p, Color(0xff000000), 8, false);
  });
  // The layer's colour matrix turns the red rect blue when the layer is restored.
  EXPECT_EQ(img.pixel(5, 5), kBlue);
  // The shape's bottom edge is at y=20, so a shadow at elevation 8 reaches y=22.
  EXPECT_GT(img.pixel(25, 22).alpha(), 0);  // the shadow falls below the shape
}

TEST(RasterTest, DrawsImagesScaledAndWritesPng) {
  std::vector<std::uint32_t> px = {0xffff0000, 0xff00ff00, 0xff0000ff, 0xffffffff};
  Image src(2, 2, px);
  Image img = draw(20, 20, [&](Canvas& c) {
    Paint p;
    // With no filtering, each source pixel becomes a solid 10×10 block when 2×2 is scaled to
    // 20×20.
    p.filterQuality = FilterQuality::none;
    c.drawImageRect(src, Rect(0, 0, 2, 2), Rect(0, 0, 20, 20), p);
  });
  EXPECT_EQ(img.pixel(2, 2), kRed);
  EXPECT_EQ(img.pixel(17, 2), kGreen);
  EXPECT_EQ(img.pixel(2, 17), kBlue);

  // The process id in the file name keeps concurrent runs from sharing a file.
  auto path = std::filesystem::temp_directory_path() / ("engine_raster_" + std::to_string(::getpid()) + ".png");
  img.writePng(path.string());
  Image back = Image::readPng(path.string());
  std::filesystem::remove(path);
  EXPECT_TRUE(back.samePixels(img));
  // Reading a path that does not exist throws.
  EXPECT_THROW(Image::readPng("/nonexistent/x.png"), std::runtime_error);
}

}  // namespace
}  // namespace engine
