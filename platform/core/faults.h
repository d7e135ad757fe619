// Faults that test fixtures script into the core: a JSON file named by the
// variable in protocol/wire.h. Without the variable the core behaves.
//
//   {"startup": {"exitCode": 3},
//    "methods": {"proxy.list": {"action": "silent"}}}
//
// Startup keys: "exitCode" (exit before connecting), "crashAfterConnect",
// "ignoreTerm", "invalidUtf8Output", "connectFromChild" (a forked child
// speaks on the pipe, so the peer is not the started process).
// Method actions: "late" ("ms"), "silent", "malformedError", "large"
// ("bytes"), "spillInside", "spillOutside", "spillList", "crash", "exit"
// ("code"), "badFrame". "times" limits how often an action fires.
#pragma once

#include <nlohmann/json.hpp>

#include <map>
#include <string>

namespace corvane {

class Faults {
 public:
  static Faults fromEnvironment();
  static Faults fromJson(const nlohmann::ordered_json& doc);

  const nlohmann::ordered_json& startup() const { return startup_; }
  // The action scripted for this call of the method, or null.
  nlohmann::ordered_json take(const std::string& method);
  long long spillThreshold() const { return spillThreshold_; }

 private:
  nlohmann::ordered_json startup_ = nlohmann::ordered_json::object();
  nlohmann::ordered_json methods_ = nlohmann::ordered_json::object();
  std::map<std::string, long long> used_;
  long long spillThreshold_ = 4 * 1024 * 1024;
};

}  // namespace corvane
