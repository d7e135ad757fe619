// Reads a YAML document (configuration files, overlays) into ordered JSON.
// Plain scalars are typed (null, booleans, integers, reals), quoted ones stay
// text; anchors, aliases and "<<" merges are followed. Pure; any thread.
//
//   nlohmann::ordered_json doc = corvane::parseYaml(text);
#pragma once

#include <nlohmann/json.hpp>

#include <stdexcept>
#include <string_view>

namespace corvane {

class YamlError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The first document of the text; an empty text gives null.
nlohmann::ordered_json parseYaml(std::string_view text);

}  // namespace corvane
