/*
 * Tests the layer tree's parent and sibling links and how each effect layer renders. Most tests
 * build solid boxes under an OffsetLayer root, render a fixed rectangle with toImageSync and check
 * single pixels whose colours follow from the geometry.
 */
#include <gtest/gtest.h>

#include "platform/engine/layer.h"

namespace engine {
namespace {

// One filled rectangle wrapped in a leaf layer; an empty rect and default colour serve where only
// the tree shape matters.
std::shared_ptr<PictureLayer> box(Rect r, Color c) {
  PictureRecorder rec;
  Canvas canvas(rec);
  canvas.drawRect(r, Paint(c));
  return std::make_shared<PictureLayer>(rec.endRecording());
}

TEST(LayerTest, ChildrenAreWalkedBySiblingsAndMoveBetweenParents) {
  auto a = std::make_shared<ContainerLayer>(), b = std::make_shared<ContainerLayer>();
  auto x = box({}, {}), y = box({}, {}), z = box({}, {});
  a->append(x);
  a->append(y);
  a->append(z);
  EXPECT_EQ(a->firstChild(), x.get());
  EXPECT_EQ(x->nextSibling(), y.get());
  EXPECT_EQ(z->previousSibling(), y.get());
  // Appending to b detaches y from a, which relinks x straight to z.
  b->append(y);
  EXPECT_EQ(y->parent(), b.get());
  EXPECT_EQ(x->nextSibling(), z.get());
  y->remove();
  EXPECT_EQ(b->firstChild(), nullptr);
  EXPECT_EQ(y->parent(), nullptr);
}

TEST(LayerTest, EffectsComposeIntoTheImage) {
  auto root = std::make_shared<OffsetLayer>();
  auto offset = std::make_shared<OffsetLayer>(Offset(10, 0));
  offset->append(box(Rect(0, 0, 10, 10), Color(0xffff0000)));
  root->append(offset);
  auto opacity = std::make_shared<OpacityLayer>(128, Offset(0, 20));
  opacity->append(box(Rect(0, 0, 10, 10), Color(0xff0000ff)));
  root->append(opacity);
  auto clip = std::make_shared<ClipRectLayer>(Rect(20, 20, 25, 25), Clip::hardEdge);
  clip->append(box(Rect(20, 20, 40, 40), Color(0xff00ff00)));
  root->append(clip);
  auto transform = std::make_shared<TransformLayer>(Matrix4::scaling(2, 2));
  transform->append(box(Rect(15, 0, 20, 5), Color(0xff000000)));
  root->append(transform);

  // The red box spans x 10..20, so (15,5) is red and (5,5) empty; the clip keeps only 20..25 of
  // the green box, so (30,30) is empty; scaling by 2 moves the black box to 30..40 by 0..10.
  Image img = root->toImageSync(Rect::fromLTWH(0, 0, 40, 40));
  EXPECT_EQ(img.pixel(15, 5), Color(0xffff0000));
  EXPECT_EQ(img.pixel(5, 5), Color());
  EXPECT_NEAR(img.pixel(5, 25).alpha(), 128, 1);
  EXPECT_EQ(img.pixel(22, 22), Color(0xff00ff00));
  EXPECT_EQ(img.pixel(30, 30), Color());
  EXPECT_EQ(img.pixel(35, 5), Color(0xff000000));
}

TEST(LayerTest, BackdropBlursWhatIsBehindWithinTheClip) {
  auto root = std::make_shared<OffsetLayer>();
  root->append(box(Rect(0, 0, 20, 40), Color(0xffffffff)));
  root->append(box(Rect(20, 0, 40, 40), Color(0xff000000)));
  auto clip = std::make_shared<ClipRectLayer>(Rect(10, 0, 30, 20), Clip::hardEdge);
  clip->append(std::make_shared<BackdropFilterLayer>(ImageFilter::blur(4, 4)));
  root->append(clip);
  // The blur applies only inside the clip (x 10..30, y 0..20): (20,10) mixes white and black into
  // a grey, while (20,30) lies below the clip and stays black.
  Image img = root->toImageSync(Rect::fromLTWH(0, 0, 40, 40));
  int blurred = img.pixel(20, 10).red(), sharp = img.pixel(20, 30).red();
  EXPECT_GT(blurred, 40);
  EXPECT_LT(blurred, 215);
  EXPECT_EQ(sharp, 0);
}

TEST(LayerTest, ShaderMaskFadesChildren) {
  auto mask = std::make_shared<ShaderMaskLayer>();
  mask->maskRect = Rect(0, 0, 100, 10);
  // The mask runs from opaque at x 0 to transparent at x 100; dstIn keeps the children's colour at
  // the mask's alpha, so about half at x 50.
  mask->shader = Gradient::linear({0, 0}, {100, 0}, {Color(0xffffffff), Color(0x00ffffff)});
  mask->blendMode = BlendMode::dstIn;
  mask->append(box(Rect(0, 0, 100, 10), Color(0xffff0000)));
  auto root = std::make_shared<OffsetLayer>();
  root->append(mask);
  Image img = root->toImageSync(Rect::fromLTWH(0, 0, 100, 10));
  EXPECT_GT(img.pixel(2, 5).alpha(), 240);
  EXPECT_NEAR(img.pixel(50, 5).alpha(), 128, 6);
  EXPECT_LT(img.pixel(98, 5).alpha(), 10);
}

TEST(LayerTest, FollowerDrawsAtItsLeaderAndHidesWhenUnlinked) {
  auto link = std::make_shared<LayerLink>();
  auto root = std::make_shared<OffsetLayer>();
  auto shifted = std::make_shared<OffsetLayer>(Offset(20, 20));
  auto leader = std::make_shared<LeaderLayer>(link, Offset(5, 5));
  shifted->append(leader);
  root->append(shifted);
  auto follower = std::make_shared<FollowerLayer>(link);
  follower->linkedOffset = {0, 10};
  follower->append(box(Rect(0, 0, 4, 4), Color(0xff0000ff)));
  root->append(follower);
  // The leader sits at (20,20)+(5,5) = (25,25); adding linkedOffset (0,10) puts the 4x4 box at
  // 25..29 by 35..39.
  Image img = root->toImageSync(Rect::fromLTWH(0, 0, 50, 50));
  EXPECT_EQ(img.pixel(26, 36), Color(0xff0000ff));

  // The test expects the link to lose its leader once it is detached and its last reference is
  // dropped.
  shifted->removeAllChildren();
  leader.reset();
  EXPECT_FALSE(link->hasLeader());
  follower->showWhenUnlinked = false;
  // With showWhenUnlinked off, the unlinked follower draws nothing.
  Image gone = root->toImageSync(Rect::fromLTWH(0, 0, 50, 50));
  EXPECT_EQ(gone.pixel(26, 36), Color());
}

// SCOPED_TRACE labels any failure with the clip kind.
TEST(LayerTest, AntiAliasedRoundedAndSuperellipseClips) {
  for (bool superellipse : {false, true}) {
    SCOPED_TRACE(superellipse ? "superellipse" : "rounded rect");
    auto root = std::make_shared<OffsetLayer>();
    RRect shape = RRect::fromRectXY(Rect(0, 0, 40, 40), 12, 12);
    std::shared_ptr<ContainerLayer> clip;
    if (superellipse)
      clip = std::make_shared<ClipRSuperellipseLayer>(shape, Clip::antiAlias);
    else
      clip = std::make_shared<ClipRRectLayer>(shape, Clip::antiAlias);
    clip->append(box(Rect(0, 0, 40, 40), Color(0xffff0000)));
    root->append(clip);
    Image img = root->toImageSync(Rect::fromLTWH(0, 0, 40, 40));
    // The 12-unit corner curve excludes (0,0), while (20,0) lies on a straight edge, so
    // anti-aliasing leaves it fully opaque.
    EXPECT_EQ(img.pixel(0, 0).alpha(), 0);
    EXPECT_EQ(img.pixel(20, 20), Color(0xffff0000));
    EXPECT_EQ(img.pixel(20, 0).alpha(), 255);
  }
}

}  // namespace
}  // namespace engine
