/*
 * Turns YAML text into plain JSON by pulling libyaml events and building values on a stack of
 * frames. Scalars are typed by core-schema rules, and each finished node is handed to its parent
 * frame. Anchored nodes are remembered so that aliases can copy them. Maps reject duplicate keys
 * and apply "<<" merges only when they close, so their own keys win over merged ones. Every value
 * carries a node count, which bounds how much aliases may copy relative to the number of events
 * read.
 */
#include <yaml.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "app/common/number.h"
#include "app/common/yaml.h"

namespace zorvik {

namespace {

// Aliases may copy an anchored value many times. Ordinary documents copy
// less than this floor, or a small multiple of their own size; anything past
// that is refused rather than exhausting memory.
constexpr std::size_t kAliasNodeFloor = 256 * 1024;
// Together with the floor: aliases may copy up to max(262,144, 64 × events) nodes. Example: after
// 10,000 events the limit is 640,000 copied nodes.
constexpr std::size_t kAliasNodesPerEvent = 64;

using Object = Json::object_t;

// True only for a non-empty string whose every character passes ok.
bool isDigits(std::string_view s, bool (*ok)(char)) {
  if (s.empty()) return false;
  for (char c : s) {
    if (!ok(c)) return false;
  }
  return true;
}

bool decimal(char c) { return c >= '0' && c <= '9'; }
bool octal(char c) { return c >= '0' && c <= '7'; }
bool hex(char c) { return decimal(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Accepts an optional sign, digits, an optional point with fraction, and an optional exponent that
// has at least one digit. Example: "1.", ".5", "1e3" and "-2.5E-3" pass; ".", "e3" and "1e" fail.
bool isFloat(std::string_view s) {
  std::size_t at = 0;
  if (at < s.size() && (s[at] == '-' || s[at] == '+')) ++at;
  std::size_t intDigits = 0;
  while (at < s.size() && decimal(s[at])) ++at, ++intDigits;
  std::size_t fracDigits = 0;
  bool point = false;
  if (at < s.size() && s[at] == '.') {
    point = true;
    ++at;
    while (at < s.size() && decimal(s[at])) ++at, ++fracDigits;
  }
  if (intDigits == 0 && fracDigits == 0) return false;
  if (intDigits == 0 && !point) return false;
  if (at < s.size() && (s[at] == 'e' || s[at] == 'E')) {
    ++at;
    if (at < s.size() && (s[at] == '-' || s[at] == '+')) ++at;
    std::size_t expDigits = 0;
    while (at < s.size() && decimal(s[at])) ++at, ++expDigits;
    if (expDigits == 0) return false;
  }
  return at == s.size();
}

// Callers pass only digits already checked for this base. Values that fit int64 stay integers.
// Example: "-9223372036854775808" gives INT64_MIN, but the same digits without the sign become a
// double.
Json integerOrDouble(std::string_view digits, int base, bool negative) {
  std::uint64_t magnitude = 0;
  auto result = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude, base);
  if (result.ec == std::errc() && result.ptr == digits.data() + digits.size()) {
    if (!negative && magnitude <= static_cast<std::uint64_t>(INT64_MAX)) {
      return static_cast<std::int64_t>(magnitude);
    }
    if (negative && magnitude <= static_cast<std::uint64_t>(INT64_MAX) + 1) {
      // Unsigned negation followed by conversion, so a magnitude of 2^63 lands exactly on
      // INT64_MIN.
      return static_cast<std::int64_t>(0 - magnitude);
    }
  }
  // Too large for 64 bits: read as a double.
  double value = 0;
  // The "| 0x20" lowercases hex letters. Precision beyond a double's 53 bits is lost here.
  for (char c : digits) {
    int d = decimal(c) ? c - '0' : (c | 0x20) - 'a' + 10;
    value = value * base + d;
  }
  return negative ? -value : value;
}

// The plain value of a plain (unquoted, untagged) scalar.
Json typedScalar(std::string_view s) {
  // The order matters: null and boolean words are checked before numbers. Words such as "yes" or
  // "on" stay text.
  if (s.empty() || s == "~" || s == "null" || s == "Null" || s == "NULL") return nullptr;
  if (s == "true" || s == "True" || s == "TRUE") return true;
  if (s == "false" || s == "False" || s == "FALSE") return false;
  char first = s[0];
  // Only texts that start with a digit, a sign or a point can be numbers; all others stay text at
  // once.
  if (!(decimal(first) || first == '-' || first == '+' || first == '.')) return std::string(s);
  // Example: "0x1F" gives 31. A bare "0x" fails every number test below and stays text.
  if (s.size() > 2 && s[0] == '0' && s[1] == 'x' && isDigits(s.substr(2), hex)) {
    return integerOrDouble(s.substr(2), 16, false);
  }
  if (s.size() > 2 && s[0] == '0' && s[1] == 'o' && isDigits(s.substr(2), octal)) {
    return integerOrDouble(s.substr(2), 8, false);
  }
  {
    bool negative = first == '-';
    // Example: "+12" gives 12 and "-0" gives the integer 0.
    auto digits = (first == '-' || first == '+') ? s.substr(1) : s;
    if (isDigits(digits, decimal)) return integerOrDouble(digits, 10, negative);
  }
  if (isFloat(s)) return std::strtod(std::string(s).c_str(), nullptr);
  auto unsigned_ = (first == '-' || first == '+') ? s.substr(1) : s;
  // ".inf", "+.inf" and "-.inf" are accepted with a sign. NaN is accepted only without one.
  if (unsigned_ == ".inf" || unsigned_ == ".Inf" || unsigned_ == ".INF") {
    return first == '-' ? -INFINITY : INFINITY;
  }
  if (s == ".nan" || s == ".NaN" || s == ".NAN") return NAN;
  return std::string(s);
}

// Map keys must be text. Null and booleans get their words, numbers take Number's text form, and
// anything else takes jsonText.
std::string keyText(const Json& key) {
  switch (key.type()) {
    case Json::value_t::string:
      return key.get<std::string>();
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return key.get<bool>() ? "true" : "false";
    default: {
      Number n;
      if (jsonNumber(key, n)) return n.toString();
      return jsonText(key);
    }
  }
}

// One open collection. nodes counts this node and all its descendants, for the alias budget. While
// a map is open, haveKey means a key is waiting for its value. Values under "<<" wait in merges
// until the map closes.
struct Frame {
  bool isMap = false;
  Json value;
  std::size_t nodes = 1;
  std::string anchor;
  bool haveKey = false;
  bool keyIsMerge = false;
  std::string key;
  std::vector<Json> merges;
  // Keys of large maps; small maps are searched directly.
  std::unordered_set<std::string> keys;

  // Adds key to the known keys; false when it was there already.
  bool addKey(const std::string& k) {
    // Maps under 16 entries are scanned directly. At the first call past that, keys is seeded from
    // the object. Every true return must be followed by adding k to the object, or the two fall
    // out of step.
    auto& object = value.get_ref<Json::object_t&>();
    constexpr std::size_t kDirect = 16;
    if (object.size() < kDirect) {
      for (const auto& entry : object) {
        if (entry.first == k) return false;
      }
      return true;
    }
    if (keys.empty()) {
      for (const auto& entry : object) keys.insert(entry.first);
    }
    return keys.insert(k).second;
  }
};

class Builder {
 public:
  explicit Builder(std::string_view text) {
    yaml_parser_initialize(&parser_);
    yaml_parser_set_input_string(&parser_, reinterpret_cast<const unsigned char*>(text.data()),
                                 text.size());
  }
  // Runs even when run() throws, so the parser is freed on every path.
  ~Builder() { yaml_parser_delete(&parser_); }

  // An empty stream sees no document and returns null.
  Json run() {
    bool sawDocument = false;
    bool done = false;
    Json result;
    while (!done) {
      yaml_event_t event;
      if (!yaml_parser_parse(&parser_, &event)) fail();
      // Counted before the alias check below, so the budget grows with every event read.
      ++events_;
      // Frees the event on every exit from this iteration, including throws from the switch.
      std::unique_ptr<yaml_event_t, void (*)(yaml_event_t*)> guard(&event, yaml_event_delete);
      switch (event.type) {
        case YAML_STREAM_END_EVENT:
          done = true;
          break;
        case YAML_DOCUMENT_START_EVENT:
          // A second document start is refused rather than silently dropping one document.
          if (sawDocument) throw YamlException("Only expected one document in the YAML text");
          sawDocument = true;
          break;
        case YAML_DOCUMENT_END_EVENT:
          result = std::move(root_);
          break;
        case YAML_ALIAS_EVENT: {
          std::string name(reinterpret_cast<const char*>(event.data.alias.anchor));
          auto found = anchors_.find(name);
          if (found == anchors_.end()) throw YamlException("Undefined alias *" + name + markText(event));
          // An alias costs the full node count of the value it copies, so nested aliases to
          // aliases grow quickly and hit the limit.
          aliasNodes_ += found->second.nodes;
          if (aliasNodes_ > kAliasNodeFloor && aliasNodes_ > events_ * kAliasNodesPerEvent) {
            throw YamlException("YAML text expands too far through aliases");
          }
          // The empty anchor keeps the copy from re-registering under any name.
          complete(Json(found->second.value), found->second.nodes, "");
          break;
        }
        case YAML_SCALAR_EVENT: {
          std::string_view text(reinterpret_cast<const char*>(event.data.scalar.value),
                                event.data.scalar.length);
          Json value = scalarValue(event, text);
          complete(std::move(value), 1, anchorOf(event.data.scalar.anchor));
          break;
        }
        case YAML_SEQUENCE_START_EVENT: {
          Frame frame;
          frame.value = Json::array();
          frame.anchor = anchorOf(event.data.sequence_start.anchor);
          stack_.push_back(std::move(frame));
          break;
        }
        case YAML_MAPPING_START_EVENT: {
          Frame frame;
          frame.isMap = true;
          frame.value = Json::object();
          frame.anchor = anchorOf(event.data.mapping_start.anchor);
          stack_.push_back(std::move(frame));
          break;
        }
        case YAML_SEQUENCE_END_EVENT:
        case YAML_MAPPING_END_EVENT: {
          // Merges are applied before completion, so an anchor on this map captures the merged
          // keys too.
          Frame frame = std::move(stack_.back());
          stack_.pop_back();
          if (frame.isMap) applyMerges(frame);
          complete(std::move(frame.value), frame.nodes, frame.anchor);
          break;
        }
        default:
          break;
      }
    }
    return result;
  }

 private:
  static std::string anchorOf(const yaml_char_t* anchor) {
    return anchor ? std::string(reinterpret_cast<const char*>(anchor)) : std::string();
  }

  static std::string markText(const yaml_event_t& event) {
    return " at line " + std::to_string(event.start_mark.line + 1) + ", column " +
           std::to_string(event.start_mark.column + 1);
  }

  // Quoted and block scalars without a tag stay text, and so does "!!str" or "!". A quoted scalar
  // is typed only when it carries an int, float, bool or null tag; plain scalars are always typed.
  // Example: "\"12\"" stays "12", "!!int \"12\"" gives 12, and plain 12 gives 12.
  static Json scalarValue(const yaml_event_t& event, std::string_view text) {
    const auto& scalar = event.data.scalar;
    std::string tag = scalar.tag ? reinterpret_cast<const char*>(scalar.tag) : "";
    if (tag == "tag:yaml.org,2002:str" || tag == "!") return std::string(text);
    if (tag.empty() && scalar.style != YAML_PLAIN_SCALAR_STYLE) return std::string(text);
    if (!tag.empty() && scalar.style != YAML_PLAIN_SCALAR_STYLE && tag != "tag:yaml.org,2002:int" &&
        tag != "tag:yaml.org,2002:float" && tag != "tag:yaml.org,2002:bool" &&
        tag != "tag:yaml.org,2002:null") {
      return std::string(text);
    }
    return typedScalar(text);
  }

  // Builds the message from libyaml's context and problem, with line and column turned from
  // 0-based to 1-based.
  [[noreturn]] void fail() {
    std::string message = "YAML error: ";
    if (parser_.context) {
      message += parser_.context;
      message += ", ";
    }
    message += parser_.problem ? parser_.problem : "unreadable text";
    message += " at line " + std::to_string(parser_.problem_mark.line + 1) + ", column " +
               std::to_string(parser_.problem_mark.column + 1);
    throw YamlException(message);
  }

  // Registers the anchor first, with a copy, and a later anchor of the same name replaces it. The
  // value then becomes the root, goes into a sequence, or alternates between key and value inside
  // a map.
  void complete(Json value, std::size_t nodes, const std::string& anchor) {
    if (!anchor.empty()) anchors_[anchor] = Anchored{value, nodes};
    if (stack_.empty()) {
      root_ = std::move(value);
      return;
    }
    Frame& parent = stack_.back();
    // The parent's count includes this child's whole subtree, so an anchor on the parent charges
    // for all of it.
    parent.nodes += nodes;
    if (!parent.isMap) {
      parent.value.get_ref<Json::array_t&>().push_back(std::move(value));
      return;
    }
    // The first value of each pair becomes the key text; the next completion is its value.
    if (!parent.haveKey) {
      parent.key = keyText(value);
      parent.keyIsMerge = parent.key == "<<";
      parent.haveKey = true;
      return;
    }
    parent.haveKey = false;
    if (parent.keyIsMerge) {
      parent.merges.push_back(std::move(value));
      return;
    }
    if (!parent.addKey(parent.key)) {
      throw YamlException("Duplicate mapping key \"" + parent.key + "\"");
    }
    // The key is known to be new, so skip the ordered map's linear search.
    auto& object = parent.value.get_ref<Object&>();
    object.emplace_back(std::move(parent.key), std::move(value));
  }

  // Sources that are not maps are skipped. Keys already present, whether the map's own or from an
  // earlier merge, are kept.
  static void mergeFrom(Frame& frame, const Json& source) {
    if (!source.is_object()) return;
    auto& object = frame.value.get_ref<Object&>();
    for (auto it = source.begin(); it != source.end(); ++it) {
      if (frame.addKey(it.key())) object.emplace_back(it.key(), it.value());
    }
  }

  // For "<<: [*a, *b]", a is merged before b, so a's keys win over b's.
  static void applyMerges(Frame& frame) {
    for (const auto& merge : frame.merges) {
      if (merge.is_array()) {
        for (const auto& item : merge) mergeFrom(frame, item);
      } else {
        mergeFrom(frame, merge);
      }
    }
  }

  struct Anchored {
    Json value;
    std::size_t nodes = 1;
  };

  yaml_parser_t parser_;
  std::vector<Frame> stack_;
  std::unordered_map<std::string, Anchored> anchors_;
  std::size_t aliasNodes_ = 0;
  std::size_t events_ = 0;
  Json root_;
};

}  // namespace

Json loadPlainYaml(std::string_view text) {
  Builder builder(text);
  return builder.run();
}

}  // namespace zorvik
