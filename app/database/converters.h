// Column converters for JSON text columns. The string map, list and set
// converters repair damaged text with an empty value and a log line
// ("Discarded damaged <label> and restored defaults: ..."), so the row stays
// readable; the JSON map converter refuses damaged text, which makes the row
// unreadable (and skipped by the table readers).
//
//   auto selected = readStringMap(row.text("selected_map"));
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace zorvik {

using StringMap = std::map<std::string, std::string>;
using StringList = std::vector<std::string>;
// A set that keeps its insertion order, as the stored JSON array does.
using StringSet = std::vector<std::string>;
using JsonMap = nlohmann::ordered_json;

// Runs decode; on any failure logs "Discarded damaged <label> and restored
// defaults: <error>" at warning level and answers fallback().
template <typename T>
T decodeOrRestoreDefault(const std::string& label, const std::function<T()>& decode,
                         const std::function<T()>& fallback);
void logDiscarded(const std::string& label, const std::exception& error);

template <typename T>
T decodeOrRestoreDefault(const std::string& label, const std::function<T()>& decode,
                         const std::function<T()>& fallback) {
  try {
    return decode();
  } catch (const std::exception& e) {
    logDiscarded(label, e);
  }
  return fallback();
}

std::string writeStringMap(const StringMap& map);
StringMap readStringMap(const std::string& text);
std::string writeStringList(const StringList& list);
StringList readStringList(const std::string& text);
std::string writeStringSet(const StringSet& set);
StringSet readStringSet(const std::string& text);
std::string writeJsonMap(const JsonMap& map);
// Throws when the text is not a JSON object.
JsonMap readJsonMap(const std::string& text);

}  // namespace zorvik
