/*
 * Tests the YAML writer and the plain YAML loader. The writeYaml cases pin the exact block-style
 * text: strings are double-quoted unless a literal block fits, keys stay bare only when reading
 * them back gives the same text, and empty collections use flow form. The loader tests read
 * fixture pairs from the source tree, check number edge cases and require that runaway alias
 * expansion be refused.
 */
#include "app/common/yaml.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace zorvik {
namespace {

std::string readFile(const std::filesystem::path& path) {
  // Binary mode keeps the fixture bytes, line endings included, exactly as stored.
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

TEST(WriteYaml, BlockStyleQuotingAndLiterals) {
  struct Case {
    const char* name;
    Json value;
    std::string expected;
  };
  // A multi-line string becomes a literal block: "|" with one final break and "|-" without. A
  // leading blank, a tab, a carriage return or two final breaks force a quoted scalar instead.
  // Whole doubles keep ".0" so they stay floats.
  const Case cases[] = {
      {"flat map", Json::parse(R"({"mode": "rule", "port": 7890, "ipv6": true})"),
       "mode: \"rule\"\nport: 7890\nipv6: true\n"},
      {"list of maps under a key", Json::parse(R"({"proxies": [{"name": "a", "type": "ss"}]})"),
       "proxies:\n  - name: \"a\"\n    type: \"ss\"\n"},
      {"empty collections", Json::parse(R"({"a": {}, "b": []})"), "a: {}\nb: []\n"},
      {"empty map document", Json::object(), "{}\n"},
      {"scalar document", "x", "\"x\"\n"},
      {"nested list", Json::parse(R"([[1, 2], {"k": [3]}])"), "- - 1\n  - 2\n- k:\n    - 3\n"},
      {"literal with final break", Json{{"s", "a\nb\n"}}, "s: |\n  a\n  b\n"},
      {"literal without final break", Json{{"s", "a\nb"}}, "s: |-\n  a\n  b\n"},
      {"literal keeps empty lines bare", Json{{"s", "a\n\nb"}}, "s: |-\n  a\n\n  b\n"},
      {"tab is quoted", Json{{"s", "a\tb"}}, "s: \"a\\tb\"\n"},
      {"leading blank multi-line is quoted", Json{{"s", " a\nb"}}, "s: \" a\\nb\"\n"},
      {"two final breaks are quoted", Json{{"s", "a\n\n"}}, "s: \"a\\n\\n\"\n"},
      {"carriage return is quoted", Json{{"s", "a\r\nb"}}, "s: \"a\\r\\nb\"\n"},
      {"escapes", Json{{"s", std::string("q\"\\\x01\x1b") + "\xc2\x85" + "\xef\xbb\xbf" + "\xe2\x80\xa8"}},
       "s: \"q\\\"\\\\\\x01\\e\\N\\ufeff\\L\"\n"},
      {"non-ASCII copied", Json{{"s", "日本 🇩🇪"}}, "s: \"日本 🇩🇪\"\n"},
      {"invalid UTF-8 becomes U+FFFD", Json{{"s", "a\xff"}}, "s: \"a\xef\xbf\xbd\"\n"},
      {"doubles", Json{{"a", 1.0}, {"b", 0.5}, {"c", 1e21}, {"d", NAN}, {"e", INFINITY}, {"f", -INFINITY}},
       "a: 1.0\nb: 0.5\nc: 1e+21\nd: .nan\ne: .inf\nf: -.inf\n"},
      {"null", Json{{"a", nullptr}}, "a: null\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(yaml().writeYaml(c.value), c.expected);
  }
}

TEST(WriteYaml, KeysAreBareOnlyWhenTheyReadBackAsTheSameText) {
  struct Case {
    std::string key;
    bool bare;
  };
  // Words such as on and Yes, numbers, special floats, leading indicators, ": ", " #", outer
  // blanks, control characters and the empty key all force quotes; "a:b" and "a#b" stay bare
  // because no blank touches the colon or hash.
  const Case cases[] = {
      {"name", true},        {"mixed-port", true}, {"on", false},      {"Yes", false},  {"=", false},
      {"a: b", false},       {"a:b", true},        {"a:", false},      {"8", false},    {"-1", false},
      {".5", false},         {"+.inf", false},     {".NaN", false},    {"-a", false},   {"#x", false},
      {"a #b", false},       {"a#b", true},        {"a ", false},      {" a", false},   {"", false},
      {"a\tb", false},       {"*x", false},        {"domain", true},   {"日本", true},  {"a\x7f", false},
      {"GEOIP,CN", true},    {"1.1.1.1", false},   {"\xc2\xa0x", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    auto text = yaml().writeYaml(Json{{c.key, 1}});
    // A key counts as bare when the document does not begin with a quote.
    EXPECT_EQ(text.rfind("\"", 0) != 0, c.bare) << text;
  }
}

TEST(WriteYaml, EqualInputGivesEqualTextAndReadsBack) {
  auto value = Json::parse(R"({"proxies": [{"name": "a b", "port": 1, "tags": ["x", "y"],
      "opts": {"path": "/a: b", "n": null}}], "rules": ["MATCH,DIRECT"], "multi": "a\nb\n"})");
  auto text = yaml().writeYaml(value);
  // The value rebuilt from its own dump must give identical text, and loading that text must give
  // the value back.
  EXPECT_EQ(text, yaml().writeYaml(Json::parse(value.dump())));
  EXPECT_EQ(loadPlainYaml(text), value);
}

TEST(LoadPlainYaml, Fixtures) {
  // Each NAME.yaml pairs with NAME.expected.json, holding the loaded value, or NAME.error.txt,
  // holding the exact YamlException message.
  std::filesystem::path dir = std::filesystem::path(ZORVIK_SOURCE_DIR) / "app/common/tests/fixtures/yaml";
  int seen = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().extension() != ".yaml") continue;
    ++seen;
    auto name = entry.path().stem().string();
    SCOPED_TRACE(name);
    auto input = readFile(entry.path());
    auto expectedJson = dir / (name + ".expected.json");
    auto expectedError = dir / (name + ".error.txt");
    if (std::filesystem::exists(expectedJson)) {
      EXPECT_EQ(loadPlainYaml(input), Json::parse(readFile(expectedJson)));
    } else {
      // Trailing newlines are stripped so the error file may end with one.
      auto message = readFile(expectedError);
      while (!message.empty() && message.back() == '\n') message.pop_back();
      try {
        loadPlainYaml(input);
        ADD_FAILURE() << "no error";
      } catch (const YamlException& e) {
        EXPECT_EQ(e.what(), message);
      }
    }
  }
  // Fails if the directory held no fixtures, so a wrong path cannot pass with nothing checked.
  EXPECT_GT(seen, 0);
}

TEST(LoadPlainYaml, SpecialDoublesAndLargeIntegers) {
  auto value = loadPlainYaml("a: -.inf\nb: .nan\nc: 99999999999999999999\nd: -9223372036854775808\n");
  EXPECT_TRUE(std::isinf(value["a"].get<double>()));
  EXPECT_TRUE(std::isnan(value["b"].get<double>()));
  // A value beyond the 64-bit range loads as a float, while the lowest 64-bit integer stays an
  // exact integer.
  EXPECT_TRUE(value["c"].is_number_float());
  EXPECT_EQ(value["d"].get<std::int64_t>(), INT64_MIN);
}

TEST(LoadPlainYaml, RefusesAliasBombs) {
  std::string text = "a0: &a0 [x, x, x, x, x, x, x, x, x, x]\n";
  // Each of a1 to a8 lists ten references to the previous anchor, so a8 would expand to 10^9
  // scalars; the loader must throw instead of building it.
  for (int i = 1; i < 9; ++i) {
    std::string prev = "*a" + std::to_string(i - 1);
    text += "a" + std::to_string(i) + ": &a" + std::to_string(i) + " [" + prev + ", " + prev + ", " + prev +
            ", " + prev + ", " + prev + ", " + prev + ", " + prev + ", " + prev + ", " + prev + ", " + prev + "]\n";
  }
  EXPECT_THROW(loadPlainYaml(text), YamlException);
}

}  // namespace
}  // namespace zorvik
