// Runs a user's configuration script: a fresh JavaScript engine per call with
// no host objects, `main(config)` called with the parsed configuration, and
// the returned object as JSON text. A run longer than the limit is
// interrupted. Safe to call from any thread; calls share nothing.
//
//   auto json = evaluateConfigScript(source, R"({"proxy-providers":{}})");
#pragma once

#include <chrono>
#include <string>

namespace nativeapi {

inline constexpr std::chrono::milliseconds kScriptTimeLimit{10000};

// Throws OpFailure with the reason the script failed.
std::string evaluateConfigScript(const std::string& script, const std::string& configJson,
                                 std::chrono::milliseconds limit = kScriptTimeLimit);

}  // namespace nativeapi
