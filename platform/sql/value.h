// One SQL value as SQLite stores it: NULL, a 64-bit integer, a real, UTF-8
// text or a blob. Plain data; safe to copy across threads.
//
//   sql::Value v = std::int64_t{42};
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace sql {

struct Null {
  bool operator==(const Null&) const = default;
};

struct Blob {
  std::vector<std::uint8_t> bytes;
  bool operator==(const Blob&) const = default;
};

using Value = std::variant<Null, std::int64_t, double, std::string, Blob>;

inline bool isNull(const Value& v) { return std::holds_alternative<Null>(v); }

// Debug text of a value; text is quoted, blobs give their size.
std::string describe(const Value& v);

}  // namespace sql
