/*
 * Writes a JSON value as block-style YAML into one string, working down the value recursively.
 * Maps become "key: value" lines, lists become "- " items, and each nesting level is indented two
 * more spaces. Texts with an inner line break and nothing that needs escaping become literal
 * blocks; all other texts are double-quoted with escapes. A key is written bare only when it could
 * not read back as another type or break the syntax, and that decision is cached per key for the
 * whole write.
 */
#include <cmath>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "app/common/number.h"
#include "app/common/yaml.h"

namespace zorvik {

namespace {

// Marks a byte that is not valid UTF-8; like a lone surrogate it needs
// escaping and is written as U+FFFD.
constexpr char32_t kInvalid = 0xD800;

// One UTF-8 code point at text[at]; an invalid byte reads as kInvalid.
char32_t decodeUtf8(std::string_view text, std::size_t& at) {
  // Lead bytes 0x80–0xBF or above 0xF4, truncated sequences, bad continuation bytes, overlong
  // forms, values above 0x10FFFF and surrogates all give kInvalid. Each failure advances only one
  // byte, so the next byte is decoded fresh.
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char b0 = byte(at);
  if (b0 < 0x80) {
    ++at;
    return b0;
  }
  int length = b0 >= 0xF0 ? 4 : b0 >= 0xE0 ? 3 : b0 >= 0xC0 ? 2 : 0;
  if (length == 0 || b0 > 0xF4 || at + length > text.size()) {
    ++at;
    return kInvalid;
  }
  // Keeps the payload bits of the lead byte: mask 0x1F for 2 bytes, 0x0F for 3, 0x07 for 4.
  // Example: C3 A9 gives 0xE9.
  char32_t cp = b0 & (0x7F >> length);
  for (int i = 1; i < length; ++i) {
    unsigned char b = byte(at + i);
    if ((b & 0xC0) != 0x80) {
      ++at;
      return kInvalid;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kMin[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++at;
    return kInvalid;
  }
  at += length;
  return cp;
}

void appendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Control characters except tab and newline, DEL and C1 controls, line and paragraph separators,
// surrogates (which include kInvalid), the byte-order mark, and U+FFFE and U+FFFF.
bool needsEscape(char32_t cp) {
  if (cp < 32) return cp != 9 && cp != 10;
  if (cp >= 127 && cp <= 159) return true;
  if (cp == 0x2028 || cp == 0x2029) return true;
  if (cp >= 0xD800 && cp <= 0xDFFF) return true;
  return cp == 0xFEFF || cp == 0xFFFE || cp == 0xFFFF;
}

// White space as regular expressions know it.
bool isSpace(char32_t cp) {
  switch (cp) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0xA0:
    case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
    case 0xFEFF:
      return true;
    default:
      return cp >= 0x2000 && cp <= 0x200A;
  }
}

void appendEscape(std::string& out, char32_t cp) {
  switch (cp) {
    case 0: out += "\\0"; return;
    case 7: out += "\\a"; return;
    case 8: out += "\\b"; return;
    case 9: out += "\\t"; return;
    case 10: out += "\\n"; return;
    case 11: out += "\\v"; return;
    case 12: out += "\\f"; return;
    case 13: out += "\\r"; return;
    case 27: out += "\\e"; return;
    case 133: out += "\\N"; return;
    case 0x2028: out += "\\L"; return;
    case 0x2029: out += "\\P"; return;
    default: break;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  if (cp > 255) {
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(cp >> shift) & 0xF];
  } else {
    out += "\\x";
    out += kHex[(cp >> 4) & 0xF];
    out += kHex[cp & 0xF];
  }
}

// Printable ASCII skips decoding.
bool anyNeedsEscape(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    unsigned char b = static_cast<unsigned char>(text[at]);
    if (b >= 32 && b < 127) {
      ++at;
      continue;
    }
    char32_t cp = decodeUtf8(text, at);
    if (needsEscape(cp)) return true;
  }
  return false;
}

// A literal block needs: a line break after the first character; no leading break, space or tab,
// which would change the block's indentation or its first line; at most one final break, which is
// all "|" keeps; and nothing to escape. Example: "a\nb" fits, "a\n\n" does not.
bool fitsLiteral(std::string_view text) {
  if (text.empty() || text[0] == '\n') return false;
  if (text.find('\n', 1) == std::string_view::npos) return false;
  if (text.size() >= 2 && text.substr(text.size() - 2) == "\n\n") return false;
  if (text[0] == ' ' || text[0] == '\t') return false;
  return !anyNeedsEscape(text);
}

// Words that some YAML readers take as null or booleans, and anything that starts with an optional
// sign, an optional point and then a digit. Example: "1a", "-.5" and "+3" are all quoted.
bool isNonTextKey(std::string_view key) {
  static constexpr std::string_view kWords[] = {
      "~",     "null", "Null", "NULL", "y",     "Y",     "yes",   "Yes", "YES", "n",   "N",
      "no",    "No",   "NO",   "true", "True",  "TRUE",  "false", "False", "FALSE", "on", "On",
      "ON",    "off",  "Off",  "OFF",  "="};
  for (auto word : kWords) {
    if (key == word) return true;
  }
  std::size_t at = 0;
  if (at < key.size() && (key[at] == '-' || key[at] == '+')) ++at;
  std::size_t afterSign = at;
  if (at < key.size() && key[at] == '.') ++at;
  if (at < key.size() && key[at] >= '0' && key[at] <= '9') return true;
  auto rest = key.substr(afterSign);
  if (rest == ".inf" || rest == ".Inf" || rest == ".INF") return true;
  return key == ".nan" || key == ".NaN" || key == ".NAN";
}

// Callers pass a non-empty key. A key is unsafe if it starts with white space or an indicator,
// holds a tab or line break, holds ": ", ends in ':', has " #", or ends in white space. Example:
// "a #b" is quoted, "a#b" is not.
bool isUnsafeKey(std::string_view key) {
  std::size_t at = 0;
  char32_t first = decodeUtf8(key, at);
  if (isSpace(first)) return true;
  static constexpr std::string_view kIndicators = "-?:,[]{}#&*!|>'\"%@`";
  if (first < 128 && kIndicators.find(static_cast<char>(first)) != std::string_view::npos) return true;
  if (key.find('\t') != std::string_view::npos || key.find('\n') != std::string_view::npos) return true;
  if (key.find(": ") != std::string_view::npos || key.back() == ':') return true;
  // Last character white space, or white space followed by "#".
  char32_t previous = first;
  char32_t last = first;
  while (at < key.size()) {
    char32_t cp = decodeUtf8(key, at);
    if (cp == '#' && isSpace(previous)) return true;
    previous = cp;
    last = cp;
  }
  return isSpace(last);
}

class Writer {
 public:
  std::string take() { return std::move(out_); }

  // Non-empty collections start at column 0. Anything else is one scalar line, and a literal block
  // under it is indented 2.
  void document(const Json& value) {
    if (value.is_object() && !value.empty()) {
      entries(value, 0, false);
    } else if (value.is_array() && !value.empty()) {
      items(value, 0, false);
    } else {
      scalar(value, 2);
    }
  }

 private:
  // inlineFirst puts the first key right after "- ". Example: [{a:1,b:2}] is written as "- a: 1"
  // then "  b: 2".
  void entries(const Json& map, std::size_t n, bool inlineFirst) {
    bool first = true;
    for (auto it = map.begin(); it != map.end(); ++it) {
      if (!(first && inlineFirst)) indent(n);
      first = false;
      key(it.key());
      out_ += ':';
      const Json& value = it.value();
      if (value.is_object() && !value.empty()) {
        out_ += '\n';
        entries(value, n + 2, false);
      } else if (value.is_array() && !value.empty()) {
        out_ += '\n';
        items(value, n + 2, false);
      } else {
        // Passes n+2 so a literal block's lines sit below and inside its key.
        out_ += ' ';
        scalar(value, n + 2);
      }
    }
  }

  // Example: [[1,2]] is written as "- - 1" then "  - 2".
  void items(const Json& list, std::size_t n, bool inlineFirst) {
    bool first = true;
    for (const auto& item : list) {
      if (!(first && inlineFirst)) indent(n);
      first = false;
      out_ += "- ";
      if ((item.is_object() || item.is_array()) && !item.empty()) {
        if (item.is_object()) {
          entries(item, n + 2, true);
        } else {
          items(item, n + 2, true);
        }
      } else {
        scalar(item, n + 2);
      }
    }
  }

  // Every scalar ends its line here, including after literal blocks.
  void scalar(const Json& value, std::size_t n) {
    switch (value.type()) {
      case Json::value_t::string: {
        const auto& text = value.get_ref<const std::string&>();
        if (fitsLiteral(text)) {
          literal(text, n);
        } else {
          quoted(text);
        }
        break;
      }
      case Json::value_t::object:
        out_ += "{}";
        break;
      case Json::value_t::array:
        out_ += "[]";
        break;
      case Json::value_t::null:
        out_ += "null";
        break;
      case Json::value_t::boolean:
        out_ += value.get<bool>() ? "true" : "false";
        break;
      case Json::value_t::number_integer:
        out_ += std::to_string(value.get<std::int64_t>());
        break;
      case Json::value_t::number_unsigned:
        out_ += std::to_string(value.get<std::uint64_t>());
        break;
      case Json::value_t::number_float: {
        double d = value.get<double>();
        if (std::isnan(d)) {
          out_ += ".nan";
        } else if (std::isinf(d)) {
          out_ += d > 0 ? ".inf" : "-.inf";
        } else {
          out_ += formatDouble(d);
        }
        break;
      }
      // Any other value type is written as its JSON dump inside quotes.
      default:
        quoted(value.dump());
        break;
    }
    out_ += '\n';
  }

  // "|" keeps the one final break and "|-" strips it. Empty lines get no indentation. Example with
  // n=2: "a\n\nb" becomes "|-", "  a", "", "  b".
  void literal(std::string_view text, std::size_t n) {
    bool endsWithBreak = text.back() == '\n';
    out_ += endsWithBreak ? "|" : "|-";
    if (endsWithBreak) text.remove_suffix(1);
    std::size_t start = 0;
    while (true) {
      auto end = text.find('\n', start);
      auto piece = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
      out_ += '\n';
      if (!piece.empty()) {
        indent(n);
        out_ += piece;
      }
      if (end == std::string_view::npos) break;
      start = end + 1;
    }
  }

  // Tab and newline are escaped here even though a literal block may hold them raw. Invalid bytes
  // and surrogates are written as U+FFFD rather than escaped.
  void quoted(std::string_view text) {
    out_ += '"';
    for (std::size_t at = 0; at < text.size();) {
      unsigned char b = static_cast<unsigned char>(text[at]);
      if (b >= 32 && b < 127) {
        if (b == '"') {
          out_ += "\\\"";
        } else if (b == '\\') {
          out_ += "\\\\";
        } else {
          out_ += static_cast<char>(b);
        }
        ++at;
        continue;
      }
      char32_t cp = decodeUtf8(text, at);
      if (cp >= 0xD800 && cp <= 0xDFFF) {
        appendUtf8(out_, 0xFFFD);
      } else if (cp == 9 || cp == 10 || needsEscape(cp)) {
        appendEscape(out_, cp);
      } else {
        appendUtf8(out_, cp);
      }
    }
    out_ += '"';
  }

  // The empty key is always quoted, as "".
  void key(const std::string& text) {
    auto [it, added] = plainKeys_.try_emplace(text, false);
    if (added) {
      it->second = !text.empty() && !isUnsafeKey(text) && !isNonTextKey(text) && !anyNeedsEscape(text);
    }
    if (it->second) {
      out_ += text;
    } else {
      quoted(text);
    }
  }

  // indents_[i] is always i spaces, grown on demand up to n.
  void indent(std::size_t n) {
    while (indents_.size() <= n) indents_.emplace_back(indents_.size(), ' ');
    out_ += indents_[n];
  }

  std::string out_;
  std::vector<std::string> indents_{""};
  std::unordered_map<std::string, bool> plainKeys_;
};

}  // namespace

std::string Yaml::writeYaml(const Json& value) const {
  Writer writer;
  writer.document(value);
  return writer.take();
}

const Yaml& yaml() {
  // A function-local static is initialized once, even with several threads calling.
  static const Yaml instance;
  return instance;
}

}  // namespace zorvik
