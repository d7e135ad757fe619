// l10n_gen: checks the message catalogue files and compiles them into C++.
//
// Usage: l10n_gen OUT_DIR REFERENCE.txt [OTHER.txt ...]
//
// Each file is named <anything>_<language>.txt and holds one message a line:
//
//   # a comment
//   action = Action
//   deleteTip(item: text) = Are you sure you want to delete this {item}?
//   settingsCount(count: plural).one = 1 setting
//   settingsCount.other = {count} settings
//
// Arguments are declared once, in the reference file (the first one), with
// the types text, int, any and plural; the other files give only texts. A
// plural key gives one line per plural category of its language (other is
// required). Escapes: \\ \n \t \uXXXX. The run fails, printing every fault,
// when a language misses a key, has a key the reference lacks, uses other
// placeholders than the reference, or gives a plural form its language does
// not have. Writes app_localizations.h and l10n_<language>.cpp into OUT_DIR,
// touching only files whose content changed.
#include <unicode/locid.h>
#include <unicode/plurrule.h>
#include <unicode/strenum.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

enum class ArgType { text, integer, any, plural };

struct Param {
  std::string name;
  ArgType type;
};

// A text is a run of literal pieces and placeholders.
struct Segment {
  bool placeholder = false;
  std::string value;
};

struct Message {
  int line = 0;
  bool hasSignature = false;
  std::vector<Param> params;
  // Plain keys have the single form "".
  std::map<std::string, std::vector<Segment>> forms;
};

struct Catalogue {
  std::string path;
  std::string language;
  std::vector<std::string> order;
  std::map<std::string, Message> messages;
};

std::vector<std::string> errors;

void fail(const std::string& where, int line, const std::string& what) {
  std::ostringstream out;
  out << where;
  if (line > 0) out << ':' << line;
  out << ": " << what;
  errors.push_back(out.str());
}

bool isIdentStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool isIdentChar(char c) { return isIdentStart(c) || (c >= '0' && c <= '9'); }

std::string trim(const std::string& s) {
  const auto b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return {};
  const auto e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

void appendUtf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::optional<std::vector<Segment>> parseText(const std::string& raw, const std::string& where, int line) {
  std::vector<Segment> segs;
  std::string lit;
  auto flush = [&] {
    if (!lit.empty()) segs.push_back({false, lit});
    lit.clear();
  };
  for (std::size_t i = 0; i < raw.size(); ++i) {
    const char c = raw[i];
    if (c == '\\') {
      if (i + 1 >= raw.size()) {
        fail(where, line, "text ends with a lone backslash");
        return std::nullopt;
      }
      const char e = raw[++i];
      if (e == '\\') lit += '\\';
      else if (e == 'n') lit += '\n';
      else if (e == 't') lit += '\t';
      else if (e == 'u') {
        const std::string hex = raw.substr(i + 1, 4);
        if (hex.size() != 4 || hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
          fail(where, line, "\\u needs four hex digits");
          return std::nullopt;
        }
        appendUtf8(lit, static_cast<std::uint32_t>(std::stoul(hex, nullptr, 16)));
        i += 4;
      } else {
        fail(where, line, std::string("unknown escape \\") + e);
        return std::nullopt;
      }
    } else if (c == '{') {
      const auto close = raw.find('}', i);
      const std::string name = close == std::string::npos ? "" : raw.substr(i + 1, close - i - 1);
      if (name.empty() || !isIdentStart(name[0]) ||
          !std::all_of(name.begin(), name.end(), isIdentChar)) {
        fail(where, line, "a '{' must open a placeholder such as {count}");
        return std::nullopt;
      }
      flush();
      segs.push_back({true, name});
      i = close;
    } else if (c == '}') {
      fail(where, line, "stray '}'");
      return std::nullopt;
    } else {
      lit += c;
    }
  }
  flush();
  return segs;
}

std::optional<ArgType> parseType(const std::string& t) {
  if (t == "text") return ArgType::text;
  if (t == "int") return ArgType::integer;
  if (t == "any") return ArgType::any;
  if (t == "plural") return ArgType::plural;
  return std::nullopt;
}

std::string languageOf(const std::string& path) {
  const std::string stem = std::filesystem::path(path).stem().string();
  const auto us = stem.rfind('_');
  return us == std::string::npos ? stem : stem.substr(us + 1);
}

bool parseFile(const std::string& path, Catalogue& cat) {
  cat.path = path;
  cat.language = languageOf(path);
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    fail(path, 0, "cannot be read");
    return false;
  }
  std::string rawLine;
  int lineNo = 0;
  while (std::getline(in, rawLine)) {
    ++lineNo;
    if (!rawLine.empty() && rawLine.back() == '\r') rawLine.pop_back();
    if (trim(rawLine).empty() || trim(rawLine)[0] == '#') continue;
    const auto eq = rawLine.find('=');
    if (eq == std::string::npos) {
      fail(path, lineNo, "expected 'key = text'");
      continue;
    }
    const std::string lhs = trim(rawLine.substr(0, eq));
    std::string rhs = rawLine.substr(eq + 1);
    if (!rhs.empty() && rhs[0] == ' ') rhs.erase(0, 1);

    // key [ '(' params ')' ] [ '.' form ]
    std::size_t p = 0;
    while (p < lhs.size() && isIdentChar(lhs[p])) ++p;
    const std::string key = lhs.substr(0, p);
    if (key.empty() || !isIdentStart(key[0])) {
      fail(path, lineNo, "a message key must be an identifier");
      continue;
    }
    bool hasSig = false;
    std::vector<Param> params;
    bool bad = false;
    if (p < lhs.size() && lhs[p] == '(') {
      const auto close = lhs.find(')', p);
      if (close == std::string::npos) {
        fail(path, lineNo, "unclosed argument list");
        continue;
      }
      hasSig = true;
      std::stringstream list(lhs.substr(p + 1, close - p - 1));
      std::string item;
      while (std::getline(list, item, ',')) {
        const auto colon = item.find(':');
        const std::string name = trim(item.substr(0, colon));
        const auto type = colon == std::string::npos ? std::nullopt : parseType(trim(item.substr(colon + 1)));
        if (name.empty() || !type) {
          fail(path, lineNo, key + ": arguments are written 'name: text|int|any|plural'");
          bad = true;
          break;
        }
        params.push_back({name, *type});
      }
      p = close + 1;
    }
    std::string form;
    if (p < lhs.size() && lhs[p] == '.') {
      form = lhs.substr(p + 1);
      p = lhs.size();
    }
    if (p != lhs.size()) {
      fail(path, lineNo, "unexpected '" + lhs.substr(p) + "' after the key");
      continue;
    }
    if (bad) continue;
    auto segs = parseText(rhs, path, lineNo);
    if (!segs) continue;

    auto [it, fresh] = cat.messages.try_emplace(key);
    Message& m = it->second;
    if (fresh) {
      m.line = lineNo;
      cat.order.push_back(key);
    }
    if (hasSig) {
      if (m.hasSignature) {
        fail(path, lineNo, key + ": arguments declared twice");
        continue;
      }
      m.hasSignature = true;
      m.params = params;
    }
    if (!m.forms.emplace(form, std::move(*segs)).second) {
      fail(path, lineNo, key + (form.empty() ? "" : "." + form) + ": given twice");
    }
  }
  return true;
}

// Plural categories of a language, and whether its "one" also holds a whole
// number other than 1 (French 0, Russian 21), so that a fixed "1" would lie.
struct PluralInfo {
  std::set<std::string> categories;
  bool oneCoversOthers = false;
};

PluralInfo pluralInfo(const std::string& language) {
  PluralInfo info;
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::PluralRules> rules(
      icu::PluralRules::forLocale(icu::Locale(language.c_str()), status));
  if (U_FAILURE(status) || !rules) {
    info.categories = {"other"};
    return info;
  }
  std::unique_ptr<icu::StringEnumeration> keys(rules->getKeywords(status));
  if (keys) {
    while (const icu::UnicodeString* k = keys->snext(status)) {
      std::string s;
      k->toUTF8String(s);
      info.categories.insert(s);
    }
  }
  for (int n = 0; n <= 1000; ++n) {
    if (n == 1) continue;
    std::string s;
    rules->select(static_cast<double>(n)).toUTF8String(s);
    if (s == "one") {
      info.oneCoversOthers = true;
      break;
    }
  }
  return info;
}

std::set<std::string> placeholders(const Message& m) {
  std::set<std::string> used;
  for (const auto& [form, segs] : m.forms)
    for (const auto& s : segs)
      if (s.placeholder) used.insert(s.value);
  return used;
}

std::string joinSet(const std::set<std::string>& s) {
  std::string out;
  for (const auto& x : s) out += (out.empty() ? "{" : ", {") + x + "}";
  return out.empty() ? "none" : out;
}

const Param* pluralParam(const Message& ref) {
  for (const auto& p : ref.params)
    if (p.type == ArgType::plural) return &p;
  return nullptr;
}

void checkReference(const Catalogue& ref) {
  for (const auto& key : ref.order) {
    const Message& m = ref.messages.at(key);
    std::set<std::string> declared;
    int plurals = 0;
    for (const auto& p : m.params) {
      if (!declared.insert(p.name).second) fail(ref.path, m.line, key + ": argument {" + p.name + "} declared twice");
      if (p.type == ArgType::plural) ++plurals;
    }
    if (plurals > 1) fail(ref.path, m.line, key + ": at most one plural argument");
    const std::set<std::string> used = placeholders(m);
    for (const auto& u : used)
      if (!declared.count(u)) fail(ref.path, m.line, key + ": placeholder {" + u + "} is not declared");
    for (const auto& p : m.params)
      if (p.type != ArgType::plural && !used.count(p.name))
        fail(ref.path, m.line, key + ": argument {" + p.name + "} is never shown");
  }
}

void checkLanguage(const Catalogue& ref, const Catalogue& cat, bool isReference) {
  const PluralInfo plural = pluralInfo(cat.language);
  if (!isReference) {
    for (const auto& key : ref.order)
      if (!cat.messages.count(key)) fail(cat.path, 0, "missing key " + key);
    for (const auto& key : cat.order)
      if (!ref.messages.count(key))
        fail(cat.path, cat.messages.at(key).line, "extra key " + key + " (not in " + ref.path + ")");
  }
  for (const auto& key : cat.order) {
    const auto refIt = ref.messages.find(key);
    if (refIt == ref.messages.end()) continue;
    const Message& r = refIt->second;
    const Message& m = cat.messages.at(key);
    if (!isReference && m.hasSignature)
      fail(cat.path, m.line, key + ": arguments are declared in " + ref.path + " only");
    const bool isPlural = pluralParam(r) != nullptr;
    for (const auto& [form, segs] : m.forms) {
      if (!isPlural && !form.empty()) fail(cat.path, m.line, key + "." + form + ": the key has no plural argument");
      if (isPlural && form.empty()) fail(cat.path, m.line, key + ": a plural key gives forms such as " + key + ".other");
      if (isPlural && !form.empty() && !plural.categories.count(form))
        fail(cat.path, m.line, key + "." + form + ": " + cat.language + " has no plural category " + form);
      if (isPlural && form == "one" && plural.oneCoversOthers) {
        bool shows = std::any_of(segs.begin(), segs.end(), [](const Segment& s) { return s.placeholder; });
        if (!shows)
          fail(cat.path, m.line, key + ".one: in " + cat.language +
                                     " this form serves other counts than 1 too, so it must show the count");
      }
    }
    if (isPlural && !m.forms.count("other")) fail(cat.path, m.line, key + ": the other form is missing");
    if (!isReference) {
      const auto mine = placeholders(m);
      const auto theirs = placeholders(r);
      if (mine != theirs)
        fail(cat.path, m.line, key + ": placeholder mismatch: uses " + joinSet(mine) + ", the reference uses " +
                                   joinSet(theirs));
    }
  }
}

// ---- code generation ----

const std::set<std::string> kKeywords = {"delete", "default", "new", "export", "operator", "switch", "case",
                                         "class", "do", "for", "if", "return", "try", "union", "template"};

std::string memberName(const std::string& key) { return kKeywords.count(key) ? key + "_" : key; }

std::string className(const std::string& language) {
  std::string s = language;
  if (!s.empty()) s[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(s[0])));
  return "AppLocalizations" + s;
}

std::string cppString(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"') out += "\\\"";
    else if (c == '\\') out += "\\\\";
    else if (c == '\n') out += "\\n";
    else if (c == '\t') out += "\\t";
    else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    } else out += static_cast<char>(c);
  }
  return out + "\"";
}

std::string paramList(const Message& ref) {
  std::string out;
  for (const auto& p : ref.params) {
    if (!out.empty()) out += ", ";
    switch (p.type) {
      case ArgType::text: out += "std::string_view "; break;
      case ArgType::integer:
      case ArgType::plural: out += "std::int64_t "; break;
      case ArgType::any: out += "const DisplayValue& "; break;
    }
    out += p.name;
  }
  return out;
}

std::string signature(const std::string& key, const Message& ref) {
  return "std::string " + memberName(key) + "(" + paramList(ref) + ") const";
}

std::string englishComment(const Message& en) {
  std::string out;
  for (const auto& [form, segs] : en.forms) {
    std::string text;
    for (const auto& s : segs) text += s.placeholder ? "{" + s.value + "}" : s.value;
    for (auto& c : text)
      if (c == '\n') c = ' ';
    out += (out.empty() ? "" : " | ") + (form.empty() ? "" : form + ": ") + text;
  }
  return out;
}

std::string expression(const std::vector<Segment>& segs, const Message& ref) {
  if (segs.empty()) return "std::string()";
  if (segs.size() == 1 && !segs[0].placeholder) return "std::string(" + cppString(segs[0].value) + ")";
  std::string out = "l10n_internal::concat({";
  bool first = true;
  for (const auto& s : segs) {
    if (!first) out += ", ";
    first = false;
    if (!s.placeholder) {
      out += "std::string_view(" + cppString(s.value) + ")";
      continue;
    }
    ArgType type = ArgType::text;
    for (const auto& p : ref.params)
      if (p.name == s.value) type = p.type;
    switch (type) {
      case ArgType::text: out += s.value; break;
      case ArgType::integer:
      case ArgType::plural: out += "std::string_view(std::to_string(" + s.value + "))"; break;
      case ArgType::any: out += "std::string_view(" + s.value + ".text())"; break;
    }
  }
  return out + "})";
}

void writeIfChanged(const std::filesystem::path& path, const std::string& content) {
  std::ifstream in(path, std::ios::binary);
  if (in) {
    std::stringstream old;
    old << in.rdbuf();
    if (old.str() == content) return;
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  if (!out) fail(path.string(), 0, "cannot be written");
}

std::string header(const Catalogue& ref, const std::vector<Catalogue>& cats) {
  std::ostringstream h;
  h << "// Generated by l10n_gen from the catalogue files in app/l10n; do not edit.\n"
       "//\n"
       "// AppLocalizations is the message set: one member per message key, a text\n"
       "// for plain keys and the text with its arguments put in for the others.\n"
       "// Objects are immutable and hold only their language; get one through\n"
       "// lookupAppLocalizations or currentAppLocalizations (app/l10n/l10n.h).\n"
       "#pragma once\n\n#include <cstdint>\n#include <memory>\n#include <string>\n#include <string_view>\n\n"
       "#include \"app/l10n/display_value.h\"\n\nnamespace zorvik {\n\n"
       "class AppLocalizations {\n public:\n"
       "  virtual ~AppLocalizations() = default;\n"
       "  AppLocalizations(const AppLocalizations&) = delete;\n"
       "  AppLocalizations& operator=(const AppLocalizations&) = delete;\n\n"
       "  // The catalogue's language, one of en es fr ja ko ru zh; plural forms follow it.\n"
       "  const std::string& localeName() const { return localeName_; }\n\n";
  for (const auto& key : ref.order) {
    const Message& m = ref.messages.at(key);
    h << "  // " << englishComment(m) << "\n  virtual " << signature(key, m) << " = 0;\n";
  }
  h << "\n protected:\n  explicit AppLocalizations(std::string localeName) : localeName_(std::move(localeName)) {}\n\n"
       " private:\n  std::string localeName_;\n};\n\n"
       "// A relative-time key held as a value: std::invoke(&AppLocalizations::daysAgo, l10n, 3).\n"
       "using CountMessage = std::string (AppLocalizations::*)(std::int64_t) const;\n\n";
  for (const auto& c : cats) h << "std::unique_ptr<AppLocalizations> make" << className(c.language) << "();\n";
  h << "\n}  // namespace zorvik\n";
  return h.str();
}

std::string source(const Catalogue& ref, const Catalogue& cat) {
  const std::string cls = className(cat.language);
  std::ostringstream s;
  s << "// Generated by l10n_gen from " << std::filesystem::path(cat.path).filename().string()
    << "; do not edit.\n#include \"app/l10n/app_localizations.h\"\n#include \"app/l10n/internal/text.h\"\n\n"
       "namespace zorvik {\nnamespace {\n\nconstexpr std::string_view kLocale = "
    << cppString(cat.language) << ";\n\nclass " << cls << " final : public AppLocalizations {\n public:\n  " << cls
    << "() : AppLocalizations(std::string(kLocale)) {}\n\n";
  for (const auto& key : ref.order) {
    const Message& r = ref.messages.at(key);
    const auto it = cat.messages.find(key);
    if (it == cat.messages.end()) continue;
    const Message& m = it->second;
    s << "  " << signature(key, r) << " override {\n";
    if (const Param* p = pluralParam(r)) {
      s << "    switch (l10n_internal::pluralForm(kLocale, " << p->name << ")) {\n";
      for (const auto& [form, segs] : m.forms) {
        if (form == "other") continue;
        s << "      case l10n_internal::PluralForm::" << form << ":\n        return " << expression(segs, r) << ";\n";
      }
      s << "      default:\n        return " << expression(m.forms.at("other"), r) << ";\n    }\n";
    } else {
      s << "    return " << expression(m.forms.at(""), r) << ";\n";
    }
    s << "  }\n";
  }
  s << "};\n\n}  // namespace\n\nstd::unique_ptr<AppLocalizations> make" << cls << "() {\n  return std::make_unique<"
    << cls << ">();\n}\n\n}  // namespace zorvik\n";
  return s.str();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: l10n_gen OUT_DIR REFERENCE.txt [OTHER.txt ...]\n";
    return 2;
  }
  const std::filesystem::path outDir = argv[1];
  std::vector<Catalogue> cats(static_cast<std::size_t>(argc - 2));
  for (int i = 2; i < argc; ++i) parseFile(argv[i], cats[static_cast<std::size_t>(i - 2)]);
  const Catalogue& ref = cats.front();
  std::set<std::string> languages;
  for (const auto& c : cats)
    if (!languages.insert(c.language).second) fail(c.path, 0, "second catalogue for language " + c.language);
  if (errors.empty()) {
    checkReference(ref);
    for (std::size_t i = 0; i < cats.size(); ++i) checkLanguage(ref, cats[i], i == 0);
  }
  if (!errors.empty()) {
    for (const auto& e : errors) std::cerr << e << '\n';
    std::cerr << errors.size() << " catalogue error(s)\n";
    return 1;
  }
  std::filesystem::create_directories(outDir);
  writeIfChanged(outDir / "app_localizations.h", header(ref, cats));
  for (const auto& c : cats) writeIfChanged(outDir / ("l10n_" + c.language + ".cpp"), source(ref, c));
  if (!errors.empty()) {
    for (const auto& e : errors) std::cerr << e << '\n';
    return 1;
  }
  return 0;
}
