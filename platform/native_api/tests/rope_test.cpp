/*
 * Checks the Rope text structure: line and code-point accounting, slicing, insert and remove,
 * independent copies, comparison against a copy with one edit spliced in, and block line reads. A
 * randomized run compares the rope with a plain std::string after thousands of edits and also
 * bounds the tree height.
 */
#include "platform/native_api/rope.h"

#include <gtest/gtest.h>

#include <random>

namespace nativeapi {
namespace {

// Even with no text, there is exactly one empty line.
TEST(RopeTest, EmptyRopeHasOneEmptyLine) {
  Rope r;
  EXPECT_EQ(r.lenChars(), 0u);
  EXPECT_EQ(r.lenLines(), 1u);
  EXPECT_EQ(r.line(0), "");
  EXPECT_EQ(r.lines(0, 1), std::vector<std::string>{""});
  EXPECT_EQ(r.charToLine(0), 0u);
}

TEST(RopeTest, LinesAndOffsetsOfShortText) {
  Rope r("a\nb");
  EXPECT_EQ(r.lenLines(), 2u);
  EXPECT_EQ(r.lineToChar(1), 2u);
  EXPECT_EQ(r.charToLine(1), 0u);
  EXPECT_EQ(r.charToLine(2), 1u);
  // Offset 3 is the end of the text, which still maps to the last line.
  EXPECT_EQ(r.charToLine(3), 1u);  // the end belongs to the last line
  EXPECT_EQ(r.line(0), "a");
  EXPECT_EQ(r.line(1), "b");
  // A trailing newline opens a final empty line, so "x\n" has two lines.
  Rope trailing("x\n");
  EXPECT_EQ(trailing.lenLines(), 2u);
  EXPECT_EQ(trailing.line(1), "");
}

TEST(RopeTest, CountsCharactersAsCodePoints) {
  Rope r("a\xF0\x9F\x98\x80" "b\n\xC3\xA9");  // a, U+1F600, b, LF, e-acute
  EXPECT_EQ(r.lenChars(), 5u);
  EXPECT_EQ(r.slice(1, 2), "\xF0\x9F\x98\x80");
  EXPECT_EQ(r.lineToChar(1), 4u);
  // Position 2 is right after the emoji, so the euro sign goes between it and b.
  r.insert(2, "\xE2\x82\xAC");
  EXPECT_EQ(r.line(0), "a\xF0\x9F\x98\x80\xE2\x82\xAC" "b");
}

TEST(RopeTest, SnapshotsAreIndependent) {
  Rope r("hello\nworld");
  Rope snap = r;
  EXPECT_TRUE(r.sameText(snap, 0, 0, ""));
  r.insert(5, "!");
  EXPECT_FALSE(r.sameText(snap, 0, 0, ""));
  EXPECT_EQ(snap.text(), "hello\nworld");
  // Splicing the pending edit back out matches the saved text again.
  EXPECT_TRUE(r.sameText(snap, 5, 1, ""));
  // Inserting "!" at 5 into the saved copy matches the edited rope; a different insert does not.
  EXPECT_TRUE(snap.sameText(r, 5, 0, "!"));
  EXPECT_FALSE(snap.sameText(r, 5, 0, "?"));
}

// Random edits on a large text against a plain string: catches balancing and
// count bugs that short texts never reach.
TEST(RopeTest, RandomEditsMatchAPlainString) {
  // A fixed seed keeps the edit sequence the same on every run.
  std::mt19937 rng(7);
  std::string model;
  // The text is ASCII only, so the model's byte offsets equal the rope's code-point positions.
  for (int i = 0; i < 20000; ++i) model += (i % 37 == 0) ? '\n' : static_cast<char>('a' + i % 26);
  Rope r(model);
  for (int step = 0; step < 3000; ++step) {
    const auto pos = rng() % (model.size() + 1);
    if (rng() % 3 == 0 && !model.empty()) {
      // A removal is at most 49 code points, clamped to the end of the text.
      const auto end = std::min(model.size(), pos + rng() % 50);
      r.remove(pos, end);
      model.erase(pos, end - pos);
    } else {
      const std::string text = (rng() % 4 == 0) ? "\n" : std::string(1 + rng() % 3, 'x');
      r.insert(pos, text);
      model.insert(pos, text);
    }
  }
  ASSERT_EQ(r.text(), model);
  // Forty levels is the bound the rope must keep after these edits.
  EXPECT_LE(r.height(), 40);
  std::size_t line = 0, start = 0;
  // Walks the model line by line and checks each line's start, content and reverse mapping.
  for (std::size_t i = 0; i <= model.size(); ++i) {
    if (i == model.size() || model[i] == '\n') {
      ASSERT_EQ(r.lineToChar(line), start);
      ASSERT_EQ(r.line(line), model.substr(start, i - start));
      ASSERT_EQ(r.charToLine(i), line);
      ++line;
      start = i + 1;
    }
  }
  EXPECT_EQ(r.lenLines(), line);
}

TEST(RopeTest, LineBlocksSpanChunks) {
  std::string text;
  for (int i = 0; i < 1000; ++i) text += "line " + std::to_string(i) + "\n";
  Rope r(text);
  const auto block = r.lines(250, 506);
  ASSERT_EQ(block.size(), 256u);
  EXPECT_EQ(block.front(), "line 250");
  EXPECT_EQ(block.back(), "line 505");
  // Past the last text line comes the empty line after the final newline.
  EXPECT_EQ(r.lines(999, 1001), (std::vector<std::string>{"line 999", ""}));
}

}  // namespace
}  // namespace nativeapi
