/*
 * Implements the strict section readers. Every reader finds its key through present, which treats
 * a missing key and a null value alike and throws when the container is no map. It then checks the
 * JSON kind and calls fail or failEnum, which throw FormatError naming the key and the kind found.
 * Number readers go through jsonNumber. List and map readers check every element and throw on the
 * first wrong one, so no partial result is returned. The writers turn List and Map values back
 * into JSON arrays and objects.
 */
#include "app/models/internal/section_read.h"

namespace zorvik::section {

namespace {

// Integer, unsigned and floating values, and any other type not listed, fall to the default and
// show as "a number" in messages.
const char* kindOf(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return "a bool";
    case Json::value_t::string: return "a text";
    case Json::value_t::array: return "a list";
    case Json::value_t::object: return "a map";
    default: return "a number";
  }
}

// The key is used only to name the field in the error message; the conversion itself is
// Number::toInt.
std::int64_t truncated(const Json& value, const char* key) {
  Number number;
  if (!jsonNumber(value, number)) fail(key, "a number", value);
  return number.toInt();
}

}  // namespace

const Json* present(const Json& json, const char* key) {
  // A section that is a list or text throws here at its first read, before any key is looked up.
  if (!json.is_object()) throw FormatError(std::string("Expected a map, got ") + kindOf(json));
  auto it = json.find(key);
  // A null value counts as absent, so the caller takes its fallback or returns nullopt.
  if (it == json.end() || it->is_null()) return nullptr;
  return &*it;
}

// Unlike present, this returns false instead of throwing for a non-map, and true for a key that
// holds null.
bool has(const Json& json, const char* key) { return json.is_object() && json.contains(key); }

void fail(const char* key, const char* expected, const Json& value) {
  throw FormatError(std::string("Expected ") + expected + " at \"" + key + "\", got " + kindOf(value));
}

void failEnum(const char* key, std::string_view type, const Json& value, const std::string& supported) {
  // A text value is shown in quotes exactly as given; any other kind is shown by its kind name.
  std::string got = value.is_string() ? "\"" + value.get<std::string>() + "\"" : kindOf(value);
  throw FormatError("Unknown " + std::string(type) + " at \"" + key + "\": " + got + "; supported: " + supported);
}

bool readBool(const Json& json, const char* key, bool fallback) {
  auto value = readOptionalBool(json, key);
  // Only a missing or null key gives the fallback; an explicit false is kept.
  return value ? *value : fallback;
}

std::optional<bool> readOptionalBool(const Json& json, const char* key) {
  const Json* value = present(json, key);
  if (!value) return std::nullopt;
  if (!value->is_boolean()) fail(key, "a bool", *value);
  return value->get<bool>();
}

std::int64_t readInt(const Json& json, const char* key, std::int64_t fallback) {
  auto value = readOptionalInt(json, key);
  return value ? *value : fallback;
}

std::optional<std::int64_t> readOptionalInt(const Json& json, const char* key) {
  const Json* value = present(json, key);
  if (!value) return std::nullopt;
  // Anything jsonNumber accepts is taken, so 2.5 is read and converted by toInt rather than
  // rejected.
  return truncated(*value, key);
}

double readDouble(const Json& json, const char* key, double fallback) {
  auto value = readOptionalDouble(json, key);
  return value ? *value : fallback;
}

std::optional<double> readOptionalDouble(const Json& json, const char* key) {
  const Json* value = present(json, key);
  if (!value) return std::nullopt;
  Number number;
  if (!jsonNumber(*value, number)) fail(key, "a number", *value);
  return number.toDouble();
}

std::string readText(const Json& json, const char* key, const std::string& fallback) {
  auto value = readOptionalText(json, key);
  return value ? *value : fallback;
}

std::optional<std::string> readOptionalText(const Json& json, const char* key) {
  const Json* value = present(json, key);
  if (!value) return std::nullopt;
  if (!value->is_string()) fail(key, "a text", *value);
  return value->get<std::string>();
}

List<std::string> readTextList(const Json& json, const char* key, const List<std::string>& fallback) {
  const Json* value = present(json, key);
  if (!value) return fallback;
  if (!value->is_array()) fail(key, "a list", *value);
  std::vector<std::string> items;
  items.reserve(value->size());
  for (const auto& item : *value) {
    // The whole read fails on the first non-text item, e.g. ["a", 1] throws "Expected a list of
    // texts".
    if (!item.is_string()) fail(key, "a list of texts", item);
    items.push_back(item.get<std::string>());
  }
  return List<std::string>(std::move(items));
}

List<std::int64_t> readIntList(const Json& json, const char* key) {
  const Json* value = present(json, key);
  // No fallback parameter: a missing or null key always gives an empty list.
  if (!value) return {};
  if (!value->is_array()) fail(key, "a list", *value);
  std::vector<std::int64_t> items;
  items.reserve(value->size());
  // Every item must pass jsonNumber; a failing item is reported under the list's key.
  for (const auto& item : *value) items.push_back(truncated(item, key));
  return List<std::int64_t>(std::move(items));
}

Map<std::string, std::string> readTextMap(const Json& json, const char* key) {
  const Json* value = present(json, key);
  if (!value) return {};
  if (!value->is_object()) fail(key, "a map", *value);
  std::vector<std::pair<std::string, std::string>> entries;
  for (auto it = value->begin(); it != value->end(); ++it) {
    // Every value must be text; one non-text value fails the whole map.
    if (!it->is_string()) fail(key, "a map of texts", *it);
    entries.emplace_back(it.key(), it->get<std::string>());
  }
  return Map<std::string, std::string>(std::move(entries));
}

const Json* readObject(const Json& json, const char* key) {
  const Json* value = present(json, key);
  // A null or missing key still returns nullptr; only a present non-map throws.
  if (value && !value->is_object()) fail(key, "a map", *value);
  return value;
}

Json textListJson(const List<std::string>& list) {
  Json out = Json::array();
  for (const auto& item : list) out.push_back(item);
  return out;
}

Json intListJson(const List<std::int64_t>& list) {
  Json out = Json::array();
  for (auto item : list) out.push_back(item);
  return out;
}

Json textMapJson(const Map<std::string, std::string>& map) {
  Json out = Json::object();
  for (const auto& [key, value] : map) out[key] = value;
  return out;
}

}  // namespace zorvik::section
