// One column of a companion (partial row): either absent, so a write leaves
// the column alone (or at its default on insert), or present with a value.
//
//   sql::Field<std::optional<std::string>> url = sql::Field<...>::absent();
//   if (url.present()) values.emplace_back("url", toValue(url.value()));
#pragma once

#include <optional>
#include <utility>

namespace sql {

template <typename T>
class Field {
 public:
  Field() = default;  // absent
  Field(T value) : value_(std::move(value)) {}  // NOLINT: a value reads as present
  static Field absent() { return Field(); }

  bool present() const { return value_.has_value(); }
  const T& value() const { return *value_; }
  bool operator==(const Field& other) const = default;

 private:
  std::optional<T> value_;
};

}  // namespace sql
