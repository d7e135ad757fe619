/*
 * Tests RopeBridge against the bound library. It covers queries counted in characters rather than
 * bytes, edits and snapshots, chunked uploads with UTF-8 checks, opening files with CRLF turned
 * into LF, and disposal while a call is running. It also covers the editor analyses (folds,
 * guides, bracket matching, words) and the script and charset function values. Each test binds
 * through SetUp, so the tests can run in any order after the lifecycle test.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <unordered_set>

#include "app/native_api/editor.h"
#include "app/native_api/rope.h"
#include "app/native_api/script.h"
#include "app/native_api/tests/test_support.h"

namespace zorvik::testing {
namespace {

class RopeBridgeTest : public ::testing::Test {
 protected:
  void SetUp() override { ensureBound(); }
};

TEST_F(RopeBridgeTest, QueriesThroughTheBridge) {
  auto empty = RopeBridge::create("");
  EXPECT_EQ(empty.lenChars(), 0u);
  EXPECT_EQ(empty.lenLines(), 1u);
  EXPECT_EQ(empty.line(0), "");

  auto rope = RopeBridge::create("a\nb");
  EXPECT_EQ(rope.lenLines(), 2u);
  EXPECT_EQ(rope.lineToChar(1), 2u);
  EXPECT_EQ(rope.charToLine(1), 0u);
  EXPECT_EQ(rope.charToLine(2), 1u);
  EXPECT_EQ(rope.line(0), "a");
  EXPECT_EQ(rope.cachedLinesRange(0, 2), (std::vector<std::string>{"a", "b"}));

  auto wide = RopeBridge::create("x\xF0\x9F\x98\x80y");
  // The four-byte emoji counts as one character, giving 3 in all.
  EXPECT_EQ(wide.lenChars(), 3u);
  EXPECT_EQ(wide.slice(1, 2), "\xF0\x9F\x98\x80");

  auto saved = rope.snapshot();
  EXPECT_TRUE(rope.sameText(saved));
  // Inserting "!" at 1 gives "a!\nb", and removing character 0 then gives "!\nb".
  rope.insert(1, "!");
  rope.remove(0, 1);
  EXPECT_EQ(rope.getText(), "!\nb");
  EXPECT_FALSE(rope.sameText(saved));
  // Holds because replacing the rope's characters 0 to 1 with "a" gives "a\nb", which is the
  // snapshot's text.
  EXPECT_TRUE(rope.sameText(saved, 0, 1, "a"));
  // The snapshot keeps its text through later edits.
  EXPECT_EQ(saved.getText(), "a\nb");
}

TEST_F(RopeBridgeTest, ChunkedUploadSurvivesASplitCharacter) {
  // A three-byte character straddles the first chunk boundary.
  std::string bytes(RopeBridge::kUploadChunk - 1, 'a');
  bytes += "\xE2\x82\xAC";
  bytes += std::string(300000 - bytes.size(), 'b');
  const auto pushesBefore = callCount(nativewire::Op::ropeUploadPush);
  auto rope = await(RopeBridge::load(bytes));
  // 300000 bytes went up in two pushes.
  EXPECT_EQ(callCount(nativewire::Op::ropeUploadPush) - pushesBefore, 2);
  // The three-byte character counts once: 300000 - 2.
  EXPECT_EQ(rope.lenChars(), 300000u - 2);
  EXPECT_EQ(await(rope.utf8Bytes()), bytes);

  std::string bad = bytes;
  // An invalid final byte makes the whole load fail as notUtf8.
  bad[299999] = '\xff';
  try {
    await(RopeBridge::load(bad));
    FAIL() << "no failure";
  } catch (const EditorOpenError& e) {
    EXPECT_EQ(e.kind(), EditorOpenErrorKind::notUtf8);
  }
}

TEST_F(RopeBridgeTest, OpeningFiles) {
  try {
    await(RopeBridge::openFile("/nonexistent/file.yaml"));
    FAIL() << "no failure";
  } catch (const EditorOpenError& e) {
    EXPECT_EQ(e.kind(), EditorOpenErrorKind::notFound);
  }
  const auto path = std::filesystem::temp_directory_path() / ("rope-" + std::to_string(::getpid()) + ".yaml");
  // Written with CRLF line ends; the rope holds LF only.
  std::ofstream(path) << "a: 1\r\nb: 2\r\n";
  auto rope = await(RopeBridge::openFile(path));
  std::filesystem::remove(path);
  EXPECT_EQ(rope.getText(), "a: 1\nb: 2\n");
}

TEST_F(RopeBridgeTest, DisposedRopeFailsWithoutACall) {
  auto rope = RopeBridge::create(std::string(100000, 'z'));
  auto bytes = rope.utf8Bytes();
  // Disposing while a call is running does not cut that call short.
  rope.dispose();  // the running call keeps its own reference
  EXPECT_EQ(await(bytes).size(), 100000u);
  const auto before = callCount(nativewire::Op::ropeLenChars);
  // Using a disposed rope throws before any library call.
  EXPECT_THROW(rope.lenChars(), DisposedHandleError);
  EXPECT_EQ(callCount(nativewire::Op::ropeLenChars), before);
  // A second dispose does nothing.
  rope.dispose();
}

TEST_F(RopeBridgeTest, EditorAnalysis) {
  auto flat = RopeBridge::create("one\ntwo\n");
  EXPECT_TRUE(await(foldsComputeAll(flat, 2)).empty());
  EXPECT_TRUE(guidesComputeViewport(flat, 0, 2, 2).empty());
  EXPECT_EQ(foldsFindMatchingBracket(flat, 1), std::nullopt);

  const std::string text = "dns:\n  enable: true\n  nameserver: [a,\n    b]\n";
  auto yaml = RopeBridge::create(text);
  EXPECT_EQ(await(foldsComputeAll(yaml, 2)), (std::vector<NativeFoldRange>{{0, 3}, {2, 3}}));
  EXPECT_EQ(guidesComputeViewport(yaml, 1, 1, 2), (std::vector<GuideBlock>{{0, 3, 0, 0}}));
  // The match is found across a line break: the opening bracket's offset gives the closing
  // bracket's offset.
  EXPECT_EQ(foldsFindMatchingBracket(yaml, text.find('[')), std::optional<std::uint64_t>(text.find(']')));
  const auto words = await(wordsExtract(yaml));
  const std::unordered_set<std::string> set(words.begin(), words.end());
  EXPECT_TRUE(set.count("nameserver") && set.count("enable") && set.count("true"));
}

TEST_F(RopeBridgeTest, ScriptsAndCharsets) {
  const std::string config = R"({"proxy-providers":{},"rules":["MATCH,DIRECT"]})";
  // A main that returns its argument gives back the configuration unchanged.
  EXPECT_EQ(await(scriptEvaluator("const main = (config) => {\n  return config;\n}", config)), config);
  try {
    await(scriptEvaluator("const main = () => { throw new Error('no'); }", config));
    FAIL() << "no failure";
  } catch (const NativeError& e) {
    // Only the prefix is checked, so any text the engine adds after the error is allowed.
    EXPECT_EQ(std::string(e.what()).rfind("script failed: Error: no", 0), 0u);
  }
  // Latin-1 é, one byte, becomes two UTF-8 bytes.
  EXPECT_EQ(await(charsetTranscoder("caf\xE9", "latin1", false)), std::optional<std::string>("caf\xC3\xA9"));
  // An unknown label gives nullopt instead of a failure.
  EXPECT_EQ(await(charsetTranscoder("x", "nonsense-charset", false)), std::nullopt);
}

}  // namespace
}  // namespace zorvik::testing
