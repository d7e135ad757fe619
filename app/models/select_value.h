// Wraps a selected list, map or set so that a state selection compares it by
// content: two selections over different collection objects with equal
// content are equal, so nothing downstream re-runs. SelectValue types with
// different type arguments never compare.
//
//   SelectValue<List<std::string>>{state.names}.toString()
//   // "SelectValue<List<String>>(value: [a, b])"
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/common/record.h"

namespace zorvik {

template <class T>
struct TypeName {
  static std::string get() {
    if constexpr (std::is_same_v<T, std::string>) {
      return "String";
    } else if constexpr (std::is_same_v<T, bool>) {
      return "bool";
    } else if constexpr (std::is_integral_v<T>) {
      return "int";
    } else if constexpr (std::is_floating_point_v<T>) {
      return "double";
    } else if constexpr (std::is_same_v<T, Json>) {
      return "dynamic";
    } else if constexpr (NamedEnum<T>) {
      return std::string(EnumNames<T>::type);
    } else if constexpr (Record<T>) {
      return std::string(T::kRecordName);
    } else {
      return "Object";
    }
  }
};
template <class T>
struct TypeName<List<T>> {
  static std::string get() { return "List<" + TypeName<T>::get() + ">"; }
};
template <class T>
struct TypeName<Set<T>> {
  static std::string get() { return "Set<" + TypeName<T>::get() + ">"; }
};
template <class K, class V>
struct TypeName<Map<K, V>> {
  static std::string get() { return "Map<" + TypeName<K>::get() + ", " + TypeName<V>::get() + ">"; }
};
template <class T>
struct TypeName<std::optional<T>> {
  static std::string get() { return TypeName<T>::get() + "?"; }
};

template <class T>
struct SelectValue {
  T value;

  friend bool operator==(const SelectValue& a, const SelectValue& b) { return valueEquals(a.value, b.value); }
  std::size_t hash() const { return std::hash<std::string>{}(TypeName<T>::get()) ^ valueHash(value); }
  std::string toString() const { return "SelectValue<" + TypeName<T>::get() + ">(value: " + valueText(value) + ")"; }
};

}  // namespace zorvik
