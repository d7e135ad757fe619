/*
 * Checks the wire layer's UTF-8 validator against well-formed text and common malformed sequences,
 * and checks that Reader throws WireError instead of reading past short or malformed input.
 */
#include "platform/native_api/internal/wire.h"

#include <gtest/gtest.h>

namespace nativeapi {
namespace {

TEST(WireTest, Utf8Validation) {
  struct Case {
    const char* name;
    std::string bytes;
    bool valid;
  };
  const Case cases[] = {
      {"ascii", "abc", true},
      {"two and four byte", "\xC3\xA9\xF0\x9F\x98\x80", true},
      {"truncated", "\xE2\x82", false},
      {"overlong slash", "\xC0\xAF", false},
      {"surrogate", "\xED\xA0\x80", false},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", false},
      {"stray continuation", "\x80", false},
  };
  for (const auto& c : cases) {
    // Tags any failure with the case name, since every case runs through one loop.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(isValidUtf8(c.bytes), c.valid);
  }
}

TEST(WireTest, ReaderRefusesShortAndNegativeInput) {
  const std::uint8_t shortU64[] = {1, 2, 3};
  Reader a(shortU64, sizeof(shortU64));
  EXPECT_THROW(a.u64(), WireError);
  // Read as a signed 32-bit length, four 0xff bytes give -1.
  const std::uint8_t negative[] = {0xff, 0xff, 0xff, 0xff};
  Reader b(negative, sizeof(negative));
  EXPECT_THROW(b.bytes(), WireError);
  // The length 1 is followed by the lone byte 0xff, which never appears in valid UTF-8.
  const std::uint8_t badText[] = {1, 0, 0, 0, 0xff};
  Reader c(badText, sizeof(badText));
  EXPECT_THROW(c.text(), WireError);
}

}  // namespace
}  // namespace nativeapi
