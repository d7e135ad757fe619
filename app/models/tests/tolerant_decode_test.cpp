/*
 * Tests decodeSalvaging and decodeOrRestoreDefault. The local Server record and its strict
 * fromJson serve as the decoder, throwing on any present value of the wrong kind. decodeSalvaging
 * removes damaged keys, list items and nested map entries, runs the decoder again, and logs one
 * line naming the dropped paths. decodeOrRestoreDefault calls a fallback when decoding throws and
 * logs the label and error. The fixture captures log lines so each test can check the exact
 * messages.
 */
#include "app/models/tolerant_decode.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "app/common/print.h"
#include "app/common/record.h"

namespace zorvik {
namespace {

// A strict decoder: every present value must have its kind; absent keys
// take defaults.
struct Server {
  std::string name = "default";
  std::int64_t port = 53;
  List<std::string> servers;
  Map<std::string, std::string> filter;
  ZORVIK_RECORD(Server, name, port, servers, filter)

  static Server fromJson(const Json& json) {
    if (!json.is_object()) throw std::invalid_argument("not a map");
    Server s;
    if (json.contains("name")) s.name = json.at("name").get<std::string>();
    if (json.contains("port")) s.port = json.at("port").get<std::int64_t>();
    if (json.contains("servers")) {
      std::vector<std::string> items;
      for (const auto& item : json.at("servers")) items.push_back(item.get<std::string>());
      s.servers = items;
    }
    if (json.contains("filter")) {
      const auto& f = json.at("filter");
      // Refusing an empty map lets a case check that salvage drops such a map instead of keeping
      // it.
      if (!f.is_object() || f.empty()) throw std::invalid_argument("filter must be a non-empty map");
      std::vector<std::pair<std::string, std::string>> entries;
      for (auto it = f.begin(); it != f.end(); ++it) entries.emplace_back(it.key(), it.value().get<std::string>());
      s.filter = entries;
    }
    return s;
  }
};

class TolerantDecodeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    commonPrint().setConsole([this](std::string_view line) { lines.emplace_back(line); });
  }
  void TearDown() override { commonPrint().setConsole(nullptr); }
  std::vector<std::string> lines;
};

TEST_F(TolerantDecodeTest, SalvagesWhatTheDecoderAcceptsAndNamesTheRest) {
  struct Case {
    const char* name;
    const char* input;
    const char* expected;
    const char* dropped;
  };
  // Dropped paths use dots for map keys and [i] for list items. A nested map whose entries are all
  // bad is named once as a whole, and damage in several keys is listed comma-separated in document
  // order.
  const Case cases[] = {
      {"one damaged top-level key", R"({"name": "a", "port": "x"})", R"({"name": "a"})", "port"},
      {"damaged list item", R"({"servers": ["a", 1, "c"]})", R"({"servers": ["a", "c"]})", "servers[1]"},
      {"wholly damaged nested map is one path", R"({"filter": {"a": 1, "b": 2}, "port": 5})", R"({"port": 5})",
       "filter"},
      {"nested map keeps its good entries", R"({"filter": {"a": 1, "b": "x"}})", R"({"filter": {"b": "x"}})",
       "filter.a"},
      {"empty refused map is dropped", R"({"filter": {}, "name": "n"})", R"({"name": "n"})", "filter"},
      {"keys after a damaged one still count", R"({"port": [], "name": 3, "servers": ["s"]})",
       R"({"servers": ["s"]})", "port, name"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared for each case, so only that case's single line is checked.
    lines.clear();
    auto result = decodeSalvaging<Server>("dns config", Json::parse(c.input), Server::fromJson);
    EXPECT_EQ(result, Server::fromJson(Json::parse(c.expected)));
    ASSERT_EQ(lines.size(), 1u);
    // A line is "[APP] Discarded damaged", the label, "values", the dropped paths, then a colon
    // and the error text.
    auto prefix = std::string("[APP] Discarded damaged dns config values ") + c.dropped + ": ";
    EXPECT_EQ(lines[0].rfind(prefix, 0), 0u) << lines[0];
  }
}

TEST_F(TolerantDecodeTest, StrictSuccessLogsNothingAndNestedSalvageIsSilent) {
  auto good = decodeSalvaging<Server>("dns config", Json::parse(R"({"port": 1})"), Server::fromJson);
  EXPECT_EQ(good.port, 1);
  EXPECT_TRUE(lines.empty());

  // The inner decoder salvages on its own; only the outer read logs.
  auto outer = [](const Json& json) {
    if (!json.is_object()) throw std::invalid_argument("not a map");
    auto inner = decodeSalvaging<Server>("dns config", json.value("dns", Json::object()), Server::fromJson);
    if (json.contains("flag") && !json.at("flag").is_boolean()) throw std::invalid_argument("flag");
    return inner;
  };
  // The inner read resets the damaged port to 53, and the outer salvage drops flag.
  auto result = decodeSalvaging<Server>("config", Json::parse(R"({"dns": {"port": "x"}, "flag": 1})"), outer);
  EXPECT_EQ(result.port, 53);
  // The first strict read is no probe, so the inner salvage logs once there;
  // its many runs during the outer salvage and the final decode stay silent.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].rfind("[APP] Discarded damaged dns config values port: ", 0), 0u);
  EXPECT_EQ(lines[1], "[APP] Discarded damaged config values flag: flag");
}

TEST_F(TolerantDecodeTest, FinalFailureAndNonMapsReachTheCaller) {
  // When even the salvaged document fails, the decoder's own exception reaches the caller. A
  // non-object input is not salvaged, so Server::fromJson's invalid_argument surfaces.
  auto never = [](const Json&) -> Server { throw std::runtime_error("never"); };
  EXPECT_THROW(decodeSalvaging<Server>("x", Json::parse(R"({"a": 1})"), never), std::runtime_error);
  EXPECT_THROW(decodeSalvaging<Server>("x", Json::array(), Server::fromJson), std::invalid_argument);
}

TEST_F(TolerantDecodeTest, RestoreDefaultLogsTheLabelAndError) {
  // When decoding throws, the fallback's value is returned and one line logs the label and the
  // exception message.
  auto value = decodeOrRestoreDefault<int>(
      "string list", []() -> int { throw std::runtime_error("bad list"); }, [] { return 7; });
  EXPECT_EQ(value, 7);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "[APP] Discarded damaged string list and restored defaults: bad list");
  // A successful decode returns its own value, and a throwing fallback propagates its own
  // exception rather than the decoder's.
  EXPECT_EQ(decodeOrRestoreDefault<int>("x", [] { return 1; }, [] { return 2; }), 1);
  EXPECT_THROW(decodeOrRestoreDefault<int>(
                   "x", []() -> int { throw std::runtime_error("a"); },
                   []() -> int { throw std::logic_error("b"); }),
               std::logic_error);
}

}  // namespace
}  // namespace zorvik
