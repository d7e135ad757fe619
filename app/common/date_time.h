// An instant to the microsecond that knows whether it is a UTC time or a
// local time. Two date-times are equal only when they denote the same instant
// and are both UTC or both local. Plain value; local fields use the process's
// time zone.
//
//   auto t = DateTime::parse("2024-03-05T07:08:09Z");   // UTC
//   t.toString() == "2024-03-05 07:08:09.000Z"
//   t.toLocal().showFull()                              // "YYYY-MM-DD HH:MM:SS"
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zorvik {

class DateTime {
 public:
  struct Fields {
    int year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0;
    int millisecond = 0, microsecond = 0;
  };

  constexpr DateTime() = default;
  static DateTime fromMicrosecondsSinceEpoch(std::int64_t micros, bool isUtc = false);
  static DateTime fromMillisecondsSinceEpoch(std::int64_t millis, bool isUtc = false);
  // Local fields (or UTC fields when isUtc) to an instant.
  static DateTime fromFields(const Fields& fields, bool isUtc = false);
  // The current local time of the wall clock.
  static DateTime now();

  // ISO 8601 date or date-time, "T" or a blank between them; with "Z" or an
  // offset the result is UTC, else local. Throws FormatError.
  static DateTime parse(std::string_view text);
  static std::optional<DateTime> tryParse(std::string_view text);

  std::int64_t microsecondsSinceEpoch() const { return micros_; }
  std::int64_t millisecondsSinceEpoch() const;
  bool isUtc() const { return utc_; }
  DateTime toUtc() const { return {micros_, true}; }
  DateTime toLocal() const { return {micros_, false}; }
  // The calendar fields in this time's own zone (UTC or local).
  Fields fields() const;

  bool isBefore(const DateTime& other) const { return micros_ < other.micros_; }
  bool isAfter(const DateTime& other) const { return micros_ > other.micros_; }
  bool isBeforeNow() const;

  // "2024-03-05 07:08:09.000", microseconds added when not zero, "Z" for UTC.
  std::string toString() const;
  // "2024-03-05T07:08:09.000", likewise.
  std::string toIso8601String() const;
  // Local time as "YYYY-MM-DD HH:MM:SS".
  std::string showFull() const;
  // Local time as " HH:MM:SS" (with the leading blank).
  std::string showTime() const;
  // Local date as "YYYY-MM-DD".
  std::string show() const;

  std::size_t hash() const;
  friend bool operator==(const DateTime& a, const DateTime& b) {
    return a.micros_ == b.micros_ && a.utc_ == b.utc_;
  }

 private:
  constexpr DateTime(std::int64_t micros, bool utc) : micros_(micros), utc_(utc) {}

  std::int64_t micros_ = 0;
  bool utc_ = false;
};

}  // namespace zorvik
