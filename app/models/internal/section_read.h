// Strict readers and writers of section fields. A key that is missing or
// holds null takes the fallback; a value of another kind throws FormatError
// naming the key, which the tolerant readers turn into a salvage. For the
// configuration section records only.
//
//   bool ipv6 = readBool(json, "ipv6", true);
//   auto mode = readWire<DnsMode>(json, "enhanced-mode", DnsMode::redirHost);
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/common/format_error.h"
#include "app/common/record.h"
#include "app/enum/enum_traits.h"

namespace zorvik::section {

// The value under key, or nullptr when missing or null; throws when json is
// no map.
const Json* present(const Json& json, const char* key);
bool has(const Json& json, const char* key);

[[noreturn]] void fail(const char* key, const char* expected, const Json& value);

bool readBool(const Json& json, const char* key, bool fallback);
std::optional<bool> readOptionalBool(const Json& json, const char* key);
// Any number, truncated toward zero.
std::int64_t readInt(const Json& json, const char* key, std::int64_t fallback);
std::optional<std::int64_t> readOptionalInt(const Json& json, const char* key);
double readDouble(const Json& json, const char* key, double fallback);
std::optional<double> readOptionalDouble(const Json& json, const char* key);
std::string readText(const Json& json, const char* key, const std::string& fallback);
std::optional<std::string> readOptionalText(const Json& json, const char* key);
List<std::string> readTextList(const Json& json, const char* key, const List<std::string>& fallback);
List<std::int64_t> readIntList(const Json& json, const char* key);
Map<std::string, std::string> readTextMap(const Json& json, const char* key);
// The object under key, or nullptr when absent; throws for another kind.
const Json* readObject(const Json& json, const char* key);

template <NamedEnum E>
std::optional<E> wireValue(const Json& value) {
  if (!value.is_string()) return std::nullopt;
  return enumFromWireName<E>(value.get_ref<const std::string&>());
}

[[noreturn]] void failEnum(const char* key, std::string_view type, const Json& value, const std::string& supported);

template <NamedEnum E>
std::string supportedNames(bool wire) {
  std::string out;
  for (E item : enumValues<E>()) {
    if (!out.empty()) out += ", ";
    out += '"';
    out += wire ? enumWireName(item) : enumName(item);
    out += '"';
  }
  return out;
}

// By wire text, exactly.
template <NamedEnum E>
E readWire(const Json& json, const char* key, E fallback) {
  const Json* value = present(json, key);
  if (!value) return fallback;
  if (auto found = wireValue<E>(*value)) return *found;
  failEnum(key, EnumNames<E>::type, *value, supportedNames<E>(true));
}

// By value name, exactly.
template <NamedEnum E>
E readName(const Json& json, const char* key, E fallback) {
  const Json* value = present(json, key);
  if (!value) return fallback;
  if (value->is_string()) {
    if (auto found = enumFromName<E>(value->get_ref<const std::string&>())) return *found;
  }
  failEnum(key, EnumNames<E>::type, *value, supportedNames<E>(false));
}

Json textListJson(const List<std::string>& list);
Json intListJson(const List<std::int64_t>& list);
Json textMapJson(const Map<std::string, std::string>& map);
template <class T>
Json optionalJson(const std::optional<T>& value) {
  return value ? Json(*value) : Json(nullptr);
}

}  // namespace zorvik::section
