/*
 * Makes order keys from an integer part and a fraction, both written in base 62 with the digits
 * 0-9, A-Z, a-z. The integer's head letter fixes its length, and the range below "a0" uses
 * upper-case heads. generateKeyBetween first tries to step an integer part up or down, which keeps
 * keys short. Only when no integer fits does it fall back to midpoint over the fractions.
 * Fractions may not end in '0'.
 */
#include "app/common/indexing.h"

#include <algorithm>
#include <stdexcept>

namespace zorvik {

namespace {

// Ascending in ASCII as well as in digit value, so comparing keys as plain strings matches
// comparing their digits.
constexpr std::string_view kDigits = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
// The lowest integer part, which decrement cannot go below; it is valid only with a fraction after
// it.
const std::string kSmallestInteger = "A" + std::string(26, '0');

[[noreturn]] void fail(const std::string& message) { throw std::invalid_argument(message); }

int digitValue(char c) {
  auto at = kDigits.find(c);
  return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

std::size_t integerLength(char head) {
  // Length counts the head: 'a' (97) gives 2 and 'z' gives 27, while 'Z' (90) gives 2 and 'A'
  // gives 27.
  if (head >= 'a' && head <= 'z') return static_cast<std::size_t>(head - 95);
  if (head >= 'A' && head <= 'Z') return static_cast<std::size_t>(92 - head);
  fail("Invalid order key head: " + std::string(1, head));
}

std::string integerPart(std::string_view key) {
  if (key.empty()) fail("Invalid order key head: ");
  std::size_t length = integerLength(key[0]);
  if (length > key.size()) fail("Invalid order key: " + std::string(key));
  return std::string(key.substr(0, length));
}

void validateKey(std::string_view key) {
  if (key == kSmallestInteger) fail("Invalid order key: " + std::string(key));
  auto integer = integerPart(key);
  auto fraction = key.substr(integer.size());
  if (!fraction.empty() && fraction.back() == '0') fail("Invalid order key: " + std::string(key));
}

void validateInteger(const std::string& x) {
  if (x.empty() || integerLength(x[0]) != x.size()) fail("Invalid integer part of order key: " + x);
}

// Adds one with carry: "a0" gives "a1", "az" gives "b00" (one digit longer), "Zz" gives "a0" and
// "Yzz" gives "Z0". It returns none only when a 'z' head overflows.
std::optional<std::string> increment(const std::string& x) {
  validateInteger(x);
  char head = x[0];
  std::string digits = x.substr(1);
  bool carry = true;
  for (std::size_t i = digits.size(); carry && i-- > 0;) {
    int d = digitValue(digits[i]) + 1;
    if (d == static_cast<int>(kDigits.size())) {
      digits[i] = '0';
    } else {
      digits[i] = kDigits[d];
      carry = false;
    }
  }
  if (!carry) return head + digits;
  if (head == 'Z') return std::string("a0");
  if (head == 'z') return std::nullopt;
  char next = static_cast<char>(head + 1);
  if (next >= 'a') {
    digits.push_back('0');
  } else {
    digits.pop_back();
  }
  return next + digits;
}

// Mirror of increment: "a0" gives "Zz", "b00" gives "az" and "Z0" gives "Yzz". It returns none
// only past an 'A' head.
std::optional<std::string> decrement(const std::string& x) {
  validateInteger(x);
  char head = x[0];
  std::string digits = x.substr(1);
  bool borrow = true;
  for (std::size_t i = digits.size(); borrow && i-- > 0;) {
    int d = digitValue(digits[i]) - 1;
    if (d == -1) {
      digits[i] = 'z';
    } else {
      digits[i] = kDigits[d];
      borrow = false;
    }
  }
  if (!borrow) return head + digits;
  if (head == 'a') return std::string("Zz");
  if (head == 'A') return std::nullopt;
  char previous = static_cast<char>(head - 1);
  if (previous < 'Z') {
    digits.push_back('z');
  } else {
    digits.pop_back();
  }
  return previous + digits;
}

std::string orNull(std::optional<std::string_view> s) { return s ? std::string(*s) : "null"; }

// Returns digits strictly between fractions a and b. No b means no upper bound, and a missing
// digit of a counts as '0'.
std::string midpoint(std::string_view a, std::optional<std::string_view> b) {
  if (b && a >= *b) fail("Second order key must be greater than the first: " + std::string(a) + ", " + orNull(b));
  if ((!a.empty() && a.back() == '0') || (b && !b->empty() && b->back() == '0')) {
    fail("Trailing zeros are not allowed: " + std::string(a) + ", " + orNull(b));
  }
  if (b) {
    std::size_t n = 0;
    while (n < b->size() && (*b)[n] == (n < a.size() ? a[n] : '0')) ++n;
    // A shared prefix is copied and the rest recursed on. Example: "1" and "1V" share "1", then ""
    // and "V" give "G", so "1G".
    if (n > 0) {
      return std::string(b->substr(0, n)) + midpoint(a.substr(std::min(n, a.size())), b->substr(n));
    }
  }
  int dA = a.empty() ? 0 : digitValue(a[0]);
  int dB = b ? digitValue((*b)[0]) : static_cast<int>(kDigits.size());
  // Example: "" with no bound gives (0 + 62 + 1) / 2 = 31, the digit 'V'.
  if (dB - dA > 1) return std::string(1, kDigits[(dA + dB + 1) / 2]);
  // Adjacent first digits: b's first digit alone is above a and below the longer b.
  if (b && b->size() > 1) return std::string(b->substr(0, 1));
  // Keeps a's first digit ('0' when a is empty) and goes above the rest of a.
  return std::string(1, kDigits[std::max(dA, 0)]) + midpoint(a.empty() ? a : a.substr(1), std::nullopt);
}

}  // namespace

std::string Indexing::generateKeyBetween(std::optional<std::string_view> a,
                                         std::optional<std::string_view> b) const {
  if (a) validateKey(*a);
  if (b) validateKey(*b);
  if (a && b && *a >= *b) {
    fail("Second order key must be greater than the first: " + std::string(*a) + ", " + std::string(*b));
  }
  if (!a && !b) return "a0";
  // With only an upper key, "a1V" gives "a1" (its fraction dropped) and "a1" gives "a0"
  // (decremented).
  if (!a) {
    auto integer = integerPart(*b);
    auto fraction = b->substr(integer.size());
    if (integer == kSmallestInteger) return integer + midpoint("", fraction);
    if (integer.size() < b->size()) return integer;
    auto lower = decrement(integer);
    if (!lower) fail("Cannot decrement order key any further: " + std::string(*b));
    return *lower;
  }
  // With only a lower key, "a0V" gives "a1"; the fraction grows only when the top integer cannot
  // be incremented.
  if (!b) {
    auto integer = integerPart(*a);
    auto fraction = a->substr(integer.size());
    if (auto next = increment(integer)) return *next;
    return integer + midpoint(fraction, std::nullopt);
  }
  auto ia = integerPart(*a);
  auto fa = a->substr(ia.size());
  auto ib = integerPart(*b);
  auto fb = b->substr(ib.size());
  if (ia == ib) return ia + midpoint(fa, fb);
  // With different integers, it uses the next integer if still below b, else extends a's fraction.
  auto next = increment(ia);
  if (next && *next < *b) return *next;
  return ia + midpoint(fa, std::nullopt);
}

std::vector<std::string> Indexing::generateNKeysBetween(std::optional<std::string_view> a,
                                                        std::optional<std::string_view> b, int count) const {
  std::vector<std::string> keys;
  if (count < 1) return keys;
  keys.reserve(count);
  // Keys go up from a when b is absent, otherwise down from b and then reversed. Example: no
  // lower, upper "a1", count 3 gives "Zy", "Zz", "a0".
  keys.push_back(generateKeyBetween(a, b));
  if (!b) {
    while (static_cast<int>(keys.size()) < count) keys.push_back(generateKeyBetween(keys.back(), std::nullopt));
    return keys;
  }
  while (static_cast<int>(keys.size()) < count) keys.push_back(generateKeyBetween(a, keys.back()));
  std::reverse(keys.begin(), keys.end());
  return keys;
}

const Indexing& indexing() {
  static const Indexing instance;
  return instance;
}

}  // namespace zorvik
