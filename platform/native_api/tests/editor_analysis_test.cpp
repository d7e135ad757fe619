/*
 * Checks the editor analyses over a Rope: fold ranges from indentation and brackets, the indent
 * guides for a viewport, bracket matching by code-point position, and word extraction. Each test
 * builds a small rope and compares whole results, so the expected vectors pin down both order and
 * content. The fold test's line-numbered text is the reference for the guide test too.
 */
#include "platform/native_api/editor_analysis.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace nativeapi {
namespace {

// Text with no indentation and no brackets yields no folds and no guides at all.
TEST(EditorAnalysisTest, FlatTextHasNoFoldsOrGuides) {
  Rope r("alpha\nbeta\ngamma\n");
  EXPECT_TRUE(computeFolds(r, 2).empty());
  EXPECT_TRUE(guidesForViewport(r, 0, 3, 2).empty());
}

TEST(EditorAnalysisTest, FoldsFollowIndentationAndBrackets) {
  Rope r(
      "proxies:\n"      // 0
      "  - name: a\n"   // 1
      "    type: ss\n"  // 2
      "\n"              // 3
      "  - name: b\n"   // 4
      "rules: [\n"      // 5
      "x]\n");          // 6
  const auto folds = computeFolds(r, 2);
  EXPECT_EQ(folds, (std::vector<FoldRange>{{0, 4}, {1, 2}, {5, 6}}));
  const auto guides = guidesForViewport(r, 2, 2, 2);
  EXPECT_EQ(guides, (std::vector<GuideBlock>{{0, 4, 0, 0}, {1, 2, 1, 2}}));
}

TEST(EditorAnalysisTest, MatchingBrackets) {
  // Positions count code points, so the four-byte emoji is position 12 and the final closing
  // bracket is position 13, not byte 16.
  Rope r("f(a[1], {b})\xF0\x9F\x98\x80)");
  EXPECT_EQ(matchingBracket(r, 1), std::optional<std::size_t>(11));
  EXPECT_EQ(matchingBracket(r, 11), std::optional<std::size_t>(1));
  // The brace at 8 pairs with the one at 10, nested inside the parentheses at 1 and 11.
  EXPECT_EQ(matchingBracket(r, 8), std::optional<std::size_t>(10));
  EXPECT_EQ(matchingBracket(r, 0), std::nullopt);   // not a bracket
  EXPECT_EQ(matchingBracket(r, 13), std::nullopt);  // a closer with no opener
}

TEST(EditorAnalysisTest, WordsAreDistinct) {
  // Hyphens stay inside a word, non-ASCII letters count as word characters, a leading digit is not
  // part of a word, and repeats appear once.
  Rope r("proxy-groups: [a, proxy-groups]\nname: caf\xC3\xA9 x1 _id 9lives");
  auto words = extractWords(r);
  std::sort(words.begin(), words.end());
  // "proxy-groups" appears once although it occurs twice, and "9lives" gives "lives".
  EXPECT_EQ(words, (std::vector<std::string>{"_id", "caf\xC3\xA9", "lives", "name", "proxy-groups", "x1"}));
}

}  // namespace
}  // namespace nativeapi
