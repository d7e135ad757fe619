/*
 * Checks request text as UTF-8 and builds the reply kinds, which differ in their leading action
 * byte and in whether a message text follows it.
 */
#include "platform/native_api/internal/wire.h"

namespace nativeapi {

std::string Reader::text() {
  auto b = bytes();
  if (!isValidUtf8(b)) throw WireError("request text is not valid UTF-8");
  return std::string(b);
}

bool isValidUtf8(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const auto* end = p + s.size();
  while (p < end) {
    const unsigned c = *p;
    if (c < 0x80) { ++p; continue; }
    std::size_t n;
    std::uint32_t cp;
    if ((c & 0xe0) == 0xc0) { n = 1; cp = c & 0x1f; }
    else if ((c & 0xf0) == 0xe0) { n = 2; cp = c & 0x0f; }
    else if ((c & 0xf8) == 0xf0) { n = 3; cp = c & 0x07; }
    else return false;
    // n counts the continuation bytes, so the sequence needs n + 1 bytes from p.
    if (static_cast<std::size_t>(end - p) <= n) return false;
    for (std::size_t i = 1; i <= n; ++i) {
      if ((p[i] & 0xc0) != 0x80) return false;
      cp = (cp << 6) | (p[i] & 0x3f);
    }
    // The smallest code point for each length, which rejects overlong forms: C0 80 decodes to 0,
    // which is below 0x80, and fails.
    static constexpr std::uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    if (cp < kMin[n] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return false;
    p += n + 1;
  }
  return true;
}

std::string successReply() { return Writer(0).take(); }
std::string failureReply(std::string_view message) { return Writer(1).text(message).take(); }
std::string panicReply(std::string_view message) { return Writer(3).text(message).take(); }
std::string streamClosedReply() { return Writer(2).take(); }

}  // namespace nativeapi
