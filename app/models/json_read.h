// Strict readers of record fields from JSON: an absent key or null takes the
// default, a value of the wrong kind throws FormatError naming the key. The
// tolerant readers build on these failures.
//
//   auto name = readText(json, "name", "");
//   auto level = readEnumByName<LogLevel>(json, "LogLevel", LogLevel::info);
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/common/date_time.h"
#include "app/common/format_error.h"
#include "app/common/json.h"
#include "app/common/number.h"
#include "app/enum/enum_traits.h"

namespace zorvik {

// The value under key, or null when absent; throws when json is no map.
const Json* findField(const Json& json, const char* key);

std::string readText(const Json& json, const char* key, const std::string& fallback = "");
std::optional<std::string> readOptionalText(const Json& json, const char* key);
bool readFlag(const Json& json, const char* key, bool fallback = false);
// Any number, truncated toward zero.
std::int64_t readInt(const Json& json, const char* key, std::int64_t fallback = 0);
std::optional<std::int64_t> readOptionalInt(const Json& json, const char* key);
Number readNumber(const Json& json, const char* key, Number fallback = 0);
// An ISO 8601 text; a required time throws when absent.
DateTime readTime(const Json& json, const char* key);

[[noreturn]] void failField(const char* key, const char* expected, const Json& value);

template <NamedEnum E>
E readEnumByName(const Json& json, const char* key, E fallback) {
  const Json* value = findField(json, key);
  if (!value) return fallback;
  if (!value->is_string()) failField(key, "a name", *value);
  auto found = enumFromName<E>(value->get_ref<const std::string&>());
  if (!found) throw FormatError(std::string("Unknown ") + std::string(EnumNames<E>::type) + " name: " +
                                value->get<std::string>());
  return *found;
}

}  // namespace zorvik
