/*
 * Implements Number's text form, integer conversion, hashing and equality. formatDouble takes the
 * shortest round-trip digits from std::to_chars and lays them out as plain decimal or exponent
 * text. exactInt decides whether a double holds a whole int64. Both hash and mixed-kind equality
 * go through exactInt, so an integer and a double with the same whole value compare equal and hash
 * alike.
 */
#include "app/common/number.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

namespace zorvik {

std::string formatDouble(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
  if (value == 0) return std::signbit(value) ? "-0.0" : "0.0";

  // Shortest round-trip digits and exponent from the scientific form.
  char buffer[64];
  // With no precision given, scientific to_chars yields the shortest digits that read back
  // exactly; for example, 1234.5 gives "1.2345e+03".
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  std::string sci(buffer, result.ptr);
  bool negative = sci[0] == '-';
  if (negative) sci.erase(0, 1);
  auto e = sci.find('e');
  std::string digits;
  for (std::size_t i = 0; i < e; ++i) {
    if (sci[i] != '.') digits += sci[i];
  }
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  int exponent = std::stoi(sci.substr(e + 1));
  // The value is 0.digits times 10 to the power n.
  int n = exponent + 1;
  int k = static_cast<int>(digits.size());

  std::string out = negative ? "-" : "";
  // For example, 100 has digits "1" and n=3, giving "1" + "00" + ".0" = "100.0".
  if (k <= n && n <= 21) {
    out += digits;
    out.append(n - k, '0');
    out += ".0";
  } else if (0 < n && n <= 21) {
    out += digits.substr(0, n);
    out += '.';
    out += digits.substr(n);
  } else if (-6 < n && n <= 0) {
    out += "0.";
    out.append(-n, '0');
    out += digits;
  } else {
    out += digits[0];
    if (k > 1) {
      out += '.';
      out += digits.substr(1);
    }
    out += 'e';
    out += n - 1 >= 0 ? "+" : "-";
    out += std::to_string(std::abs(n - 1));
  }
  return out;
}

bool exactInt(double value, std::int64_t& out) {
  // 2^63 itself is out of range; every double below it in magnitude that is
  // whole converts exactly.
  if (!(value >= -9223372036854775808.0 && value < 9223372036854775808.0)) return false;
  // NaN was already rejected above because every comparison with NaN is false; this line rejects
  // values with a fraction.
  if (std::trunc(value) != value) return false;
  out = static_cast<std::int64_t>(value);
  return true;
}

std::int64_t Number::toInt() const {
  if (!isDouble_) return int_;
  if (std::isnan(double_)) return 0;
  // 2^63-1 rounds up to 2^63 as a double, so any value at or above that point clamps to the
  // maximum rather than overflowing the cast.
  if (double_ >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
  if (double_ <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  // The cast truncates toward zero: 2.9 gives 2 and -2.9 gives -2.
  return static_cast<std::int64_t>(double_);
}

std::size_t Number::hash() const {
  std::int64_t whole;
  if (!isDouble_) return std::hash<std::int64_t>{}(int_);
  // A whole double hashes as its integer, so Number(10.0) and Number(10) hash alike, matching
  // operator==.
  if (exactInt(double_, whole)) return std::hash<std::int64_t>{}(whole);
  // All NaNs compare equal here, so they share one fixed hash.
  if (std::isnan(double_)) return 0x7ff8;
  return std::hash<double>{}(double_);
}

bool operator==(const Number& a, const Number& b) {
  if (!a.isDouble_ && !b.isDouble_) return a.int_ == b.int_;
  if (a.isDouble_ && b.isDouble_) {
    return a.double_ == b.double_ || (std::isnan(a.double_) && std::isnan(b.double_));
  }
  // For mixed kinds, values are equal only when the double is whole, in range and the same
  // integer; 10.5 never equals 10.
  const Number& d = a.isDouble_ ? a : b;
  const Number& i = a.isDouble_ ? b : a;
  std::int64_t whole;
  return exactInt(d.double_, whole) && whole == i.int_;
}

}  // namespace zorvik
