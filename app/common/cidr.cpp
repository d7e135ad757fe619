/*
 * Turns CIDR texts into exact inclusive integer ranges, subtracts the excluded ranges from the
 * included ones, and writes the rest back as blocks. subtractCidrs handles one width at a time:
 * parseAll keeps that family's blocks, merge sorts and joins them, subtract walks both sorted
 * lists with a shared cursor, and appendBlocks cuts each remaining range into the largest aligned
 * blocks. isCidr is a separate, stricter text check and does not use the parsing path. TunExt adds
 * the private ranges to the user's exclusions and hands the subtraction to a worker.
 */
#include "app/common/cidr.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>

#include "platform/runtime/worker.h"

namespace zorvik {
namespace {

using U128 = unsigned __int128;
// The last address of the 128-bit space; code tests for it before adding one, since kMax + 1 wraps
// to 0.
constexpr U128 kMax = ~U128(0);

// Both ends are included, so a single host such as a /32 has start == end.
struct Range {
  U128 start;
  U128 end;
};

// width is 32 or 128, the bit count parseAddress reports.
struct Block {
  int width;
  Range range;
};

std::string_view trim(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

// The address as a number, first byte most significant, with its width.
std::optional<std::pair<int, U128>> parseAddress(std::string_view text) {
  // inet_pton needs a NUL-terminated string, hence the copy.
  const std::string s(text);
  unsigned char bytes[16];
  int count = 0;
  if (inet_pton(AF_INET, s.c_str(), bytes) == 1) {
    count = 4;
  } else if (inet_pton(AF_INET6, s.c_str(), bytes) == 1) {
    count = 16;
  } else {
    return std::nullopt;
  }
  U128 value = 0;
  for (int i = 0; i < count; ++i) value = (value << 8) | bytes[i];
  return std::make_pair(count * 8, value);
}

// A signed decimal integer, as a number parser reads it.
std::optional<long> parseInteger(std::string_view text) {
  if (text.empty()) return std::nullopt;
  bool negative = false;
  if (text.front() == '+' || text.front() == '-') {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // At most 18 digits, so the accumulated value stays below 10^18.
  if (text.empty() || text.size() > 18) return std::nullopt;
  long value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return negative ? -value : value;
}

// hostMask(8) is 0xFF; 128 is special-cased because a shift by the full width of the type is
// undefined.
U128 hostMask(int bits) { return bits >= 128 ? kMax : (U128(1) << bits) - 1; }

std::optional<Block> parseBlock(std::string_view text) {
  const auto slash = text.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  // Blanks around the address and the prefix are trimmed here, unlike in isCidr.
  const auto address = parseAddress(trim(text.substr(0, slash)));
  const auto prefix = parseInteger(trim(text.substr(slash + 1)));
  if (!address || !prefix) return std::nullopt;
  const int width = address->first;
  if (*prefix < 0 || *prefix > width) return std::nullopt;
  const U128 mask = hostMask(width - static_cast<int>(*prefix));
  const U128 start = address->second & ~mask;
  return Block{width, {start, start | mask}};
}

// Ranges of one width, in input order.
std::vector<Range> parseAll(const std::vector<std::string>& texts, int width) {
  std::vector<Range> out;
  for (const auto& text : texts) {
    // Texts that fail to parse or belong to the other family are dropped without notice.
    if (auto block = parseBlock(text); block && block->width == width) out.push_back(block->range);
  }
  return out;
}

std::vector<Range> merge(std::vector<Range> ranges) {
  std::sort(ranges.begin(), ranges.end(), [](const Range& a, const Range& b) { return a.start < b.start; });
  std::vector<Range> out;
  for (const auto& r : ranges) {
    if (!out.empty() && (out.back().end == kMax || r.start <= out.back().end + 1)) {
      out.back().end = std::max(out.back().end, r.end);
    } else {
      out.push_back(r);
    }
  }
  return out;
}

// Both lists must be sorted and free of overlaps, as merge returns them; i only moves forward
// because each later range of a starts higher.
std::vector<Range> subtract(const std::vector<Range>& a, const std::vector<Range>& b) {
  std::vector<Range> out;
  std::size_t i = 0;
  for (const auto& range : a) {
    while (i < b.size() && b[i].end < range.start) ++i;
    U128 current = range.start;
    bool covered = false;
    for (std::size_t j = i; j < b.size(); ++j) {
      if (b[j].start > range.end) break;
      // The gap before this exclusion is kept.
      if (b[j].start > current) out.push_back({current, b[j].start - 1});
      // This exclusion reaches the end of the range, so nothing of it remains.
      if (b[j].end >= range.end) {
        covered = true;
        break;
      }
      // Here b[j].end < range.end, so adding one cannot wrap.
      current = b[j].end + 1;
    }
    // For a = [0,255] and b = [10,19] the output is [0,9] and [20,255].
    if (!covered) out.push_back({current, range.end});
  }
  return out;
}

// Only called with a non-zero value; appendBlocks handles zero itself.
int trailingZeros(U128 v) {
  const auto low = static_cast<std::uint64_t>(v);
  if (low != 0) return __builtin_ctzll(low);
  return 64 + __builtin_ctzll(static_cast<std::uint64_t>(v >> 64));
}

// Count of significant bits, 0 for 0; bitLength(6) is 3.
int bitLength(U128 v) {
  const auto high = static_cast<std::uint64_t>(v >> 64);
  if (high != 0) return 128 - __builtin_clzll(high);
  const auto low = static_cast<std::uint64_t>(v);
  return low == 0 ? 0 : 64 - __builtin_clzll(low);
}

std::string formatAddress(int width, U128 value) {
  if (width == 32) {
    const auto v = static_cast<std::uint32_t>(value);
    return std::to_string(v >> 24) + "." + std::to_string((v >> 16) & 0xff) + "." + std::to_string((v >> 8) & 0xff) +
           "." + std::to_string(v & 0xff);
  }
  // Bytes are written back most significant first, the order inet_ntop expects.
  unsigned char bytes[16];
  for (int i = 15; i >= 0; --i) {
    bytes[i] = static_cast<unsigned char>(value & 0xff);
    value >>= 8;
  }
  char text[INET6_ADDRSTRLEN];
  inet_ntop(AF_INET6, bytes, text, sizeof text);
  return text;
}

// Greedy split: each block is as large as both the alignment of current and the count left allow.
void appendBlocks(std::vector<std::string>& out, int width, const Range& range) {
  U128 current = range.start;
  for (;;) {
    // Zero is aligned to every size, so the full width is used.
    const int alignment = current == 0 ? width : trailingZeros(current);
    const U128 remaining = range.end - current;  // count minus one
    // room is floor(log2(count)); when remaining is kMax the count is 2^128, which does not fit
    // the type, so 128 is used directly.
    const int room = remaining == kMax ? 128 : bitLength(remaining + 1) - 1;
    const int exponent = std::min(alignment, room);
    out.push_back(formatAddress(width, current) + "/" + std::to_string(width - exponent));
    const U128 last = current + hostMask(exponent);
    // Stops before computing last + 1, which would wrap at the top of the space.
    if (last >= range.end) break;
    current = last + 1;
  }
}

// One to three digits, with no leading zero except "0" itself.
bool isDecimal(std::string_view s) {
  if (s.empty() || s.size() > 3) return false;
  if (s.size() > 1 && s.front() == '0') return false;
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

const std::vector<std::string>& privateRouteRanges() {
  // Built once, on the first call.
  static const std::vector<std::string> ranges = {
      "0.0.0.0/8",       "10.0.0.0/8",         "127.0.0.0/8", "169.254.0.0/16", "172.16.0.0/12", "192.168.0.0/16",
      "224.0.0.0/4",     "255.255.255.255/32", "fc00::/7",    "fe80::/10",      "ff00::/8",
  };
  return ranges;
}

std::vector<std::string> subtractCidrs(const std::vector<std::string>& routes,
                                       const std::vector<std::string>& excluded) {
  std::vector<std::string> out;
  // IPv4 is handled before IPv6, so all IPv4 blocks come first in the output.
  for (int width : {32, 128}) {
    auto included = parseAll(routes, width);
    if (included.empty()) included.push_back({0, hostMask(width)});
    const auto remaining = subtract(merge(std::move(included)), merge(parseAll(excluded, width)));
    for (const auto& range : remaining) appendBlocks(out, width, range);
  }
  return out;
}

rt::Future<std::vector<std::string>> subtractCidrsTask(std::vector<std::string> routes,
                                                       std::vector<std::string> excluded) {
  // The lists are moved into the lambda so the worker owns its own copies.
  return rt::runInWorker([routes = std::move(routes), excluded = std::move(excluded)] {
    return subtractCidrs(routes, excluded);
  });
}

bool isCidr(std::string_view text) {
  const auto slash = text.rfind('/');
  if (slash == std::string_view::npos) return false;
  const auto address = text.substr(0, slash);
  const auto prefix = text.substr(slash + 1);
  // isDecimal refuses "/08" and "/1234", and the three-digit limit keeps the later stoi small.
  if (!isDecimal(prefix)) return false;
  // Addresses with a zone index are refused.
  if (address.find('%') != std::string_view::npos) return false;
  int width = 0;
  if (address.find(':') != std::string_view::npos) {
    unsigned char bytes[16];
    // Surrounding blanks make the text fail instead of being trimmed.
    if (address != trim(address)) return false;
    if (inet_pton(AF_INET6, std::string(address).c_str(), bytes) != 1) return false;
    width = 128;
  } else {
    int parts = 0;
    std::size_t at = 0;
    for (;;) {
      const auto dot = address.find('.', at);
      const auto part = address.substr(at, dot == std::string_view::npos ? std::string_view::npos : dot - at);
      // Each dotted part must be 0 to 255 without a leading zero; an empty part, as in "1..2.3",
      // fails isDecimal.
      if (!isDecimal(part) || std::stoi(std::string(part)) > 255) return false;
      ++parts;
      if (dot == std::string_view::npos) break;
      at = dot + 1;
    }
    if (parts != 4) return false;
    width = 32;
  }
  return std::stoi(std::string(prefix)) <= width;
}

std::vector<std::string> TunExt::excludedRoutes(const std::vector<std::string>& routeExcludeAddress,
                                                bool bypassPrivateRoute) {
  std::vector<std::string> out = routeExcludeAddress;
  if (bypassPrivateRoute) {
    const auto& ranges = privateRouteRanges();
    out.insert(out.end(), ranges.begin(), ranges.end());
  }
  return out;
}

rt::Future<std::vector<std::string>> TunExt::vpnRouteAddress(const std::vector<std::string>& routeAddress,
                                                             const std::vector<std::string>& routeExcludeAddress,
                                                             bool bypassPrivateRoute) {
  auto excluded = excludedRoutes(routeExcludeAddress, bypassPrivateRoute);
  // With neither routes nor exclusions the future completes with an empty list and no worker runs.
  if (routeAddress.empty() && excluded.empty()) return rt::Future<std::vector<std::string>>::value({});
  return subtractCidrsTask(routeAddress, std::move(excluded));
}

}  // namespace zorvik
