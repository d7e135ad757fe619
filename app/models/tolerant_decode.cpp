/*
 * Salvages a JSON map depth first. Each entry or list item is kept when the caller's test accepts
 * it added to what was kept before it. A rejected map or list is searched for parts that can still
 * be kept. Dropped values are reported as dotted key paths with [i] for list items. A per-thread
 * counter, raised by Probing, keeps logDiscarded quiet while trial decodes run.
 */
#include "app/models/tolerant_decode.h"

#include <optional>

namespace zorvik::decode_detail {

namespace {

// Count of live Probing objects on this thread. While it is nonzero, decode failures are expected
// trial results, so logDiscarded writes nothing.
thread_local int probingDepth = 0;

using Test = std::function<bool(const Json&)>;

std::optional<Json> salvage(const Json& value, const Test& accepts, std::vector<std::string>& dropped,
                            const std::string& path);

Json salvageMap(const Json& map, const Test& accepts, std::vector<std::string>& dropped,
                const std::string& prefix) {
  Json kept = Json::object();
  for (auto it = map.begin(); it != map.end(); ++it) {
    // Top-level keys get no prefix, so "mtu" at the top becomes "sniff.http" one map down. List
    // items add "[i]", as in "route-address[2]".
    std::string path = prefix.empty() ? it.key() : prefix + "." + it.key();
    // The candidate joins the kept entries for the test and leaves again;
    // keys of a map are unique, so it is always the last entry.
    Test valueTest = [&](const Json& candidate) {
      auto& entries = kept.get_ref<Json::object_t&>();
      entries.emplace_back(it.key(), candidate);
      bool ok = accepts(kept);
      entries.pop_back();
      return ok;
    };
    // An entry is judged only against the entries before it. The decoder must therefore accept
    // maps that lack later keys, and whether an entry survives can depend on the map's order.
    if (auto result = salvage(it.value(), valueTest, dropped, path)) {
      kept.get_ref<Json::object_t&>().emplace_back(it.key(), std::move(*result));
    }
  }
  return kept;
}

Json salvageList(const Json& list, const Test& accepts, std::vector<std::string>& dropped,
                 const std::string& prefix) {
  Json kept = Json::array();
  for (std::size_t i = 0; i < list.size(); ++i) {
    std::string path = prefix + "[" + std::to_string(i) + "]";
    Test itemTest = [&](const Json& candidate) {
      auto& items = kept.get_ref<Json::array_t&>();
      items.push_back(candidate);
      bool ok = accepts(kept);
      items.pop_back();
      return ok;
    };
    if (auto result = salvage(list[i], itemTest, dropped, path)) {
      kept.get_ref<Json::array_t&>().push_back(std::move(*result));
    }
  }
  return kept;
}

std::optional<Json> salvage(const Json& value, const Test& accepts, std::vector<std::string>& dropped,
                            const std::string& path) {
  if (accepts(value)) return value;
  std::vector<std::string> inner;
  std::optional<Json> repaired;
  if (value.is_object()) {
    repaired = salvageMap(value, accepts, inner, path);
  } else if (value.is_array()) {
    repaired = salvageList(value, accepts, inner, path);
  }
  // Only maps and lists can be repaired. A scalar, a repair that kept nothing, or a repair the
  // test still rejects is dropped whole, and the inner paths gathered for it are thrown away.
  if (repaired && !repaired->empty() && accepts(*repaired)) {
    dropped.insert(dropped.end(), inner.begin(), inner.end());
    return repaired;
  }
  // Only the outer path is reported for a value that is dropped whole.
  dropped.push_back(path);
  return std::nullopt;
}

// Parts are joined with ", ", so no parts give an empty string.
std::string join(const std::vector<std::string>& parts) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += ", ";
    out += parts[i];
  }
  return out;
}

}  // namespace

Probing::Probing() { ++probingDepth; }
Probing::~Probing() { --probingDepth; }

void logDiscarded(std::string_view message) {
  if (probingDepth == 0) commonPrint().log(message, LogLevel::warning);
}

// This calls salvageMap directly, so unlike a nested value, the top map is returned even when
// nothing in it is kept.
Json salvageEntries(const Json& map, const std::function<bool(const Json&)>& accepts,
                    std::vector<std::string>& dropped) {
  return salvageMap(map, accepts, dropped, "");
}

std::string discardedValuesMessage(std::string_view label, const std::vector<std::string>& dropped,
                                   std::exception_ptr error) {
  return "Discarded damaged " + std::string(label) + " values " + join(dropped) + ": " + compactError(error);
}

std::string restoredDefaultsMessage(std::string_view label, std::exception_ptr error) {
  return "Discarded damaged " + std::string(label) + " and restored defaults: " + compactError(error);
}

}  // namespace zorvik::decode_detail
