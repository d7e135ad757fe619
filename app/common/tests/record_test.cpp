#include "app/common/record.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "app/common/fixed_list.h"
#include "app/common/format_error.h"
#include "app/enum/enum.h"

namespace zorvik {
namespace {

struct Traffic {
  Number up, down;
  ZORVIK_RECORD(Traffic, up, down)
};

struct Filter {
  std::string label, regex;
  ZORVIK_RECORD(Filter, label, regex)
};

struct Credentials {
  bool enable = false;
  std::string username;
  std::string password;
  std::string token;
  static constexpr std::string_view kHiddenFields[] = {"password"};
  static constexpr std::string_view kMaskedFields[] = {"token"};
  ZORVIK_RECORD(Credentials, enable, username, password, token)
};

struct Sample {
  std::optional<double> top;
  double scale = 0;
  Mode mode = Mode::rule;
  List<std::string> agents;
  Map<std::string, std::string> groupings;
  Set<std::string> modifiers;
  std::optional<DateTime> at;
  Json data;
  ZORVIK_RECORD(Sample, top, scale, mode, agents, groupings, modifiers, at, data)
};

TEST(FormatDouble, ShortestTextWithFractionOrExponent) {
  struct Case {
    double value;
    const char* expected;
  };
  const Case cases[] = {
      {2.0, "2.0"},         {0.5, "0.5"},     {1e21, "1e+21"},        {1.5e21, "1.5e+21"},
      {1e20, "100000000000000000000.0"},      {1e-6, "0.000001"},     {1e-7, "1e-7"},
      {-2.5e-8, "-2.5e-8"}, {0.1, "0.1"},     {123.456, "123.456"},   {-0.0, "-0.0"},
      {std::nan(""), "NaN"}, {INFINITY, "Infinity"}, {-INFINITY, "-Infinity"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(formatDouble(c.value), c.expected);
  }
}

TEST(NumberValue, IntegerAndDoubleCompareByExactValue) {
  EXPECT_EQ(Number(10), Number(10.0));
  EXPECT_EQ(Number(10).hash(), Number(10.0).hash());
  EXPECT_NE(Number(10), Number(10.5));
  EXPECT_EQ(Number(std::nan("")), Number(std::nan("")));
  // 2^53 + 1 has no exact double; it must not equal 2^53 as a double.
  EXPECT_NE(Number(std::int64_t{9007199254740993}), Number(9007199254740992.0));
  EXPECT_EQ(Number(7).toString(), "7");
  EXPECT_EQ(Number(7.0).toString(), "7.0");
}

TEST(DateTimeValue, TextFormsAndUtcFlag) {
  auto utc = DateTime::parse("2024-03-05T07:08:09Z");
  EXPECT_TRUE(utc.isUtc());
  EXPECT_EQ(utc.toString(), "2024-03-05 07:08:09.000Z");
  EXPECT_EQ(utc.toIso8601String(), "2024-03-05T07:08:09.000Z");
  EXPECT_EQ(DateTime::parse("2024-03-05T07:08:09.123456Z").toString(), "2024-03-05 07:08:09.123456Z");
  EXPECT_EQ(DateTime::parse("2024-03-05T09:08:09+02:00"), utc);
  EXPECT_EQ(DateTime::parse("2024-01-01T00:00:00.001Z").millisecondsSinceEpoch(), 1704067200001);

  auto local = utc.toLocal();
  EXPECT_NE(local, utc);  // same instant, different zone flag
  EXPECT_EQ(local.microsecondsSinceEpoch(), utc.microsecondsSinceEpoch());
  auto parsedLocal = DateTime::parse("2024-03-05 07:08:09");
  EXPECT_FALSE(parsedLocal.isUtc());
  EXPECT_EQ(parsedLocal.showFull(), "2024-03-05 07:08:09");
  EXPECT_EQ(parsedLocal.show(), "2024-03-05");
  EXPECT_EQ(parsedLocal.showTime(), " 07:08:09");
  EXPECT_EQ(DateTime::fromMillisecondsSinceEpoch(-1, true).toString(), "1969-12-31 23:59:59.999Z");

  for (const char* bad : {"", "2024", "2024-13-01", "2024-03-05X", "03/05/2024", "2024-03-05T07:08:09.Z"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(DateTime::tryParse(bad));
  }
  EXPECT_THROW(DateTime::parse("nope"), FormatError);
}

TEST(JsonContent, MapsIgnoreOrderListsKeepIt) {
  auto a = Json::parse(R"({"a": 1, "b": [1, 2], "c": {"x": null}})");
  auto b = Json::parse(R"({"c": {"x": null}, "b": [1.0, 2], "a": 1})");
  auto c = Json::parse(R"({"a": 1, "b": [2, 1], "c": {"x": null}})");
  EXPECT_TRUE(jsonEquals(a, b));
  EXPECT_EQ(jsonHash(a), jsonHash(b));
  EXPECT_FALSE(jsonEquals(a, c));
  EXPECT_FALSE(jsonEquals(Json::array(), Json::object()));
  EXPECT_EQ(jsonText(a), "{a: 1, b: [1, 2], c: {x: null}}");
}

TEST(RecordValue, EqualityHashAndText) {
  Traffic t{10, 20};
  EXPECT_EQ(t, (Traffic{10, 20.0}));
  EXPECT_EQ(t.hash(), (Traffic{10, 20.0}).hash());
  EXPECT_EQ(t.toString(), "Traffic(up: 10, down: 20)");
  EXPECT_NE((Filter{"a", "b"}), (Filter{"b", "a"}));
  EXPECT_EQ((Filter{"a, b", ")"}).toString(), "Filter(label: a, b, regex: ))");
}

TEST(RecordValue, SecretsAreHiddenOrMaskedButStillCompared) {
  Credentials a{true, "me", "hunter2", "t0k"};
  EXPECT_EQ(a.toString(), "Credentials(enable: true, username: me, token: ***)");
  auto b = copyWith(a, [](auto& c) { c.password = "other"; });
  EXPECT_EQ(a.toString(), b.toString());
  EXPECT_NE(a, b);
}

TEST(RecordValue, CollectionsByContentWithTheirOwnOrderRules) {
  Sample a;
  a.agents = {"x", "y"};
  a.groupings = {{"k1", "v1"}, {"k2", "v2"}};
  a.modifiers = {"alt", "shift"};
  a.data = Json::parse(R"({"p": 1})");
  Sample b = a;
  b.agents = {"x", "y"};  // another list object with the same items
  b.groupings = {{"k2", "v2"}, {"k1", "v1"}};
  b.modifiers = {"shift", "alt"};
  b.data = Json::parse(R"({"p": 1.0})");
  EXPECT_FALSE(a.agents.sameAs(b.agents));
  EXPECT_EQ(a, b);
  EXPECT_EQ(a.hash(), b.hash());

  Sample reordered = copyWith(a, [](auto& s) { s.agents = {"y", "x"}; });
  EXPECT_NE(a, reordered);

  Sample nan = copyWith(a, [](auto& s) { s.scale = std::nan(""); });
  EXPECT_EQ(nan, copyWith(nan, [](auto&) {}));
  Sample withTop = copyWith(a, [](auto& s) { s.top = 0.0; });
  EXPECT_NE(a, withTop);

  EXPECT_EQ(a.toString(),
            "Sample(top: null, scale: 0.0, mode: Mode.rule, agents: [x, y], groupings: {k1: v1, k2: v2}, "
            "modifiers: {alt, shift}, at: null, data: {p: 1})");
  EXPECT_EQ(b.toString().find("groupings: {k2: v2, k1: v1}") != std::string::npos, true);
}

TEST(RecordValue, CopiesShareCollections) {
  Sample a;
  a.agents = {"x"};
  Sample b = a;
  EXPECT_TRUE(a.agents.sameAs(b.agents));
}

TEST(MapValue, KeyGivenTwiceKeepsFirstPositionAndLastValue) {
  Map<std::string, int> m{{"a", 1}, {"b", 2}, {"a", 3}};
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(m.entries()[0].first, "a");
  EXPECT_EQ(m.at("a"), 3);
  EXPECT_EQ(m.find("z"), nullptr);
  auto n = m.with("c", 4);
  EXPECT_EQ(n.size(), 3u);
  EXPECT_EQ(m.size(), 2u);
}

TEST(FixedListValue, KeepsNewestAndVersionsShareItems) {
  FixedList<int> list(3);
  for (int i = 1; i <= 3; ++i) list = list.append(i);
  auto before = list;
  auto after = list.append(4);
  EXPECT_EQ(after.list(), (List<int>{2, 3, 4}));
  EXPECT_NE(before, after);
  EXPECT_EQ(before.list(), after.list());  // both read the shared items
  EXPECT_EQ(after, after);

  FixedList<int> unbounded(0);
  for (int i = 0; i < 100; ++i) unbounded.add(i);
  EXPECT_EQ(unbounded.size(), 100u);

  auto cleared = after.copyWith();
  EXPECT_NE(cleared, after);
  cleared.clear();
  EXPECT_EQ(after.size(), 3u);
  auto replaced = after.replace({{0, 9}});
  EXPECT_EQ(replaced[0], 9);
  EXPECT_NE(replaced, after);
}

}  // namespace
}  // namespace zorvik
