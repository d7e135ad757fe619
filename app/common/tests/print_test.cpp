#include "app/common/print.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "app/common/http_client_error.h"
#include "app/common/wall_clock.h"

namespace zorvik {
namespace {

class CommonPrintTest : public ::testing::Test {
 protected:
  void SetUp() override {
    commonPrint().setConsole([this](std::string_view line) { console.emplace_back(line); });
    // A fixed instant; its local text depends on the zone, so compare to ours.
    setWallClock([] { return WallTime{std::chrono::seconds{1709622489}}; });
  }
  void TearDown() override {
    commonPrint().setSink(nullptr);
    commonPrint().setConsole(nullptr);
    setWallClock(nullptr);
  }
  std::vector<std::string> console;
};

TEST_F(CommonPrintTest, BeforeStartUpOnlyTheConsoleGetsTheLine) {
  commonPrint().log("starting");
  EXPECT_EQ(console, std::vector<std::string>{"[APP] starting"});
}

TEST_F(CommonPrintTest, AfterStartUpTheLineAlsoReachesTheInAppBuffer) {
  std::vector<AppLogEntry> entries;
  commonPrint().setSink([&](AppLogEntry entry) { entries.push_back(std::move(entry)); });
  commonPrint().log("banner: shown", LogLevel::warning);
  commonPrint().log("plain");

  EXPECT_EQ(console, (std::vector<std::string>{"[APP] banner: shown", "[APP] plain"}));
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].level, LogLevel::warning);
  EXPECT_EQ(entries[0].payload, "[APP] banner: shown");
  EXPECT_EQ(entries[1].level, LogLevel::info);
  EXPECT_EQ(entries[0].dateTime,
            localDateTimeText(std::chrono::system_clock::time_point{std::chrono::seconds{1709622489}}));
}

TEST(LocalDateTimeText, IsNineteenCharactersWithZeroPadding) {
  auto text = localDateTimeText(std::chrono::system_clock::time_point{});
  ASSERT_EQ(text.size(), 19u);
  EXPECT_EQ(text[4], '-');
  EXPECT_EQ(text[7], '-');
  EXPECT_EQ(text[10], ' ');
  EXPECT_EQ(text[13], ':');
  EXPECT_EQ(text[16], ':');
}

TEST(CompactError, NamesTheHttpKindAndStatus) {
  struct Case {
    const char* name;
    HttpClientError error;
    std::string expected;
  };
  const Case cases[] = {
      {"bad response with status", {HttpErrorKind::badResponse, "https://a.test/", "Not Found", 404},
       "HttpClientError(badResponse, HTTP 404)"},
      {"time-out without response", {HttpErrorKind::receiveTimeout, "https://a.test/", "slow"},
       "HttpClientError(receiveTimeout)"},
      {"cancellation", {HttpErrorKind::cancel, "https://a.test/", "cancelled"}, "HttpClientError(cancel)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(compactError(c.error), c.expected);
    EXPECT_EQ(compactError(std::make_exception_ptr(c.error)), c.expected);
  }
}

TEST(CompactError, OtherErrorsGiveTheirOwnText) {
  EXPECT_EQ(compactError(std::invalid_argument("FormatException: bad digit")), "FormatException: bad digit");
  EXPECT_EQ(compactError(std::make_exception_ptr(std::runtime_error("disk full"))), "disk full");
  EXPECT_EQ(compactError(std::make_exception_ptr(42)), "unknown error");
}

}  // namespace
}  // namespace zorvik
