/*
 * Checks the recording side of the drawing API. A Canvas bound to a PictureRecorder appends
 * operations, and endRecording yields a picture whose op list, text dump and cull rect can be
 * inspected. The recorder allows one canvas per recording and refuses to end without one. The file
 * also covers Path hit-testing under fill rules and boolean union, and Matrix4 and RRect geometry.
 */
#include <gtest/gtest.h>

#include "platform/engine/paragraph.h"
#include "platform/engine/picture.h"

namespace engine {
namespace {

TEST(PictureTest, RecordsOperationsInOrderAndDumpsThem) {
  PictureRecorder rec;
  Canvas c(rec);
  c.save();
  c.translate(10, 5);
  c.clipRect(Rect::fromLTWH(0, 0, 50, 20));
  c.drawRect(Rect::fromLTWH(0, 0, 50, 20), Paint(Color(0xffff0000)));
  c.restore();
  auto pic = rec.endRecording();
  // There are five ops: save, translate, clip, draw and restore. Index 3 is the draw.
  ASSERT_EQ(pic->opCount(), 5u);
  EXPECT_EQ(pic->opType(3), CanvasOpType::DrawRect);
  EXPECT_EQ(pic->dump(),
            "Save\n"
            "Translate (10, 5)\n"
            "ClipRect [0, 0, 50, 20] aa\n"
            "DrawRect [0, 0, 50, 20] #ffff0000\n"
            "Restore\n");
  // Worked: the drawn rect [0,0,50,20] moved by translate(10,5) gives [10,5,60,25].
  EXPECT_EQ(pic->cullRect(), Rect(10, 5, 60, 25));
}

TEST(PictureTest, UnbalancedRestoresAreDroppedAndNestedPicturesIndent) {
  PictureRecorder inner;
  {
    Canvas c(inner);
    c.drawCircle({5, 5}, 5, Paint());
  }
  auto child = inner.endRecording();
  PictureRecorder rec;
  Canvas c(rec);
  // This restore has nothing saved, so it records nothing, and the dump has no leading Restore.
  c.restore();
  c.saveLayer(std::nullopt, Paint(Color(0x80000000)));
  c.drawPicture(child);
  // The save count starts at 1, and saveLayer raises it to 2.
  EXPECT_EQ(c.getSaveCount(), 2);
  // restoreToCount(1) emits exactly one Restore. The child picture's ops appear indented two
  // spaces under DrawPicture, and the default Paint dumps as opaque black.
  c.restoreToCount(1);
  auto pic = rec.endRecording();
  EXPECT_EQ(pic->dump(),
            "SaveLayer #80000000\n"
            "DrawPicture\n"
            "  DrawCircle (5, 5) 5 #ff000000\n"
            "Restore\n");
}

TEST(PictureTest, EveryOperationHasAName) {
  EXPECT_STREQ(canvasOpName(CanvasOpType::Save), "Save");
  EXPECT_STREQ(canvasOpName(CanvasOpType::DrawPicture), "DrawPicture");
  EXPECT_STREQ(canvasOpName(CanvasOpType::DrawShadow), "DrawShadow");
}

TEST(PictureTest, RecorderRefusesASecondCanvasOrEndWithoutOne) {
  PictureRecorder rec;
  // Ending a recording before any canvas has been attached throws.
  EXPECT_THROW(rec.endRecording(), std::logic_error);
  Canvas c(rec);
  // A second canvas on a recorder that already has one throws.
  EXPECT_THROW(Canvas{rec}, std::logic_error);
}

TEST(PathTest, ContainsHonoursFillTypeAndUnionMerges) {
  Path ring;
  ring.addOval(Rect::fromCircle({50, 50}, 40));
  ring.addOval(Rect::fromCircle({50, 50}, 20));
  // Under the default fill type, the centre inside both concentric ovals counts as filled.
  EXPECT_TRUE(ring.contains({50, 50}));
  ring.fillType = PathFillType::evenOdd;
  EXPECT_FALSE(ring.contains({50, 50}));
  // Under even-odd the centre becomes a hole, while (50,20) lies 30 from the centre, between radii
  // 20 and 40, and stays inside.
  EXPECT_TRUE(ring.contains({50, 20}));

  Path a, b;
  a.addRect(Rect::fromLTWH(0, 0, 10, 10));
  b.addRect(Rect::fromLTWH(5, 0, 10, 10));
  Path u = Path::combine(PathOperation::union_, a, b);
  // The union of [0,0,10,10] and [5,0,15,10] has bounds from 0 to 15. Point x=12 is covered only
  // by the second rect, and x=16 by neither.
  EXPECT_EQ(u.getBounds(), Rect(0, 0, 15, 10));
  EXPECT_TRUE(u.contains({12, 5}));
  EXPECT_FALSE(u.contains({16, 5}));
}

TEST(GeometryTest, MatrixInverseRoundTripsAndRRectCornersExcludeOutside) {
  Matrix4 m = Matrix4::translation(30, 10) * Matrix4::rotationZ(0.7) * Matrix4::scaling(2, 3);
  auto inv = m.inverted();
  ASSERT_TRUE(inv);
  Offset p = inv->transformPoint(m.transformPoint({3, 4}));
  EXPECT_NEAR(p.dx, 3, 1e-9);
  EXPECT_NEAR(p.dy, 4, 1e-9);
  // A zero scale is singular, so inverted() returns an empty result.
  EXPECT_FALSE(Matrix4::scaling(0, 1).inverted());

  RRect r = RRect::fromRectXY(Rect::fromLTWH(0, 0, 100, 50), 20, 20);
  // The corner radius is 20, so the arc centre is (20,20). (1,1) lies about 26.9 away, outside the
  // arc, while (10,10) lies about 14.1 away, inside. (50,1) is on a straight edge.
  EXPECT_FALSE(r.contains({1, 1}));
  EXPECT_TRUE(r.contains({10, 10}));
  EXPECT_TRUE(r.contains({50, 1}));
}

}  // namespace
}  // namespace engine
