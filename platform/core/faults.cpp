/*
 * Loads the fault fixture named by the environment variable and hands out the scripted per-method
 * actions, counting in used_ how often each action has fired so a "times" limit can stop it.
 */
#include "platform/core/faults.h"

#include "platform/core/protocol/wire.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace corvane {

Faults Faults::fromEnvironment() {
  const char* path = std::getenv(std::string(protocol::kFaultsVariable).c_str());
  // An unset or empty variable gives default faults, and so does a file that fails to parse
  // (caught below), so the core runs unscripted.
  if (path == nullptr || *path == '\0') return {};
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  try {
    return fromJson(nlohmann::ordered_json::parse(text.str()));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "fault fixture %s ignored: %s\n", path, e.what());
    return {};
  }
}

// Keys that are missing or have the wrong type keep their defaults instead of failing.
Faults Faults::fromJson(const nlohmann::ordered_json& doc) {
  Faults f;
  if (!doc.is_object()) return f;
  if (auto it = doc.find("startup"); it != doc.end() && it->is_object()) f.startup_ = *it;
  if (auto it = doc.find("methods"); it != doc.end() && it->is_object()) f.methods_ = *it;
  if (auto it = doc.find("spillThreshold"); it != doc.end() && it->is_number_integer()) {
    f.spillThreshold_ = it->get<long long>();
  }
  return f;
}

nlohmann::ordered_json Faults::take(const std::string& method) {
  auto it = methods_.find(method);
  if (it == methods_.end() || !it->is_object()) return nullptr;
  // A missing or negative "times" means the action always fires; with times 2 the first two calls
  // get the action and every later call gets null.
  const long long times = it->value("times", -1LL);
  long long& used = used_[method];
  if (times >= 0 && used >= times) return nullptr;
  ++used;
  return *it;
}

}  // namespace corvane
