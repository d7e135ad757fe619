/*
 * Reads manifest.json in the given folder and returns coreSha256 only when it is exactly 64
 * lowercase hex digits; every other case returns nothing.
 */
#include "app/core/desktop/core_manifest.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <regex>
#include <sstream>

namespace zorvik {

std::optional<std::string> readCoreSha256(const std::string& executableDir) {
  std::ifstream in(executableDir + "/manifest.json", std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream text;
  text << in.rdbuf();
  try {
    auto doc = nlohmann::json::parse(text.str());
    if (!doc.is_object() || !doc.contains("coreSha256") || !doc["coreSha256"].is_string()) return std::nullopt;
    static const std::regex digest("^[0-9a-f]{64}$");
    std::string value = doc["coreSha256"];
    if (!std::regex_match(value, digest)) return std::nullopt;
    return value;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace zorvik
