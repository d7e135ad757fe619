/*
 * Tests the small shared helpers: list merging and reshaping, labels and text, links and URLs,
 * base64, durations, traffic and number formatting, search, layout arithmetic and relative-age
 * keys. Each test pins exact outputs, so the expected values double as worked examples of each
 * helper's rules.
 */
#include <gtest/gtest.h>

#include <set>

#include "app/common/iterable.h"
#include "app/common/layout.h"
#include "app/common/num.h"
#include "app/common/print.h"
#include "app/common/relative_age.h"
#include "app/common/search.h"
#include "app/common/text.h"

namespace zorvik {
namespace {

using Strings = std::vector<std::string>;

// Items of current keep their positions, fresh items not already present are appended, and the
// result is cut to the limit: a,b,c plus x,y at limit 4 gives a,b,c,x. With limit 1, or with an
// empty current list, the fresh list object itself comes back.
TEST(Collections, RetainTrimmedHead) {
  List<std::string> current{"a", "b", "c"};
  EXPECT_EQ(retainTrimmedHead(current, List<std::string>{"c", "d"}, 10), (List<std::string>{"a", "b", "c", "d"}));
  EXPECT_EQ(retainTrimmedHead(current, List<std::string>{"x", "y"}, 4), (List<std::string>{"a", "b", "c", "x"}));
  List<std::string> fresh{"a", "z"};
  EXPECT_TRUE(retainTrimmedHead(current, fresh, 1).sameAs(fresh));
  EXPECT_TRUE(retainTrimmedHead(List<std::string>{}, fresh, 1).sameAs(fresh));
  // Matching is by key: C! shares the key C with c, so it takes c's place instead of being
  // appended after d.
  auto byKey = retainTrimmedHeadByKey(current, List<std::string>{"C!", "d"}, 10,
                                      [](const std::string& s) { return std::toupper(s[0]); });
  EXPECT_EQ(byKey, (List<std::string>{"a", "b", "C!", "d"}));
}

TEST(Collections, ListHelpers) {
  Strings abc{"a", "b", "c"};
  // The item at index 0 moves to index 2. copyAndPut replaces the matching item, or prepends the
  // new one when nothing matches.
  EXPECT_EQ(copyAndReorder(abc, 0, 2), (Strings{"b", "c", "a"}));
  EXPECT_EQ(copyAndPut(abc, [](const std::string& s) { return s == "z"; }, std::string("n")),
            (Strings{"n", "a", "b", "c"}));
  EXPECT_EQ(copyAndPut(abc, [](const std::string& s) { return s == "b"; }, std::string("n")),
            (Strings{"a", "n", "c"}));
  // The last chunk holds the remainder, and an empty input gives no chunks.
  EXPECT_EQ(chunks(std::vector<int>{1, 2, 3, 4, 5}, 2), (std::vector<std::vector<int>>{{1, 2}, {3, 4}, {5}}));
  EXPECT_TRUE(chunks(std::vector<int>{}, 2).empty());
  // Existing items stay, and the generator fills indices 2 and 3 up to length 4, giving 20 and 30.
  EXPECT_EQ(fill(std::vector<int>{7, 8}, 4, [](std::size_t i) { return static_cast<int>(i) * 10; }),
            (std::vector<int>{7, 8, 20, 30}));
  auto list = abc;
  truncateFront(list, 2);
  EXPECT_EQ(list, (Strings{"b", "c"}));
  truncateFront(list, 0);
  EXPECT_EQ(list.size(), 2u);
  std::set<int> set{1};
  addOrRemove(set, 1);
  addOrRemove(set, 2);
  EXPECT_EQ(set, (std::set<int>{2}));
}

TEST(Text, UniqueLabels) {
  std::set<std::string> taken{"Home", "Home (2)", "Script", std::string(64, 'x')};
  auto exists = [&](const std::string& s) { return taken.count(s) > 0; };
  // A taken bare label gets (1) with no space, while an existing suffix like (2) is bumped and
  // keeps its spacing. A blank label falls back to the given default. In the 64-character case the
  // label is cut to 61 characters, so the label with its suffix is 64 characters long.
  EXPECT_EQ(uniqueLabelFor("Home", "Profile", exists), "Home(1)");
  EXPECT_EQ(uniqueLabelFor("Home (2)", "Profile", exists), "Home (3)");
  EXPECT_EQ(uniqueLabelFor("  ", "Script", exists), "Script(1)");
  EXPECT_EQ(uniqueLabelFor("Free", "Script", exists), "Free");
  EXPECT_EQ(uniqueLabelFor(std::string(64, 'x'), "Script", exists), std::string(61, 'x') + "(1)");
  EXPECT_EQ(takeFirstValid(std::nullopt, {"  ", " b "}), "b");
  EXPECT_EQ(takeFirstValid(" a ", {"b"}), "a");
  EXPECT_EQ(takeFirstValid(std::nullopt, {std::nullopt}), "");
  // Length is counted in UTF-16 units: a is one unit and each regional indicator is two. So 3
  // keeps a and one indicator, while 2 stops rather than split a pair.
  EXPECT_EQ(takeChars("a🇩🇪b", 3), "a🇩");
  EXPECT_EQ(takeChars("a🇩🇪b", 2), "a");
}

TEST(Text, SplittingStemsAndDigests) {
  // Mixed separators split the text and empty parts drop out. Input that yields fewer than two
  // parts gives nullopt.
  EXPECT_EQ(splitByMultipleSeparators("a, b;;c"), (Strings{"a", "b", "c"}));
  EXPECT_EQ(splitByMultipleSeparators("abc"), std::nullopt);
  EXPECT_EQ(splitByMultipleSeparators("a,"), std::nullopt);
  EXPECT_EQ(fileStem(".env"), ".env");
  EXPECT_EQ(fileStem("a.tar.gz"), "a.tar");
  EXPECT_EQ(fileStem("noext"), "noext");
  EXPECT_EQ(toMd5(""), "d41d8cd98f00b204e9800998ecf8427e");
  // The last path segment is percent-decoded and the query is dropped. A trailing slash yields the
  // segment before it, and a missing path or a bad escape yields an empty string.
  EXPECT_EQ(urlFileName("https://a.test/dir/My%20File.yaml?x=1"), "My File.yaml");
  EXPECT_EQ(urlFileName("https://a.test/dir/"), "dir");
  EXPECT_EQ(urlFileName("https://a.test"), "");
  EXPECT_EQ(urlFileName("https://a.test/bad%zz"), "");
}

TEST(Text, LinksImagesAndFlags) {
  struct Case {
    const char* text;
    bool shareLink;
  };
  // The scheme is matched case-insensitively and may contain a plus sign. It needs a body after
  // ://, no line break may appear, and web URLs do not count.
  const Case links[] = {{"vmess://abc", true}, {"VMESS://abc", true}, {"vmess://", false},
                        {"://abc", false},     {"ss://a\nb", false},  {"https://a.test", false},
                        {"hy2+realm://x", true}};
  for (const auto& c : links) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(isShareLink(c.text), c.shareLink);
  }
  EXPECT_FALSE(isSvg("data:image/png;base64,AAAA"));
  EXPECT_TRUE(isSvg("data:image/svg+xml;utf8,<svg/>"));
  EXPECT_TRUE(isSvg("https://a.test/icon.SVG?v=2"));
  EXPECT_TRUE(isSvg("icon.svg"));
  EXPECT_FALSE(isSvg("https://a.test/icon.png#x.svg"));
  EXPECT_EQ(countryFlagEmoji("de"), "🇩🇪");
  EXPECT_EQ(countryFlagEmoji("deu"), "deu");
  EXPECT_EQ(countryFlagEmoji("d1"), "d1");
}

TEST(Text, Base64Secrets) {
  std::vector<std::string> lines;
  // The console is captured so that the single log line for undecodable data can be checked.
  commonPrint().setConsole([&](std::string_view line) { lines.emplace_back(line); });
  EXPECT_EQ(getBase64("data:text/plain;base64,aGVsbG8=\nmore"), "hello");
  EXPECT_EQ(getBase64("no marker"), std::nullopt);
  EXPECT_EQ(getBase64("base64,@@@"), std::nullopt);
  commonPrint().setConsole(nullptr);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("[APP] invalid base64 data ", 0), 0u);

  auto secret = generateRandomSecret();
  ASSERT_EQ(secret.size(), 32u);
  for (char c : secret) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c)));
  EXPECT_NE(secret, generateRandomSecret());
}

TEST(Text, Durations) {
  // Milliseconds are truncated to whole seconds, and hours are not capped at two digits: 3599999
  // ms is 59 minutes 59.999 seconds, shown as 00:59:59.
  EXPECT_EQ(getTimeText(3599999), "00:59:59");
  EXPECT_EQ(getTimeText(std::nullopt), "00:00:00");
  EXPECT_EQ(getTimeText(1000LL * 3600 * 1000), "999:59:59");
  EXPECT_EQ(getTimeText((3600 + 120 + 3) * 1000LL), "01:02:03");
  EXPECT_EQ(getTimeText(100LL * 3600 * 1000), "100:00:00");
  EXPECT_EQ(getDateStringLast2(7), "07");
  EXPECT_EQ(getDateStringLast2(42), "42");
}

TEST(Numbers, TrafficAndFixed) {
  struct Case {
    Number bytes;
    const char* value;
    const char* unit;
  };
  // Units step by 1024 and a whole value drops its decimal. 2^50 bytes shows as 1024 TB, so TB is
  // the largest unit.
  const Case cases[] = {{1536, "1.5", "KB"}, {1023, "1023", "B"}, {1024, "1", "KB"},
                        {Number(std::int64_t{1} << 50), "1024", "TB"}, {0, "0", "B"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    auto shown = traffic(c.bytes);
    EXPECT_EQ(shown.value, c.value);
    EXPECT_EQ(shown.unit, c.unit);
  }
  EXPECT_EQ(traffic(1536).show(), "1.5KB");
  EXPECT_EQ(fixed(0.04), "0");
  EXPECT_EQ(fixed(2.50), "2.5");
  EXPECT_EQ(fixed(10.0), "10");
  EXPECT_FALSE(compact(1200).empty());
}

TEST(Search, EveryTermMustOccur) {
  // Terms are lowercased and split on whitespace. Every term must occur in some field, and a blank
  // query matches anything, even a null field.
  SearchQuery query("Foo  bar");
  EXPECT_EQ(query.terms(), (List<std::string>{"foo", "bar"}));
  EXPECT_TRUE(query.matches({std::string("xbarx"), std::string("FOO")}));
  EXPECT_FALSE(query.matches({std::string("foo")}));
  EXPECT_TRUE(SearchQuery("  ").matches({std::nullopt}));
  EXPECT_TRUE(SearchQuery("ÄB").matches({std::string("xäbx")}));
}

TEST(Layout, ColumnsAndSizes) {
  EXPECT_EQ(getProxiesColumns(ProxiesLayout::loose, 600), 2);
  EXPECT_EQ(getProxiesColumns(ProxiesLayout::standard, 600), 3);
  EXPECT_EQ(getProxiesColumns(ProxiesLayout::tight, 600), 4);
  EXPECT_EQ(getProxiesColumns(ProxiesLayout::loose, 100), 1);
  EXPECT_EQ(getProfilesColumns(1000, 300, 16), 3);
  EXPECT_EQ(getProfilesColumns(100, 300, 16), 1);
  EXPECT_EQ(cardSpacingBase(ViewMode::laptop), 12);
  EXPECT_EQ(windowSizeOr(0, 0), (LayoutSize{1280, 880}));
  EXPECT_EQ(windowSizeOr(900, 700), (LayoutSize{900, 700}));
}

TEST(RelativeAgeText, PicksTheLargestUnit) {
  auto now = DateTime::parse("2024-06-01T12:00:00Z");
  auto ago = [&](long long seconds) {
    return DateTime::fromMicrosecondsSinceEpoch(now.microsecondsSinceEpoch() - seconds * 1000000, true);
  };
  // Each result names the largest whole unit, rounded down: 90 seconds is one minute. Times under
  // a minute ago or in the future read justNow, and the epoch reads unknown.
  EXPECT_EQ(relativeAge(ago(400LL * 86400), now), (RelativeAge{"yearsAgo", 1}));
  EXPECT_EQ(relativeAge(ago(65LL * 86400), now, true), (RelativeAge{"monthsAgoShort", 2}));
  EXPECT_EQ(relativeAge(ago(3 * 86400 + 5), now), (RelativeAge{"daysAgo", 3}));
  EXPECT_EQ(relativeAge(ago(7200), now), (RelativeAge{"hoursAgo", 2}));
  EXPECT_EQ(relativeAge(ago(90), now), (RelativeAge{"minutesAgo", 1}));
  EXPECT_EQ(relativeAge(ago(30), now), (RelativeAge{"justNow", std::nullopt}));
  EXPECT_EQ(relativeAge(ago(-3600), now), (RelativeAge{"justNow", std::nullopt}));
  EXPECT_EQ(relativeAge(DateTime::fromMillisecondsSinceEpoch(0), now), (RelativeAge{"unknown", std::nullopt}));
}

}  // namespace
}  // namespace zorvik
