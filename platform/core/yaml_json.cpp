/*
 * Converts YAML text to ordered JSON by pulling events from a libyaml parser and building values
 * recursively. parseYaml makes a Builder that owns the parser for one parse. run skips events up
 * to the first document start and converts only that document's root node. value consumes an event
 * and, for collections, every event up to the matching end. Anchored results go into a map, so a
 * later alias returns a copy of the stored value. Parse errors and unexpected events become
 * YamlError.
 */
#include "platform/core/yaml_json.h"

#include <yaml.h>

#include <cerrno>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace corvane {
namespace {

using Json = nlohmann::ordered_json;

// Tries null and boolean spellings first, then integers, then reals, and otherwise keeps the text,
// e.g. "42" gives 42, "-1.5e3" gives -1500.0, and "1e" stays a string because strtod stops before
// the "e".
Json plainScalar(const std::string& s) {
  if (s.empty() || s == "~" || s == "null" || s == "Null" || s == "NULL") return nullptr;
  if (s == "true" || s == "True" || s == "TRUE") return true;
  if (s == "false" || s == "False" || s == "FALSE") return false;
  const char* begin = s.c_str();
  char* end = nullptr;
  errno = 0;
  // An integer out of range sets ERANGE and falls through to the real check, e.g.
  // "99999999999999999999" becomes a double.
  if (s.find_first_not_of("+-0123456789") == std::string::npos) {
    long long v = std::strtoll(begin, &end, 10);
    if (errno == 0 && end != nullptr && *end == '\0') return v;
  }
  // Requiring a digit keeps strings such as "-", "." or "e" as text.
  if (s.find_first_not_of("+-0123456789.eE") == std::string::npos &&
      s.find_first_of("0123456789") != std::string::npos) {
    double d = std::strtod(begin, &end);
    if (errno == 0 && end != nullptr && *end == '\0') return d;
  }
  return s;
}

class Builder {
 public:
  explicit Builder(std::string_view text) {
    yaml_parser_initialize(&parser_);
    // libyaml reads the text in place, so the buffer must outlive the parse; parseYaml's caller
    // holds it for the whole call.
    yaml_parser_set_input_string(&parser_, reinterpret_cast<const unsigned char*>(text.data()),
                                 text.size());
  }
  ~Builder() { yaml_parser_delete(&parser_); }
  Builder(const Builder&) = delete;
  Builder& operator=(const Builder&) = delete;

  // A stream end before any document, as from empty text, gives null, as does a document end right
  // after the start.
  Json run() {
    for (;;) {
      yaml_event_t ev;
      next(ev);
      const auto type = ev.type;
      if (type == YAML_STREAM_END_EVENT) {
        yaml_event_delete(&ev);
        return nullptr;
      }
      if (type == YAML_DOCUMENT_START_EVENT) {
        yaml_event_delete(&ev);
        yaml_event_t node;
        next(node);
        if (node.type == YAML_DOCUMENT_END_EVENT) {
          yaml_event_delete(&node);
          return nullptr;
        }
        return value(node);
      }
      yaml_event_delete(&ev);
    }
  }

 private:
  void next(yaml_event_t& ev) {
    if (!yaml_parser_parse(&parser_, &ev)) {
      // libyaml marks count from zero, hence the + 1.
      std::string msg = parser_.problem != nullptr ? parser_.problem : "invalid YAML";
      throw YamlError(msg + " at line " + std::to_string(parser_.problem_mark.line + 1) +
                      ", column " + std::to_string(parser_.problem_mark.column + 1));
    }
    if (++events_ > 50'000'000) throw YamlError("YAML document is too large");
  }

  void remember(const unsigned char* anchor, const Json& v) {
    if (anchor != nullptr) anchors_[reinterpret_cast<const char*>(anchor)] = v;
  }

  // Consumes the event (deletes it) and everything that belongs to it.
  Json value(yaml_event_t& ev) {
    switch (ev.type) {
      case YAML_SCALAR_EVENT: {
        std::string s(reinterpret_cast<const char*>(ev.data.scalar.value), ev.data.scalar.length);
        // Only plain scalars are typed, so a quoted '42' or "true" stays a string.
        Json v = ev.data.scalar.style == YAML_PLAIN_SCALAR_STYLE ? plainScalar(s) : Json(s);
        remember(ev.data.scalar.anchor, v);
        yaml_event_delete(&ev);
        return v;
      }
      case YAML_ALIAS_EVENT: {
        // The alias is copied before the event is deleted, since the event owns that string. An
        // alias inside its own anchored collection is not yet recorded and raises unknown alias.
        std::string name(reinterpret_cast<const char*>(ev.data.alias.anchor));
        yaml_event_delete(&ev);
        auto it = anchors_.find(name);
        if (it == anchors_.end()) throw YamlError("unknown alias *" + name);
        return it->second;
      }
      case YAML_SEQUENCE_START_EVENT: {
        // The anchor name is copied first because deleting the event frees it; it is recorded only
        // after all children are built.
        std::string anchor = ev.data.sequence_start.anchor != nullptr
                                 ? reinterpret_cast<const char*>(ev.data.sequence_start.anchor)
                                 : "";
        yaml_event_delete(&ev);
        Json out = Json::array();
        for (;;) {
          yaml_event_t item;
          next(item);
          if (item.type == YAML_SEQUENCE_END_EVENT) {
            yaml_event_delete(&item);
            break;
          }
          out.push_back(value(item));
        }
        if (!anchor.empty()) anchors_[anchor] = out;
        return out;
      }
      case YAML_MAPPING_START_EVENT: {
        std::string anchor = ev.data.mapping_start.anchor != nullptr
                                 ? reinterpret_cast<const char*>(ev.data.mapping_start.anchor)
                                 : "";
        yaml_event_delete(&ev);
        Json out = Json::object();
        for (;;) {
          yaml_event_t keyEv;
          next(keyEv);
          if (keyEv.type == YAML_MAPPING_END_EVENT) {
            yaml_event_delete(&keyEv);
            break;
          }
          Json key = value(keyEv);
          yaml_event_t valEv;
          next(valEv);
          Json val = value(valEv);
          // A non-string key becomes its JSON text, e.g. 1 gives "1" and null gives "null".
          std::string k = key.is_string() ? key.get<std::string>() : key.dump();
          // A "<<" key holding a mapping, or a list of mappings, adds only keys not already in
          // out, so earlier lists entries win. Later keys still overwrite through out[k], and a
          // "<<" with a scalar value is stored as an ordinary key.
          if (k == "<<" && (val.is_object() || val.is_array())) {
            auto merge = [&out](const Json& m) {
              if (!m.is_object()) return;
              for (auto& [mk, mv] : m.items()) {
                if (!out.contains(mk)) out[mk] = mv;
              }
            };
            if (val.is_object()) merge(val);
            else for (const auto& m : val) merge(m);
            continue;
          }
          out[k] = std::move(val);
        }
        if (!anchor.empty()) anchors_[anchor] = out;
        return out;
      }
      // Any other event where a node is expected, such as a document boundary, is an error.
      default:
        yaml_event_delete(&ev);
        throw YamlError("unexpected YAML structure");
    }
  }

  yaml_parser_t parser_{};
  std::map<std::string, Json> anchors_;
  long events_ = 0;
};

}  // namespace

nlohmann::ordered_json parseYaml(std::string_view text) {
  Builder b(text);
  return b.run();
}

}  // namespace corvane
