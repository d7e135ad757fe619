/*
 * Tests the pipe framing: encodeFrame writes a four-byte little-endian length and then the
 * payload, and FrameDecoder buffers whatever bytes it is fed and yields whole frames from next().
 * Separate checks cover frames that arrive in two pieces, the header byte order and a header whose
 * length is over kMaxFrameBytes. A last test checks the variables the test programs are started
 * with.
 */
#include "platform/pipe/frame.h"

#include <gtest/gtest.h>

namespace pipes {
namespace {

TEST(FrameTest, RoundTripsFramesSplitAtEveryByte) {
  const std::string wire = encodeFrame("hello") + encodeFrame("") + encodeFrame(std::string(300, 'x'));
  // Every split point is tried, from nothing fed first to everything fed first, so each cut
  // through a header or a payload is covered.
  for (size_t cut = 0; cut <= wire.size(); ++cut) {
    SCOPED_TRACE(cut);
    FrameDecoder in;
    in.feed(std::string_view(wire).substr(0, cut));
    std::vector<std::string> got;
    while (auto p = in.next()) got.push_back(*p);
    in.feed(std::string_view(wire).substr(cut));
    while (auto p = in.next()) got.push_back(*p);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0], "hello");
    EXPECT_EQ(got[1], "");
    EXPECT_EQ(got[2], std::string(300, 'x'));
    EXPECT_EQ(in.buffered(), 0u);
  }
}

TEST(FrameTest, LengthIsLittleEndian) {
  // 258 is 0x0102, so the low byte 2 comes first, then 1, then two zero bytes.
  const std::string f = encodeFrame(std::string(258, 'a'));
  EXPECT_EQ(static_cast<unsigned char>(f[0]), 2);
  EXPECT_EQ(static_cast<unsigned char>(f[1]), 1);
  EXPECT_EQ(f[2], 0);
  EXPECT_EQ(f[3], 0);
}

TEST(FrameTest, OversizedLengthIsRefused) {
  FrameDecoder in;
  const std::uint32_t n = kMaxFrameBytes + 1;
  std::string header;
  for (int i = 0; i < 4; ++i) header.push_back(static_cast<char>((n >> (8 * i)) & 0xff));
  in.feed(header);
  // Only the header is fed, so the length is refused before any payload has arrived.
  EXPECT_THROW(in.next(), FrameError);
}

}  // namespace
}  // namespace pipes

namespace {
// The test programs' declared environment reaches them whole.
TEST(TestEnvironment, EveryDeclaredVariableIsSet) {
  EXPECT_STREQ(std::getenv("ZORVIK_ENV_CHECK"), "one");
  EXPECT_STREQ(std::getenv("ZORVIK_ENV_CHECK_2"), "two");
  EXPECT_STREQ(std::getenv("QT_QPA_PLATFORM"), "offscreen");
}
}  // namespace
