/*
 * Checks layout, hit testing and painting on real render objects through ComponentTester: trees
 * are pumped into surfaces of fixed size, and the tests read back rectangles, hit-test paths,
 * layers, picture dumps and pixels. The pinned text style fixes the font family, size and colour,
 * so text metrics do not depend on the default style. The box helper wraps a ColoredBox in a fixed
 * SizedBox and can attach a key, which the tests use to find it with find::byKey. Expected
 * rectangles are derived by hand from the surface size, and each derivation is traced in the
 * comments below.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "platform/toolkit/basic.h"
#include "platform/toolkit/render_paragraph.h"
#include "platform/toolkit/testing/component_tester.h"
#include "platform/toolkit/text.h"

namespace ui {
namespace {

TextStyle pinned(double size = 16) {
  TextStyle s;
  s.fontFamily = "DejaVu Sans";
  s.fontSize = size;
  s.color = Color(0xff000000);
  return s;
}

// The key goes on the SizedBox, so rectOf(find::byKey) reports the box's laid-out rectangle.
ComponentPtr box(double w, double h, KeyPtr key = nullptr, Color c = Color(0xff808080)) {
  return make<SizedBox>(w, h, make<ColoredBox>(c), key);
}

TEST(LayoutTest, FlexGivesRemainingSpaceToFlexibleChildren) {
  ComponentTester t(Size(300, 100));
  auto a = Key::value("a"), b = Key::value("b"), c = Key::value("c");
  auto row = std::make_shared<Row>(Children{
      box(40, 20, a),
      make<Expanded>(make<SizedBox>(std::nullopt, 20.0, nullptr, b), 2),
      make<Expanded>(make<SizedBox>(std::nullopt, 10.0, nullptr, c), 1),
  });
  row->spacing = 10;
  // Top-left alignment gives the row loose constraints, so it lays out at the top-left corner
  // instead of being centred.
  t.pumpComponent(make<Align>(Alignment::topLeft(), row));
  EXPECT_EQ(t.rectOf(find::byKey(a)), Rect(0, 0, 40, 20));
  // 300 wide minus the 40 box minus two 10 gaps leaves 240; a flex of 2 out of 3 gives 160,
  // placing b from 50 to 210 and c's 80 from 220 to 300.
  EXPECT_EQ(t.rectOf(find::byKey(b)), Rect(50, 0, 210, 20));   // 240 left after the gaps, 2/3 of it
  EXPECT_EQ(t.rectOf(find::byKey(c)), Rect(220, 5, 300, 15));  // centred across
}

TEST(LayoutTest, MainAxisAlignmentsAndColumnDirection) {
  struct Case {
    const char* name;
    MainAxisAlignment alignment;
    double firstTop, secondTop;
  };
  // Two 20-high boxes in 100 leave 60 free: end starts at 60, center at 30, spaceBetween puts all
  // 60 between them (0 and 80), and spaceEvenly makes three 20 gaps (20 and 60).
  const Case cases[] = {
      {"start", MainAxisAlignment::start, 0, 20},
      {"end", MainAxisAlignment::end, 60, 80},
      {"center", MainAxisAlignment::center, 30, 50},
      {"spaceBetween", MainAxisAlignment::spaceBetween, 0, 80},
      {"spaceEvenly", MainAxisAlignment::spaceEvenly, 20, 60},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    ComponentTester t(Size(100, 100));
    auto col = std::make_shared<Column>(Children{box(10, 20, Key::value(1)), box(10, 20, Key::value(2))});
    col->mainAxisAlignment = k.alignment;
    col->crossAxisAlignment = CrossAxisAlignment::start;
    t.pumpComponent(col);
    EXPECT_EQ(t.rectOf(find::byKey(Key::value(1))).top, k.firstTop);
    EXPECT_EQ(t.rectOf(find::byKey(Key::value(2))).top, k.secondTop);
  }
}

TEST(LayoutTest, DryLayoutIntrinsicsAndBaselinesAgreeWithLayout) {
  ComponentTester t(Size(400, 200));
  auto small = pinned(12), big = pinned(24);
  auto row = std::make_shared<Row>(Children{make<Text>("small", small), make<Padding>(EdgeInsets::only(0, 7), make<Text>("Big", big))});
  // Baseline alignment moves each child vertically so their alphabetic baselines meet, which the
  // checks below confirm with global y values.
  row->crossAxisAlignment = CrossAxisAlignment::baseline;
  row->mainAxisSize = MainAxisSize::min;
  t.pumpComponent(make<Align>(Alignment::topLeft(), row));
  auto& flex = *static_cast<RenderFlex*>(t.one(find::byType<Row>()).findRenderObject());
  Size laid = flex.size();
  BoxConstraints c = BoxConstraints::loose(Size(400, 200));
  // Dry layout under the same loose constraints must predict the real size, and the max intrinsic
  // width must equal the laid-out width, since the row sizes to its content.
  EXPECT_EQ(flex.getDryLayout(c), laid);
  EXPECT_DOUBLE_EQ(flex.getMaxIntrinsicWidth(kInfinity), laid.width);
  // The baselines line up: both texts' baselines are at the same global y.
  auto* smallBox = static_cast<RenderBox*>(t.one(find::text("small")).findRenderObject());
  auto* bigBox = static_cast<RenderBox*>(t.one(find::text("Big")).findRenderObject());
  double smallBase = smallBox->localToGlobal({0, *smallBox->getDistanceToBaseline(TextBaseline::alphabetic)}).dy;
  double bigBase = bigBox->localToGlobal({0, *bigBox->getDistanceToBaseline(TextBaseline::alphabetic)}).dy;
  EXPECT_NEAR(smallBase, bigBase, 1e-9);
  EXPECT_NEAR(*flex.getDistanceToBaseline(TextBaseline::alphabetic), smallBase, 1e-9);
  // Text wraps at its min intrinsic width and keeps one line at its max.
  auto words = make<Text>("alpha beta gamma", pinned());
  t.pumpComponent(make<Align>(Alignment::topLeft(), words));
  auto* para = static_cast<RenderParagraph*>(t.one(find::text("alpha beta gamma")).findRenderObject());
  double minW = para->getMinIntrinsicWidth(kInfinity), maxW = para->getMaxIntrinsicWidth(kInfinity);
  EXPECT_LT(minW, maxW);
  // At the min intrinsic width the text wraps into more lines, so it is taller than at the max
  // width, where it fits on one line.
  EXPECT_GT(para->getMinIntrinsicHeight(minW), para->getMinIntrinsicHeight(maxW));
  EXPECT_EQ(para->size().width, maxW);
}

TEST(LayoutTest, AlignFactorsStackPositionsAndWrapRuns) {
  ComponentTester t(Size(200, 200));
  auto inner = Key::value("inner");
  t.pumpComponent(make<Align>(Alignment::topLeft(), make<Align>(Alignment::bottomRight(), box(20, 10, inner), 2.0, 3.0, Key::value("outer"))));
  // Width and height factors of 2 and 3 size the outer Align at twice and three times the 20x10
  // child, 40x30; bottomRight puts the child at 20..40 by 20..30.
  EXPECT_EQ(t.rectOf(find::byKey(Key::value("outer"))), Rect(0, 0, 40, 30));
  EXPECT_EQ(t.rectOf(find::byKey(inner)), Rect(20, 20, 40, 30));

  auto fill = Key::value("fill"), corner = Key::value("corner");
  t.pumpComponent(make<Center>(make<Stack>(Children{
      box(100, 80),
      Positioned::fill(make<ColoredBox>(Color(0xff00ff00), nullptr, fill)),
      [&] {
        auto p = std::make_shared<Positioned>(box(10, 10, corner));
        p->right = 5.0;
        p->bottom = 5.0;
        return p;
      }(),
  })));
  // The 100x80 box centred in 200x200 spans 50..150 by 60..140, and the fill child takes that
  // whole area.
  EXPECT_EQ(t.rectOf(find::byKey(fill)), Rect(50, 60, 150, 140));
  // Right and bottom insets of 5 put the 10x10 box's far corner at (145, 135).
  EXPECT_EQ(t.rectOf(find::byKey(corner)), Rect(135, 125, 145, 135));

  Children items;
  for (int i = 0; i < 5; ++i) items.push_back(box(60, 20, Key::value(i)));
  auto wrap = std::make_shared<Wrap>(items);
  wrap->spacing = 10;
  wrap->runSpacing = 5;
  t.pumpComponent(make<Align>(Alignment::topLeft(), make<SizedBox>(200.0, std::nullopt, wrap)));
  // Items are 60 wide with 10 gaps, so three fit at 0, 70 and 140 in 200; the fourth starts a new
  // run at y = 20 + 5.
  EXPECT_EQ(t.rectOf(find::byKey(Key::value(2))), Rect(140, 0, 200, 20));
  EXPECT_EQ(t.rectOf(find::byKey(Key::value(3))), Rect(0, 25, 60, 45));
}

TEST(HitTestTest, TransformedBoxesAreHitWhereTheyArePainted) {
  ComponentTester t(Size(200, 200));
  auto target = Key::value("target");
  // A 40x40 box scaled 2x about its centre, then rotated a quarter turn.
  t.pumpComponent(make<Center>(Transform::rotate(M_PI / 2, Transform::scale(2, make<ColoredBox>(Color(0xffff0000), make<SizedBox>(40.0, 40.0), target)))));
  // The ColoredBox's render object is the one the hit-test path must contain.
  auto* hitBox = t.one(find::byKey(target)).findRenderObject();
  auto hits = [&](Offset p) {
    auto result = t.binding().hitTest(p);
    for (const auto& e : result.path())
      if (e.target == hitBox) return std::optional<HitTestEntry>(e);
    return std::optional<HitTestEntry>();
  };
  EXPECT_TRUE(hits({100, 100}));
  // The unscaled box spans 80..120; the 2x scale widens it to 60..140, so (65, 65) hits only after
  // scaling and (15, 100) misses.
  EXPECT_TRUE(hits({65, 65}));   // inside the scaled box, outside the unscaled one
  EXPECT_FALSE(hits({15, 100}));
  auto e = hits({60 + 4, 100});  // near the scaled left edge
  ASSERT_TRUE(e);
  // The entry maps global points into the box: rotation turns x into y.
  Offset local = e->transform.transformPoint({100, 100});
  // The centre (100, 100) maps to the middle of the 40x40 box, (20, 20).
  EXPECT_NEAR(local.dx, 20, 1e-9);
  EXPECT_NEAR(local.dy, 20, 1e-9);
  EXPECT_NEAR(e->localPosition.dx, 20, 1e-9);
  // (64, 100) is 36 left of the centre; halving for the scale gives 18, and the quarter turn moves
  // that offset onto the y axis, giving (20, 38).
  EXPECT_NEAR(e->localPosition.dy, 38, 1e-9);
  // The path lists the box before its ancestors, ending with the view.
  auto path = t.binding().hitTest({100, 100}).path();
  ASSERT_GE(path.size(), 3u);
  EXPECT_EQ(path.front().target, hitBox);
  EXPECT_EQ(path.back().target, &t.binding().renderView());
}

TEST(HitTestTest, BehavioursAndMouseRegionsWithCursors) {
  ComponentTester t(Size(100, 100));
  std::vector<std::string> events;
  auto region = std::make_shared<MouseRegion>(make<SizedBox>(50.0, 50.0), SystemMouseCursors::click());
  region->onEnter = [&](const engine::PointerEvent&) { events.push_back("enter"); };
  region->onExit = [&](const engine::PointerEvent&) { events.push_back("exit"); };
  region->onHover = [&](const engine::PointerEvent&) { events.push_back("hover"); };
  auto ignored = make<IgnorePointer>(make<SizedBox>(100.0, 100.0));
  t.pumpComponent(make<Stack>(Children{make<Align>(Alignment::topLeft(), region), make<Align>(Alignment::bottomRight(), make<SizedBox>(30.0, 30.0, ignored))}));
  // The first hover into the 50x50 region fires enter and hover and sets the click cursor; (20,
  // 20) only hovers.
  t.hover({10, 10});
  EXPECT_EQ(t.binding().currentCursor(), SystemMouseCursors::click());
  t.hover({20, 20});
  // (80, 80) lies over the IgnorePointer, which takes no hits, so the region is exited and the
  // cursor falls back to basic.
  t.hover({80, 80});
  EXPECT_EQ(t.binding().currentCursor(), SystemMouseCursors::basic());
  EXPECT_EQ(events, (std::vector<std::string>{"enter", "hover", "hover", "exit"}));
}

// Paints a red square and counts its paints.
class Square final : public CustomPainter {
 public:
  explicit Square(int* paints) : paints(paints) {}
  int* paints;
  void paint(engine::Canvas& canvas, Size size) const override {
    ++*paints;
    canvas.drawRect(Rect::fromOffsetSize({}, size), engine::Paint(Color(0xffff0000)));
  }
  // Returning false means that only a layout or layer change could repaint it, so the paint count
  // shows whether the boundary reused its picture.
  bool shouldRepaint(const CustomPainter&) const override { return false; }
};

TEST(PaintTest, LayerHandlesAreReusedAcrossFrames) {
  ComponentTester t(Size(100, 100));
  int paints = 0;
  auto painter = std::make_shared<Square>(&paints);
  auto tree = [&](double opacity) {
    return make<Center>(make<Opacity>(opacity, make<RepaintBoundary>(make<CustomPaint>(painter, nullptr, Size(20, 20)))));
  };
  t.pumpComponent(tree(0.5));
  auto* opacity = t.one(find::byType<Opacity>()).findRenderObject();
  auto* boundary = t.one(find::byType<RepaintBoundary>()).findRenderObject();
  auto* opacityParentLayer = boundary->layer()->parent();
  ASSERT_NE(opacityParentLayer, nullptr);
  EXPECT_STREQ(opacityParentLayer->typeName(), "OpacityLayer");
  engine::ContainerLayer* boundaryLayer = boundary->layer();
  EXPECT_EQ(paints, 1);
  // 0.5 × 255 = 127.5, hence 128 within 1; 0.25 gives 63.75, hence 64 below.
  EXPECT_NEAR(t.pixelAt({50, 50}).alpha(), 128, 1);

  t.pumpComponent(tree(0.25));
  // A new opacity only updates the existing OpacityLayer, so the boundary keeps its layer and its
  // recorded picture.
  EXPECT_EQ(boundary->layer(), boundaryLayer);            // the boundary kept its layer
  EXPECT_EQ(boundary->layer()->parent(), opacityParentLayer);  // and the opacity layer was reused
  EXPECT_EQ(paints, 1);                                   // the boundary's content was not repainted
  EXPECT_NEAR(t.pixelAt({50, 50}).alpha(), 64, 1);
  (void)opacity;
}

TEST(PaintTest, RenderObjectsRecordTheExpectedPicture) {
  ComponentTester t(Size(100, 60));
  BoxDecoration d;
  d.color = Color(0xff2040ff);
  d.borderRadius = BoxDecoration::circular(6);
  t.pumpComponent(make<Padding>(EdgeInsets::all(10), make<DecoratedBox>(d, make<ClipRect>(make<ColoredBox>(Color(0xff00ff00))))));
  std::string dump = t.binding().lastScene()->picture()->dump();
  // The 10 padding inside 100x60 gives [10, 10, 90, 50]; the rounded radius makes the decoration a
  // path, and the clip is wrapped in Save and Restore.
  EXPECT_EQ(dump,
            "DrawPicture\n"
            "  DrawPath path 14 verbs [10, 10, 90, 50] #ff2040ff\n"
            "  Save\n"
            "  ClipRect [10, 10, 90, 50]\n"
            "  DrawRect [10, 10, 90, 50] #ff00ff00\n"
            "  Restore\n");
}

TEST(PaintTest, ClippedTextAndEllipsisFitTheirBox) {
  ComponentTester t(Size(120, 40));
  auto text = std::make_shared<Text>("a line much too long for the box", pinned(14));
  text->maxLines = 1;
  text->overflow = TextOverflow::ellipsis;
  t.pumpComponent(make<Align>(Alignment::topLeft(), text));
  auto* para = static_cast<RenderParagraph*>(t.one(find::byType<RichText>()).findRenderObject());
  // maxLines 1 with ellipsis truncates the long text, so the paragraph reports exceeding its lines
  // while staying within the 120-wide box.
  EXPECT_TRUE(para->didExceedMaxLines());
  EXPECT_LE(para->size().width, 120);
  // The box height is the paragraph height rounded up to a whole pixel.
  EXPECT_EQ(para->size().height, std::ceil(para->paragraph()->height()));
  // Something dark was drawn in the box and nothing below the line.
  auto img = t.takeImage();
  int dark = 0;
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 120; ++x) dark += img.pixel(x, y).alpha() > 128;
  EXPECT_GT(dark, 50);
  // Row 30 lies below the single line, so it must stay fully transparent.
  for (int x = 0; x < 120; ++x) EXPECT_EQ(img.pixel(x, 30).alpha(), 0);
}

}  // namespace
}  // namespace ui
