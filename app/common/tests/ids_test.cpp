/*
 * Tests the order-key generator, the snowflake id generator and uniqueId. Order keys are strings
 * that sort strictly between their bounds. Snowflake ids put the milliseconds since kEpochMs above
 * a 22-bit shift, with a per-millisecond sequence below, and the fixture swaps in a settable wall
 * clock so each test controls time.
 */
#include <gtest/gtest.h>

#include <set>

#include "app/common/argument_error.h"
#include "app/common/indexing.h"
#include "app/common/snowflake.h"
#include "app/common/wall_clock.h"

namespace zorvik {
namespace {

using std::nullopt;
using Opt = std::optional<std::string_view>;

// Serves as a bound that Errors rejects, and as the prefix of the lowest keys in KeyBetween.
const std::string kSmallest = "A" + std::string(26, '0');

TEST(OrderKeys, KeyBetween) {
  struct Case {
    Opt a, b;
    std::string expected;
  };
  const std::string smallestV = kSmallest + "V";
  const std::string largest = "z" + std::string(26, 'z');
  // The head letter sets how many integer digits follow: a has one, so after az the next integer
  // key is b00. Between a0 and a1 the fraction digit V is the midpoint, and just below a0 comes
  // Zz.
  const Case cases[] = {
      {nullopt, nullopt, "a0"}, {"a0", nullopt, "a1"},  {"az", nullopt, "b00"},  {nullopt, "a0", "Zz"},
      {"a0", "a1", "a0V"},      {"a0", "a0V", "a0G"},   {"a0V", "a1", "a0l"},    {"Zz", nullopt, "a0"},
      {nullopt, "Zz", "Zy"},    {nullopt, "a0V", "a0"}, {"a0", "b00", "a1"},
      {nullopt, smallestV, kSmallest + "G"},
      {largest, nullopt, largest + "V"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a.value_or("-")) + " .. " + std::string(c.b.value_or("-")));
    auto key = indexing().generateKeyBetween(c.a, c.b);
    EXPECT_EQ(key, c.expected);
    if (c.a) {
      EXPECT_LT(*c.a, key);
    }
    if (c.b) {
      EXPECT_LT(key, *c.b);
    }
  }
}

TEST(OrderKeys, Errors) {
  struct Case {
    Opt a, b;
    std::string message;
  };
  const Case cases[] = {
      {"a1", "a0", "Second order key must be greater than the first: a1, a0"},
      {"a1", "a1", "Second order key must be greater than the first: a1, a1"},
      {"a00", nullopt, "Invalid order key: a00"},
      {"a", nullopt, "Invalid order key: a"},
      {nullopt, kSmallest, "Invalid order key: " + kSmallest},
      {"+0", nullopt, "Invalid order key head: +"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    try {
      indexing().generateKeyBetween(c.a, c.b);
      ADD_FAILURE() << "accepted";
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(e.what(), c.message);
    }
  }
}

TEST(OrderKeys, SeveralKeys) {
  using V = std::vector<std::string>;
  EXPECT_EQ(indexing().generateNKeys(3), (V{"a0", "a1", "a2"}));
  EXPECT_EQ(indexing().generateNKeys(0), V{});
  // Several keys split the gap evenly, so two keys between a0 and a1 are a0G and a0V.
  EXPECT_EQ(indexing().generateNKeysBetween("a0", "a1", 2), (V{"a0G", "a0V"}));
  EXPECT_EQ(indexing().generateNKeysBetween("a0", "a1", 3), (V{"a08", "a0G", "a0V"}));
  EXPECT_EQ(indexing().generateNKeysBetween(nullopt, "a0", 3), (V{"Zx", "Zy", "Zz"}));
  // Many keys in a row stay ascending and valid.
  auto keys = indexing().generateNKeys(5000);
  EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
  EXPECT_EQ(std::set<std::string>(keys.begin(), keys.end()).size(), keys.size());
  auto packed = indexing().generateNKeysBetween("a0", "a0G", 200);
  EXPECT_TRUE(std::is_sorted(packed.begin(), packed.end()));
  EXPECT_LT("a0", packed.front());
  EXPECT_LT(packed.back(), "a0G");
}

class SnowflakeTest : public ::testing::Test {
 protected:
  // The clock reads the micros field on every call, so atMs can move time in the middle of a test;
  // TearDown clears the override.
  void SetUp() override {
    setWallClock([this] { return WallTime{std::chrono::microseconds{micros}}; });
  }
  void TearDown() override { setWallClock(nullptr); }
  void atMs(std::int64_t ms) { micros = ms * 1000; }
  std::int64_t micros = 0;
  Snowflake ids;  // a fresh generator per test, like a fresh process
};

TEST_F(SnowflakeTest, LayoutAndSequence) {
  atMs(Snowflake::kEpochMs + 1);
  auto first = ids.id();
  // One millisecond past kEpochMs shifted by 22 bits is 4194304; the constant 4096 and sequence 0
  // make up the rest. The next id in the same millisecond adds one, and a new millisecond starts
  // the sequence over.
  EXPECT_EQ(first, 4194304 + 4096 + 0);
  EXPECT_EQ(ids.id() - first, 1);
  atMs(Snowflake::kEpochMs + 2);
  EXPECT_EQ(ids.id(), 2 * 4194304 + 4096);
  EXPECT_EQ(ids.buildId(77), 77);
}

TEST_F(SnowflakeTest, ClockMovingBackwardsIsRefused) {
  atMs(Snowflake::kEpochMs + 100);
  ids.id();
  atMs(Snowflake::kEpochMs + 95);
  try {
    ids.id();
    FAIL() << "issued an id";
  } catch (const ArgumentError& e) {
    EXPECT_EQ(e.message(), "Clock moved backwards. Refusing to generate id for 5 milliseconds");
  }
}

TEST_F(SnowflakeTest, SequenceOverflowWaitsForTheNextMillisecond) {
  atMs(Snowflake::kEpochMs + 10);
  int reads = 0;
  setWallClock([&] {
    // The clock moves on only after the generator has spun on it a while.
    ++reads;
    // 4096 ids fill millisecond 10, so the 4097th must spin until the clock reads 11. The clock
    // advances only after 5000 reads, which shows the generator keeps polling. That last id is
    // 11<<22 plus 4096, with sequence 0.
    return WallTime{std::chrono::milliseconds{Snowflake::kEpochMs + (reads > 5000 ? 11 : 10)}};
  });
  std::set<std::int64_t> seen;
  for (int i = 0; i < 4097; ++i) seen.insert(ids.id());
  EXPECT_EQ(seen.size(), 4097u);
  EXPECT_EQ(*seen.rbegin(), (11LL << 22) | 4096);
}

TEST_F(SnowflakeTest, AfterARestartIdsContinueAboveStoredOnes) {
  // Ids stored by an earlier run whose clock was ahead of ours.
  atMs(Snowflake::kEpochMs + 1000);
  Snowflake earlier;
  std::set<std::int64_t> stored;
  for (int i = 0; i < 4000; ++i) stored.insert(earlier.id());

  atMs(Snowflake::kEpochMs + 400);
  // Observing the highest stored id lets this generator issue ids above it, although its clock is
  // 600 ms behind; buildId hands a stored value back unchanged.
  ids.observe(*stored.rbegin());
  EXPECT_EQ(ids.buildId(*stored.begin()), *stored.begin());
  for (int i = 0; i < 5000; ++i) {
    auto id = ids.id();
    ASSERT_GT(id, *stored.rbegin());
    ASSERT_TRUE(stored.insert(id).second);
  }
}

TEST(UniqueId, MicrosecondsThenEightLetters) {
  ScopedWallClock clock([] { return WallTime{std::chrono::microseconds{1700000000123456}}; });
  auto id = uniqueId();
  ASSERT_EQ(id.size(), 16u + 8u);
  EXPECT_EQ(id.substr(0, 16), "1700000000123456");
  for (char c : id.substr(16)) EXPECT_TRUE(c >= 'a' && c <= 'z');
  // The clock is fixed, so the two ids differ only through their letters.
  EXPECT_NE(uniqueId(), uniqueId());
}

}  // namespace
}  // namespace zorvik
