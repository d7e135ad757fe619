// A number that is either a 64-bit integer or a double, as configuration and
// core messages carry them. An integer and a double are equal when they hold
// exactly the same value (10 == 10.0); a NaN equals itself. Plain value.
//
//   Number(2.0).toString() == "2.0";  Number(7).toString() == "7"
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zorvik {

// The shortest text that reads back to the same double, always with a
// fraction or an exponent: 2.0, 0.5, 1e+21, 1e-7, NaN, Infinity, -Infinity.
// Exponent form is used from 1e21 up and below 1e-6.
std::string formatDouble(double value);

class Number {
 public:
  constexpr Number() = default;
  constexpr Number(int value) : int_(value) {}
  constexpr Number(std::int64_t value) : int_(value) {}
  constexpr Number(double value) : isDouble_(true), double_(value) {}

  constexpr bool isInt() const { return !isDouble_; }
  constexpr bool isDouble() const { return isDouble_; }
  // Doubles are truncated toward zero and clamped to the integer range.
  std::int64_t toInt() const;
  constexpr double toDouble() const { return isDouble_ ? double_ : static_cast<double>(int_); }

  std::string toString() const { return isDouble_ ? formatDouble(double_) : std::to_string(int_); }
  std::size_t hash() const;

  friend bool operator==(const Number& a, const Number& b);

 private:
  bool isDouble_ = false;
  std::int64_t int_ = 0;
  double double_ = 0;
};

// The integer a double holds exactly, if it holds one.
bool exactInt(double value, std::int64_t& out);

}  // namespace zorvik
