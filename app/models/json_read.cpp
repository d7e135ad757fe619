/*
 * Implements the strict record readers. They work like the section readers but word errors as
 * "must be" and name kinds by the JSON library's type_name. Each reader goes through findField, so
 * a missing key and null both take the default.
 */
#include "app/models/json_read.h"

namespace zorvik {

const Json* findField(const Json& json, const char* key) {
  // The container itself must be a map; anything else throws before any key is read.
  if (!json.is_object()) throw FormatError(std::string("Expected a map, not ") + json.type_name());
  auto it = json.find(key);
  if (it == json.end() || it->is_null()) return nullptr;
  return &*it;
}

void failField(const char* key, const char* expected, const Json& value) {
  throw FormatError(std::string("\"") + key + "\" must be " + expected + ", not " + value.type_name());
}

std::string readText(const Json& json, const char* key, const std::string& fallback) {
  const Json* value = findField(json, key);
  if (!value) return fallback;
  if (!value->is_string()) failField(key, "a text", *value);
  return value->get<std::string>();
}

std::optional<std::string> readOptionalText(const Json& json, const char* key) {
  const Json* value = findField(json, key);
  if (!value) return std::nullopt;
  if (!value->is_string()) failField(key, "a text", *value);
  return value->get<std::string>();
}

bool readFlag(const Json& json, const char* key, bool fallback) {
  const Json* value = findField(json, key);
  if (!value) return fallback;
  if (!value->is_boolean()) failField(key, "a flag", *value);
  return value->get<bool>();
}

Number readNumber(const Json& json, const char* key, Number fallback) {
  const Json* value = findField(json, key);
  if (!value) return fallback;
  Number n;
  if (!jsonNumber(*value, n)) failField(key, "a number", *value);
  return n;
}

std::int64_t readInt(const Json& json, const char* key, std::int64_t fallback) {
  // Goes through readNumber, so any number is accepted and then converted by toInt; the fallback
  // is wrapped as a Number first.
  return readNumber(json, key, fallback).toInt();
}

std::optional<std::int64_t> readOptionalInt(const Json& json, const char* key) {
  // Checking presence first makes a missing key give nullopt rather than readInt's default of 0;
  // the field is looked up twice.
  if (!findField(json, key)) return std::nullopt;
  return readInt(json, key);
}

DateTime readTime(const Json& json, const char* key) {
  const Json* value = findField(json, key);
  // Unlike the other readers there is no fallback: a missing or null time throws.
  if (!value) throw FormatError(std::string("\"") + key + "\" is required");
  if (!value->is_string()) failField(key, "a date-time text", *value);
  return DateTime::parse(value->get_ref<const std::string&>());
}

}  // namespace zorvik
