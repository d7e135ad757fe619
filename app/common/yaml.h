// YAML in and out. writeYaml is deterministic: equal input gives equal text,
// byte for byte, because the digest of the core configuration is taken over
// it. It writes block style only ("{}" and "[]" for empty collections),
// every text double-quoted or as a literal block, keys bare where that reads
// back as the same text. loadPlainYaml reads one document into plain JSON
// with "<<" merge keys applied. Both are pure and safe on any thread.
//
//   std::string text = yaml().writeYaml(config);
//   Json value = loadPlainYaml(text);   // throws YamlException
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "app/common/json.h"

namespace zorvik {

class YamlException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Yaml {
 public:
  std::string writeYaml(const Json& value) const;

  // Anything with toJson() is written as its JSON value.
  template <class T>
    requires requires(const T& t) {
      { t.toJson() } -> std::convertible_to<Json>;
    }
  std::string writeYaml(const T& value) const {
    return writeYaml(Json(value.toJson()));
  }
};

// The process-wide instance.
const Yaml& yaml();

// The plain form of the single YAML document in text: maps with text keys,
// lists, texts, integers, doubles, booleans and null. Throws YamlException
// for text that is not valid YAML, holds more than one document, repeats a
// key in one mapping, or expands too far through aliases.
Json loadPlainYaml(std::string_view text);

}  // namespace zorvik
