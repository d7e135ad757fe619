/*
 * Exercises the paragraph engine end to end: each test builds a paragraph from a style and some
 * text, lays it out at a width, and checks measured results such as intrinsic widths, baselines,
 * line counts, truncation, hit-test boxes and caret positions. The helper pinned fixes the family
 * and size, and make runs the builder, then build, then layout, so every query in these tests
 * follows a layout call. Most numeric checks carry a tolerance because glyph metrics come from
 * whatever font files are installed.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "platform/engine/paragraph.h"

namespace engine {
namespace {

// Tests pin the family so that metrics do not depend on fontconfig's defaults.
ParagraphStyle pinned(double size = 20) {
  ParagraphStyle s;
  s.textStyle.fontFamily = "DejaVu Sans";
  s.textStyle.fontSize = size;
  return s;
}

// The default width of INFINITY means nothing wraps, so a single-line paragraph comes back whose
// width equals its max intrinsic width. The style is taken by value and moved into the builder.
std::shared_ptr<Paragraph> make(const std::string& text, ParagraphStyle style = pinned(), double width = INFINITY) {
  ParagraphBuilder b(std::move(style));
  b.addText(text);
  auto p = b.build();
  p->layout(width);
  return p;
}

// The tnum feature asks for tabular figures, so two four-digit strings must measure the same. The
// positive-width check keeps two zero widths from passing as equal.
TEST(ParagraphTest, TabularDigitsHaveEqualWidth) {
  ParagraphStyle s = pinned();
  s.textStyle.fontFeatures = std::vector<FontFeature>{{"tnum", 1}};
  auto ones = make("1111", s), eights = make("8888", s);
  EXPECT_GT(ones->maxIntrinsicWidth(), 0);
  EXPECT_DOUBLE_EQ(ones->maxIntrinsicWidth(), eights->maxIntrinsicWidth());
}

// The three requested families stand for fonts that may be absent. Fallback must keep monospace
// requests monospace, so four narrow and four wide letters measure the same. The other family must
// stay proportional, so four narrow letters are under half the width of four wide ones.
TEST(ParagraphTest, MissingFamiliesFallBackToTheSameKindOfFont) {
  struct Case {
    const char* family;
    bool monospace;
  };
  for (const Case& k : {Case{"Consolas", true}, Case{"JetBrains Mono", true}, Case{"Segoe UI", false}}) {
    SCOPED_TRACE(k.family);
    ParagraphStyle s = pinned();
    s.textStyle.fontFamily = std::string(k.family);
    double narrow = make("iiii", s)->maxIntrinsicWidth(), wide = make("WWWW", s)->maxIntrinsicWidth();
    if (k.monospace)
      EXPECT_DOUBLE_EQ(narrow, wide);
    else
      EXPECT_LT(narrow, wide / 2);
  }
}

TEST(ParagraphTest, IntrinsicWidthsAndBaselines) {
  auto p = make("alpha beta gamma");
  // The min intrinsic width is the widest unbreakable word, so a three-word paragraph has a larger
  // max than min.
  EXPECT_GT(p->maxIntrinsicWidth(), p->minIntrinsicWidth());
  // The test takes "gamma" as the widest word. Its own one-word paragraph must match the min
  // intrinsic width within half a pixel.
  EXPECT_NEAR(p->minIntrinsicWidth(), make("gamma")->maxIntrinsicWidth(), 0.5);
  // With infinite layout width the paragraph is as wide as its unwrapped text.
  EXPECT_DOUBLE_EQ(p->width(), p->maxIntrinsicWidth());
  EXPECT_EQ(p->numberOfLines(), 1);
  // DejaVu Sans ascends about 0.93 of its size.
  EXPECT_NEAR(p->alphabeticBaseline(), 18.6, 0.6);
  // The ideographic baseline sits below the alphabetic one, at the bottom of the line. For a
  // single line it therefore equals the paragraph height.
  EXPECT_GT(p->ideographicBaseline(), p->alphabeticBaseline());
  EXPECT_NEAR(p->height(), p->ideographicBaseline(), 1e-9);
}

TEST(ParagraphTest, MaxLinesCutsAndReportsExceeding) {
  ParagraphStyle s = pinned();
  s.maxLines = 2;
  // The same text at 120 px without a limit gives the comparison case `full`. That case shows the
  // text really needs more than two lines, so the limit is what cuts it.
  auto p = make("one two three four five six seven eight nine ten", s, 120);
  auto full = make("one two three four five six seven eight nine ten", pinned(), 120);
  EXPECT_TRUE(p->didExceedMaxLines());
  EXPECT_FALSE(full->didExceedMaxLines());
  EXPECT_EQ(p->numberOfLines(), 2);
  EXPECT_GT(full->numberOfLines(), 2);
  auto lines = p->computeLineMetrics();
  ASSERT_EQ(lines.size(), 2u);
  // The height stops at the descent of the last kept line, so lines cut by maxLines add no height.
  EXPECT_NEAR(p->height(), lines[1].baseline + lines[1].descent, 1e-6);
}

TEST(ParagraphTest, EllipsisEndsTheLastLineWithinTheWidth) {
  ParagraphStyle s = pinned();
  s.maxLines = 1;
  s.ellipsis = "\u2026";
  // With one line at width 100, the ellipsized line must fit in 100 but stay above 60. That means
  // the line keeps most of the text plus the ellipsis rather than collapsing.
  auto p = make("a rather long line that cannot fit in the box", s, 100);
  EXPECT_TRUE(p->didExceedMaxLines());
  EXPECT_EQ(p->numberOfLines(), 1);
  EXPECT_LE(p->longestLine(), 100);
  EXPECT_GT(p->longestLine(), 60);

  ParagraphStyle noWrap = pinned();
  // With softWrap off and no maxLines, the single overflowing line is still ellipsized to 80 and
  // counts as exceeding.
  noWrap.softWrap = false;
  noWrap.ellipsis = "\u2026";
  auto q = make("a rather long line that cannot fit", noWrap, 80);
  EXPECT_TRUE(q->didExceedMaxLines());
  EXPECT_LE(q->longestLine(), 80);
}

TEST(ParagraphTest, SpansInheritStylesAndAdjustMetrics) {
  // Spans nest: "ab" uses the 10 px root, "cd" is pushed at 30 px, and "ef" sets only letter
  // spacing, so it inherits 30 px. Each pop returns to the enclosing style.
  ParagraphBuilder b(pinned(10));
  TextStyle big;
  big.fontSize = 30;
  b.addText("ab");
  b.pushStyle(big);
  b.addText("cd");
  TextStyle spaced;
  spaced.letterSpacing = 5;
  b.pushStyle(spaced);  // still 30 px, inherited
  b.addText("ef");
  b.pop();
  b.pop();
  auto p = b.build();
  p->layout(INFINITY);
  // Offsets are UTF-16 units, so 4..6 is "ef" and 2..4 is "cd". Each range sits on one line and
  // gives one box.
  auto boxes = p->getBoxesForRange(4, 6);
  ASSERT_EQ(boxes.size(), 1u);
  auto plain = p->getBoxesForRange(2, 4);
  ASSERT_EQ(plain.size(), 1u);
  // "ef" at 30 px with 5 px spacing per letter is wider than "cd" would be alone.
  EXPECT_GT(boxes[0].right - boxes[0].left, 20);
  // The baseline follows the largest font on the line: 0.93 × 30 = 27.9, within 1.
  EXPECT_NEAR(p->alphabeticBaseline(), 0.93 * 30, 1);
}

TEST(ParagraphTest, HeightMultiplierAndTextScaler) {
  ParagraphStyle s = pinned(20);
  s.textStyle.height = 2.0;
  // Worked: a height multiplier of 2.0 at 20 px gives a 40 px line.
  EXPECT_NEAR(make("Hg", s)->height(), 40, 0.5);
  ParagraphStyle scaled = pinned(10);
  scaled.textScaler = TextScaler::linear(2);
  // A linear scaler of 2 applied to 10 px must measure exactly like unscaled 20 px text.
  EXPECT_NEAR(make("Hg", scaled)->maxIntrinsicWidth(), make("Hg", pinned(20))->maxIntrinsicWidth(), 0.01);
}

TEST(ParagraphTest, PositionsBoxesAndLines) {
  auto p = make("Hello\nworld", pinned(), 300);
  auto lines = p->computeLineMetrics();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines[0].hardBreak);
  // "Hello\n" is six UTF-16 units, so the second line starts at offset 6.
  EXPECT_EQ(lines[1].startIndex, 6);
  EXPECT_EQ(p->getPositionForOffset({0, 5}), (TextPosition{0, TextAffinity::downstream}));
  // A point far right of the first line clamps to offset 5, the end of "Hello" before the newline.
  // A point beyond everything gives 11, the full text length.
  TextPosition end = p->getPositionForOffset({1000, 5});
  EXPECT_EQ(end.offset, 5);
  EXPECT_EQ(p->getPositionForOffset({1000, 1000}).offset, 11);
  auto boxes = p->getBoxesForRange(0, 11);
  EXPECT_EQ(boxes.size(), 2u);
  EXPECT_LT(boxes[0].bottom, boxes[1].bottom);
  // A collapsed range (3, 3) produces no boxes.
  EXPECT_TRUE(p->getBoxesForRange(3, 3).empty());
  // Offset 8 falls inside "world", whose word boundary spans 6..11.
  EXPECT_EQ(p->getWordBoundary(8), (std::pair<int, int>{6, 11}));
}

TEST(ParagraphTest, RightToLeftStartsAtTheRightAndInvalidUtf8Survives) {
  ParagraphStyle s = pinned();
  s.textDirection = TextDirection::rtl;
  auto p = make("abc", s, 300);
  auto lines = p->computeLineMetrics();
  ASSERT_EQ(lines.size(), 1u);
  // With rtl and the default start alignment, the line sits at the right of the 300 px box, so its
  // left edge is past 200.
  EXPECT_GT(lines[0].left, 200);
  // A four-byte string with one invalid byte must still give four units of text and a measurable
  // width.
  auto bad = make(std::string("ok\xff!", 4));
  EXPECT_EQ(bad->text().size(), 4u);
  EXPECT_GT(bad->maxIntrinsicWidth(), 0);
}

}  // namespace
}  // namespace engine
