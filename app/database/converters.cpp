/*
 * Turns JSON text columns into string maps, lists and insertion-ordered sets, and back. The three
 * string readers parse inside decodeOrRestoreDefault, so malformed or wrongly shaped text gives an
 * empty value and a warning. readJsonMap instead lets every error escape to its caller.
 */
#include "app/database/converters.h"

#include <stdexcept>

#include "app/common/print.h"

namespace zorvik {
namespace {

using Json = nlohmann::ordered_json;

// Shared by the list and set readers. It throws on malformed JSON, on a non-array, or on any
// non-text entry, so ["a", 1] is rejected whole rather than trimmed.
StringList stringsOf(const std::string& text) {
  Json doc = Json::parse(text);
  if (!doc.is_array()) throw std::invalid_argument("expected a JSON array");
  StringList out;
  for (const auto& v : doc) {
    if (!v.is_string()) throw std::invalid_argument("expected text entries");
    out.push_back(v.get<std::string>());
  }
  return out;
}

}  // namespace

void logDiscarded(const std::string& label, const std::exception& error) {
  commonPrint().log("Discarded damaged " + label + " and restored defaults: " + compactError(error),
                    LogLevel::warning);
}

std::string writeStringMap(const StringMap& map) {
  Json doc = Json::object();
  // Entries go in std::map key order, so the stored object is sorted by key.
  for (const auto& [k, v] : map) doc[k] = v;
  return doc.dump();
}

StringMap readStringMap(const std::string& text) {
  return decodeOrRestoreDefault<StringMap>(
      "string map",
      [&] {
        Json doc = Json::parse(text);
        if (!doc.is_object()) throw std::invalid_argument("expected a JSON object");
        StringMap out;
        for (auto it = doc.begin(); it != doc.end(); ++it) {
          if (!it.value().is_string()) throw std::invalid_argument("expected text values");
          out.emplace(it.key(), it.value().get<std::string>());
        }
        return out;
      },
      [] { return StringMap{}; });
}

std::string writeStringList(const StringList& list) { return Json(list).dump(); }

StringList readStringList(const std::string& text) {
  return decodeOrRestoreDefault<StringList>("string list", [&] { return stringsOf(text); }, [] { return StringList{}; });
}

std::string writeStringSet(const StringSet& set) { return Json(set).dump(); }

StringSet readStringSet(const std::string& text) {
  return decodeOrRestoreDefault<StringSet>(
      "string set",
      [&] {
        StringSet out;
        for (auto& s : stringsOf(text)) {
          // Keeps the first copy of each text: ["b","a","b"] reads as ["b","a"].
          if (std::find(out.begin(), out.end(), s) == out.end()) out.push_back(std::move(s));
        }
        return out;
      },
      [] { return StringSet{}; });
}

std::string writeJsonMap(const JsonMap& map) { return map.dump(); }

JsonMap readJsonMap(const std::string& text) {
  // No repair here: a parse error or a non-object escapes to the caller.
  Json doc = Json::parse(text);
  if (!doc.is_object()) throw std::invalid_argument("expected a JSON object");
  return doc;
}

}  // namespace zorvik
