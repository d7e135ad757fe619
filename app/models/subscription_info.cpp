/*
 * Reads a subscription's traffic counters and expiry from either a JSON map or a
 * semicolon-separated header value, and derives an expiry time and a used share from them.
 * fromJson checks each field strictly through readField. formHString splits the header into
 * key=value parts, trims and lowercases the keys, and tries parseInteger before parseDecimal on
 * each value, skipping whatever neither accepts. Both paths fill the same four fields, with 0 for
 * anything missing.
 */
#include "app/models/subscription_info.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <map>
#include <stdexcept>
#include <string>

#include "app/common/format_error.h"

namespace zorvik {

namespace {

// An absent or null key reads as 0; any other non-number kind throws a FormatError naming the key
// and the kind found.
std::int64_t readField(const Json& json, const char* key) {
  auto it = json.find(key);
  if (it == json.end() || it->is_null()) return 0;
  Number n;
  if (!jsonNumber(*it, n)) {
    throw FormatError(std::string("SubscriptionInfo \"") + key + "\" must be a number, not " + it->type_name());
  }
  return n.toInt();
}

std::string_view trim(std::string_view s) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

// Accepts an optional sign and then an optional 0x or 0X prefix, so "-0x10" gives -16. A bare "0x"
// stays base 10 and then fails because from_chars stops at the x. The magnitude is read unsigned
// so that "-9223372036854775808", which is INT64_MAX + 1, still fits; 0 - magnitude then wraps to
// INT64_MIN.
std::optional<std::int64_t> parseInteger(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  int base = 10;
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    base = 16;
    s.remove_prefix(2);
  }
  if (s.empty()) return std::nullopt;
  std::uint64_t magnitude = 0;
  auto result = std::from_chars(s.data(), s.data() + s.size(), magnitude, base);
  // Rejects partial reads such as "12kb" as well as values too large for 64 bits.
  if (result.ec != std::errc() || result.ptr != s.data() + s.size()) return std::nullopt;
  if (!negative && magnitude > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
  if (negative && magnitude > static_cast<std::uint64_t>(INT64_MAX) + 1) return std::nullopt;
  return negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
}

// A decimal number such as 1.5, .5, 2. or 1e3; no hexadecimal or words.
std::optional<double> parseDecimal(std::string_view s) {
  std::size_t at = 0;
  if (at < s.size() && (s[at] == '+' || s[at] == '-')) ++at;
  std::size_t digits = 0;
  while (at < s.size() && std::isdigit(static_cast<unsigned char>(s[at]))) ++at, ++digits;
  if (at < s.size() && s[at] == '.') {
    ++at;
    while (at < s.size() && std::isdigit(static_cast<unsigned char>(s[at]))) ++at, ++digits;
  }
  // At least one digit must stand before or after the point, so "." and "-" are refused; an
  // exponent marker needs its own digits, so "1e" is refused as well.
  if (digits == 0) return std::nullopt;
  if (at < s.size() && (s[at] == 'e' || s[at] == 'E')) {
    ++at;
    if (at < s.size() && (s[at] == '+' || s[at] == '-')) ++at;
    std::size_t exp = 0;
    while (at < s.size() && std::isdigit(static_cast<unsigned char>(s[at]))) ++at, ++exp;
    if (exp == 0) return std::nullopt;
  }
  if (at != s.size()) return std::nullopt;
  double value = std::strtod(std::string(s).c_str(), nullptr);
  // Input that overflows, such as "1e999", parses to infinity and is refused here.
  if (!std::isfinite(value)) return std::nullopt;
  return value;
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

SubscriptionInfo SubscriptionInfo::fromJson(const Json& json) {
  if (!json.is_object()) throw FormatError("SubscriptionInfo must be a map");
  return {readField(json, "upload"), readField(json, "download"), readField(json, "total"),
          readField(json, "expire")};
}

Json SubscriptionInfo::toJson() const {
  return Json{{"upload", upload}, {"download", download}, {"total", total}, {"expire", expire}};
}

// A missing header gives all zeros, and an empty one does too, because its only part has no '='.
// Each ';'-separated part needs an '='. Keys compare after trimming and lowercasing, and a later
// duplicate overwrites an earlier one, so " Upload=1; upload=5" gives upload 5.
SubscriptionInfo SubscriptionInfo::formHString(std::optional<std::string_view> header) {
  if (!header) return {};
  std::map<std::string, std::int64_t> values;
  std::string_view rest = *header;
  while (true) {
    auto end = rest.find(';');
    auto part = rest.substr(0, end);
    auto eq = part.find('=');
    if (eq != std::string_view::npos) {
      auto text = trim(part.substr(eq + 1));
      std::optional<std::int64_t> value = parseInteger(text);
      if (!value) {
        // Fractions are cut toward zero before conversion: "2.9" gives 2 and "-2.9" gives -2.
        if (auto d = parseDecimal(text)) value = Number(std::trunc(*d)).toInt();
      }
      if (value) values[lower(trim(part.substr(0, eq)))] = *value;
    }
    // For the last part find returned npos, so substr(0, npos) has already taken the rest of the
    // text.
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  auto get = [&](const char* key) {
    auto it = values.find(key);
    return it == values.end() ? std::int64_t{0} : it->second;
  };
  return {get("upload"), get("download"), get("total"), get("expire")};
}

std::optional<DateTime> SubscriptionInfo::expireDate() const {
  // Zero or a negative value means there is no expiry.
  if (expire <= 0) return std::nullopt;
  // Microseconds must fit in 64 bits; later expiries are as good as never.
  constexpr std::int64_t kLatest = INT64_MAX / 1000000;
  return DateTime::fromMillisecondsSinceEpoch(std::min(expire, kLatest) * 1000);
}

std::optional<double> SubscriptionInfo::usage() const {
  // Without an allowance there is no usage, which also avoids dividing by zero.
  if (total <= 0) return std::nullopt;
  // Summing in double keeps large counters from overflowing int64. For example upload 8, download
  // 4 and total 10 give 1.2, and the clamp turns that into 1.0.
  double share = (static_cast<double>(upload) + static_cast<double>(download)) / static_cast<double>(total);
  return std::clamp(share, 0.0, 1.0);
}

}  // namespace zorvik
