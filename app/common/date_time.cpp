/*
 * Keeps an instant as microseconds since the epoch plus a UTC flag. UTC fields come from integer
 * calendar arithmetic in daysFromCivil and civilFromDays; local fields come from mktime and
 * localtime_r in the process's time zone. tryParse reads text through Cursor into Fields, then
 * converts them directly with any offset when UTC, or through fromFields when local. Output goes
 * through fields() and stamp, and the show methods take fixed slices of the local toString.
 */
#include "app/common/date_time.h"

#include <cstdio>
#include <ctime>
#include <functional>

#include "app/common/format_error.h"
#include "app/common/wall_clock.h"

namespace zorvik {

namespace {

constexpr std::int64_t kMicrosPerSecond = 1000000;

// Rounds toward negative infinity, so floorDiv(-1, 1000) is -1, not 0, which keeps times before
// 1970 on the right second.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// Days since 1970-01-01 of a proleptic Gregorian date.
std::int64_t daysFromCivil(std::int64_t y, int m, int d) {
  // Years are counted from March, so January and February belong to the previous year and a leap
  // day falls at the year's end.
  y -= m <= 2;
  std::int64_t era = floorDiv(y, 400);
  std::int64_t yoe = y - era * 400;
  std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // era * 146097 counts whole 400-year cycles; for 1970-01-01 the sum is 719468, giving day 0.
  return era * 146097 + doe - 719468;
}

void civilFromDays(std::int64_t z, int& y, int& m, int& d) {
  z += 719468;
  std::int64_t era = floorDiv(z, 146097);
  std::int64_t doe = z - era * 146097;
  std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  std::int64_t mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(yoe + era * 400 + (m <= 2));
}

std::int64_t utcSeconds(const DateTime::Fields& f) {
  // Sub-second fields are left out; no ranges are checked here.
  return daysFromCivil(f.year, f.month, f.day) * 86400 + f.hour * 3600 + f.minute * 60 + f.second;
}

std::string pad(int value, int width) {
  char buffer[16];
  // The sign goes before the zero padding: pad(-5, 4) is "-0005".
  std::snprintf(buffer, sizeof buffer, value < 0 ? "-%0*d" : "%0*d", width, value < 0 ? -value : value);
  return buffer;
}

std::string stamp(const DateTime& t, char separator) {
  auto f = t.fields();
  std::string out = pad(f.year, 4) + "-" + pad(f.month, 2) + "-" + pad(f.day, 2) + separator +
                    pad(f.hour, 2) + ":" + pad(f.minute, 2) + ":" + pad(f.second, 2) + "." +
                    pad(f.millisecond, 3);
  // ".123" grows to ".123456" only when microseconds are non-zero.
  if (f.microsecond != 0) out += pad(f.microsecond, 3);
  if (t.isUtc()) out += 'Z';
  return out;
}

// eat consumes one character only on a match; digits leaves the position unchanged when it fails.
struct Cursor {
  std::string_view text;
  std::size_t at = 0;
  bool done() const { return at >= text.size(); }
  bool eat(char c) {
    if (!done() && text[at] == c) {
      ++at;
      return true;
    }
    return false;
  }
  // Exactly n digits.
  std::optional<int> digits(int n) {
    if (at + n > text.size()) return std::nullopt;
    int value = 0;
    for (int i = 0; i < n; ++i) {
      char c = text[at + i];
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + (c - '0');
    }
    at += n;
    return value;
  }
};

}  // namespace

DateTime DateTime::fromMicrosecondsSinceEpoch(std::int64_t micros, bool isUtc) { return {micros, isUtc}; }

DateTime DateTime::fromMillisecondsSinceEpoch(std::int64_t millis, bool isUtc) {
  return {millis * 1000, isUtc};
}

DateTime DateTime::fromFields(const Fields& f, bool isUtc) {
  std::int64_t sub = f.millisecond * 1000 + f.microsecond;
  if (isUtc) return {utcSeconds(f) * kMicrosPerSecond + sub, true};
  std::tm local{};
  local.tm_year = f.year - 1900;
  local.tm_mon = f.month - 1;
  local.tm_mday = f.day;
  local.tm_hour = f.hour;
  local.tm_min = f.minute;
  local.tm_sec = f.second;
  // -1 lets mktime decide whether daylight saving applies.
  local.tm_isdst = -1;
  std::time_t seconds = std::mktime(&local);
  return {static_cast<std::int64_t>(seconds) * kMicrosPerSecond + sub, false};
}

DateTime DateTime::now() {
  auto since = std::chrono::duration_cast<std::chrono::microseconds>(wallNow().time_since_epoch());
  return {since.count(), false};
}

std::optional<DateTime> DateTime::tryParse(std::string_view text) {
  Cursor c{text};
  Fields f;
  bool negativeYear = c.eat('-');
  if (!negativeYear) c.eat('+');
  auto year = c.digits(4);
  if (!year) return std::nullopt;
  f.year = negativeYear ? -*year : *year;
  // Dashes are optional, but if the first is present the second must be too: "20240305" passes,
  // "2024-0305" fails.
  bool dashes = c.eat('-');
  auto month = c.digits(2);
  if (!month) return std::nullopt;
  if (dashes && !c.eat('-')) return std::nullopt;
  auto day = c.digits(2);
  if (!day) return std::nullopt;
  f.month = *month;
  f.day = *day;
  bool utc = false;
  std::int64_t offsetSeconds = 0;
  if (!c.done()) {
    if (!c.eat('T') && !c.eat('t') && !c.eat(' ')) return std::nullopt;
    auto hour = c.digits(2);
    if (!hour) return std::nullopt;
    f.hour = *hour;
    // Minutes and seconds are optional, so "2024-03-05T07" passes; the colon between them is
    // optional too.
    bool colons = c.eat(':');
    if (auto minute = c.digits(2)) {
      f.minute = *minute;
      if (colons) c.eat(':');
      if (auto second = c.digits(2)) {
        f.second = *second;
        if (c.eat('.') || c.eat(',')) {
          // Up to six digits count; further digits are read and dropped.
          int count = 0;
          std::int64_t micros = 0;
          while (!c.done() && c.text[c.at] >= '0' && c.text[c.at] <= '9') {
            if (count < 6) micros = micros * 10 + (c.text[c.at] - '0');
            ++count;
            ++c.at;
          }
          if (count == 0) return std::nullopt;
          // The fraction is scaled to six digits: ".5" becomes 500000 µs, that is millisecond 500
          // and microsecond 0.
          for (int i = count; i < 6; ++i) micros *= 10;
          f.millisecond = static_cast<int>(micros / 1000);
          f.microsecond = static_cast<int>(micros % 1000);
        }
      }
    }
    if (c.eat('Z') || c.eat('z')) {
      utc = true;
    } else if (!c.done() && (c.text[c.at] == '+' || c.text[c.at] == '-')) {
      int sign = c.text[c.at] == '-' ? -1 : 1;
      ++c.at;
      auto oh = c.digits(2);
      if (!oh) return std::nullopt;
      c.eat(':');
      // Offset minutes are optional, so "+05" means five hours.
      int om = c.digits(2).value_or(0);
      // "+02:00" gives 7200 s, which is subtracted from the field seconds to reach UTC.
      offsetSeconds = sign * (*oh * 3600 + om * 60);
      utc = true;
    }
    // One trailing blank is allowed.
    c.eat(' ');
  }
  if (!c.done()) return std::nullopt;
  // Ranges are checked only after the whole text is read; hour 24 passes and the day is not
  // checked against the month's length.
  if (f.month < 1 || f.month > 12 || f.day < 1 || f.day > 31 || f.hour > 24 || f.minute > 59 ||
      f.second > 59) {
    return std::nullopt;
  }
  if (utc) {
    std::int64_t micros =
        (utcSeconds(f) - offsetSeconds) * kMicrosPerSecond + f.millisecond * 1000 + f.microsecond;
    return DateTime(micros, true);
  }
  return fromFields(f, false);
}

DateTime DateTime::parse(std::string_view text) {
  if (auto parsed = tryParse(text)) return *parsed;
  throw FormatError("Invalid date format", text);
}

// floorDiv makes -1 µs come out as -1 ms.
std::int64_t DateTime::millisecondsSinceEpoch() const { return floorDiv(micros_, 1000); }

DateTime::Fields DateTime::fields() const {
  std::int64_t seconds = floorDiv(micros_, kMicrosPerSecond);
  // Always between 0 and 999999 because seconds is floored.
  std::int64_t sub = micros_ - seconds * kMicrosPerSecond;
  Fields f;
  f.millisecond = static_cast<int>(sub / 1000);
  f.microsecond = static_cast<int>(sub % 1000);
  if (utc_) {
    std::int64_t days = floorDiv(seconds, 86400);
    std::int64_t rest = seconds - days * 86400;
    civilFromDays(days, f.year, f.month, f.day);
    f.hour = static_cast<int>(rest / 3600);
    f.minute = static_cast<int>(rest / 60 % 60);
    f.second = static_cast<int>(rest % 60);
    return f;
  }
  std::time_t t = static_cast<std::time_t>(seconds);
  std::tm local{};
  localtime_r(&t, &local);
  f.year = local.tm_year + 1900;
  f.month = local.tm_mon + 1;
  f.day = local.tm_mday;
  f.hour = local.tm_hour;
  f.minute = local.tm_min;
  f.second = local.tm_sec;
  return f;
}

// Compares instants only; the UTC flag does not matter.
bool DateTime::isBeforeNow() const { return micros_ < now().micros_; }

std::string DateTime::toString() const { return stamp(*this, ' '); }

std::string DateTime::toIso8601String() const { return stamp(*this, 'T'); }

// Slices of "YYYY-MM-DD HH:MM:SS.mmm": 0 to 19 for the full stamp, 10 to 19 for the time with its
// blank, 0 to 10 for the date.
std::string DateTime::showFull() const { return toLocal().toString().substr(0, 19); }

std::string DateTime::showTime() const { return toLocal().toString().substr(10, 9); }

std::string DateTime::show() const { return toLocal().toString().substr(0, 10); }

std::size_t DateTime::hash() const {
  // The flag is mixed in so that values with the same instant but different flags, which == treats
  // as unequal, usually hash apart.
  return std::hash<std::int64_t>{}(micros_) ^ (utc_ ? 0x5bd1e995u : 0u);
}

}  // namespace zorvik
