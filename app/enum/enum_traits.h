// Names of enumeration values. Every enumeration declared with ZORVIK_ENUM
// knows its type name and the names of its values in declaration order;
// ZORVIK_ENUM_WIRE adds the text a value travels as where it differs from
// its name. Lookups are exact and case-sensitive. Pure data, any thread.
//
//   ZORVIK_ENUM(Mode, rule, global, direct)
//   enumName(Mode::global) == "global";  enumText(Mode::global) == "Mode.global"
//   enumFromName<Mode>("direct") == Mode::direct
#pragma once

#include <array>
#include <cstddef>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace zorvik {

template <class E>
struct EnumNames;  // specialised by ZORVIK_ENUM

template <class E>
struct EnumWire;  // specialised by ZORVIK_ENUM_WIRE

namespace enum_detail {

constexpr std::size_t countNames(std::string_view list) {
  std::size_t n = 1;
  for (char c : list) n += c == ',';
  return n;
}

constexpr bool isSpace(char c) { return c == ' ' || c == '\n' || c == '\t'; }

template <std::size_t N>
constexpr std::array<std::string_view, N> splitNames(std::string_view list) {
  std::array<std::string_view, N> out{};
  std::size_t at = 0;
  for (std::size_t i = 0; i < N; ++i) {
    while (at < list.size() && isSpace(list[at])) ++at;
    std::size_t end = at;
    while (end < list.size() && list[end] != ',' && !isSpace(list[end])) ++end;
    out[i] = list.substr(at, end - at);
    while (end < list.size() && list[end] != ',') ++end;
    at = end + 1;
  }
  return out;
}

template <class E>
concept HasWire = requires { EnumWire<E>::wire; };

}  // namespace enum_detail

template <class E>
concept NamedEnum = requires { EnumNames<E>::names; };

template <NamedEnum E>
constexpr std::size_t enumCount() {
  return EnumNames<E>::names.size();
}

template <NamedEnum E>
constexpr int enumIndex(E value) {
  return static_cast<int>(value);
}

// All values in declaration order.
template <NamedEnum E>
constexpr std::array<E, enumCount<E>()> enumValues() {
  std::array<E, enumCount<E>()> out{};
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<E>(i);
  return out;
}

template <NamedEnum E>
constexpr std::string_view enumName(E value) {
  return EnumNames<E>::names[static_cast<std::size_t>(value)];
}

// The text a value is stored or sent as: its wire text, else its name.
template <NamedEnum E>
constexpr std::string_view enumWireName(E value) {
  if constexpr (enum_detail::HasWire<E>) {
    return EnumWire<E>::wire[static_cast<std::size_t>(value)];
  } else {
    return enumName(value);
  }
}

// "Type.value", the text form used in debugging texts.
template <NamedEnum E>
std::string enumText(E value) {
  std::string out(EnumNames<E>::type);
  out += '.';
  out += enumName(value);
  return out;
}

template <NamedEnum E>
constexpr std::optional<E> enumFromName(std::string_view name) {
  const auto& names = EnumNames<E>::names;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == name) return static_cast<E>(i);
  }
  return std::nullopt;
}

template <NamedEnum E>
constexpr std::optional<E> enumFromWireName(std::string_view text) {
  for (E value : enumValues<E>()) {
    if (enumWireName(value) == text) return value;
  }
  return std::nullopt;
}

}  // namespace zorvik

// Declares `enum class Name { values... }` with its names; use inside
// namespace zorvik.
#define ZORVIK_ENUM(Name, ...) ZORVIK_ENUM_TYPED(Name, #Name, __VA_ARGS__)

// As ZORVIK_ENUM, with the type name of the text form given explicitly.
#define ZORVIK_ENUM_TYPED(Name, TypeText, ...)                                    \
  enum class Name { __VA_ARGS__ };                                                \
  template <>                                                                     \
  struct EnumNames<Name> {                                                        \
    static constexpr std::string_view type = TypeText;                            \
    static constexpr auto names =                                                 \
        ::zorvik::enum_detail::splitNames<::zorvik::enum_detail::countNames(      \
            #__VA_ARGS__)>(#__VA_ARGS__);                                         \
  };

// The texts the values of Name travel as, one per value in declaration order.
#define ZORVIK_ENUM_WIRE(Name, ...)                                               \
  template <>                                                                     \
  struct EnumWire<Name> {                                                         \
    static constexpr std::string_view list[] = {__VA_ARGS__};                     \
    static_assert(std::size(list) == EnumNames<Name>::names.size(),               \
                  "one wire text per value");                                     \
    static constexpr std::span<const std::string_view> wire{list};                \
  };
