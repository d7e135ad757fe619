/*
 * Tests for OptimisticHolder, which shows a new list value as soon as a write starts and then
 * reconciles it with a watched stream and with one-shot re-reads. The Harness feeds the watched
 * stream by hand and keeps each write's and each read's completer, so every test decides when
 * writes succeed or fail and when reads answer. The tests check several things: a failed write
 * rolls back only its own change, values that arrive during writes are held back until one re-read
 * follows the last write, and stale reads are dropped. A holder that is destroyed while its writes
 * are still open must not break.
 */
#include <gtest/gtest.h>

#include <deque>

#include "app/common/print.h"
#include "app/database/optimistic.h"

namespace zorvik {
namespace {

using List = std::vector<int>;
using Holder = OptimisticHolder<List>;

// Writes and one-shot reads that the test completes by hand.
struct Harness {
  // The test loop is declared first so it outlives the holder and the stream, which are destroyed
  // before it.
  rt::TestLoop loop;
  Holder holder;
  rt::StreamController<List> watched;
  // One completer per read the holder asks for, so reads.size() counts how many re-reads the
  // holder has started.
  std::deque<rt::Completer<List>> reads;
  // Incremented by the failure banner hook, so it counts failures the holder reported itself
  // rather than handing them to a caller.
  int banners = 0;
  int notices = 0;
  std::vector<std::string> logs;

  Harness() {
    // Captures printed lines so the tests can look for the failure message; the destructor removes
    // both hooks so later tests do not call into a dead harness.
    commonPrint().setConsole([this](std::string_view l) { logs.emplace_back(l); });
    setOptimisticFailureBanner([this] { ++banners; });
    holder.addListener([this](const Holder::State&, const Holder::State&) { ++notices; });
    // The read factory is called each time the holder wants a fresh read; it stores the completer
    // and returns its future, leaving the answer to the test.
    holder.settle(watched.stream(), [this] {
      reads.emplace_back();
      return reads.back().future();
    });
  }
  ~Harness() {
    commonPrint().setConsole(nullptr);
    setOptimisticFailureBanner(nullptr);
  }
  // Starts an optimistic write of next and returns its completer; the value shows at once, and the
  // write ends only when the test completes or fails the returned completer.
  rt::Completer<void> write(const List& next) {
    rt::Completer<void> c;
    holder.optimistic(next, [c] { return c.future(); });
    return c;
  }
  // Pushes a value through the watched stream and drains the loop so the holder has processed it
  // before the next assertion.
  void deliver(const List& v) {
    watched.add(v);
    loop.flush();
  }
};

TEST(Optimistic, AFailedWriteRollsBackOnlyItsOwnValue) {
  Harness h;
  h.deliver({1});
  auto a = h.write({1, 2});
  EXPECT_EQ(h.holder.value(), (List{1, 2})) << "the change must show at once";
  auto b = h.write({1, 2, 3});
  // The first write fails while the second is still open; only the first write's own change may be
  // undone, so {1, 2, 3} must stay on show.
  a.completeError(std::runtime_error("disk full"));
  h.loop.flush();
  EXPECT_EQ(h.holder.value(), (List{1, 2, 3})) << "a later change was undone";
  EXPECT_EQ(h.banners, 1);
  ASSERT_FALSE(h.logs.empty());
  EXPECT_NE(h.logs.back().find("Optimistic database write failed: disk full"), std::string::npos);
  b.complete();
  h.loop.flush();

  // After b has completed, {1, 2, 3} is the last good value, so the failure of c restores exactly
  // that value and not the {1} from before.
  auto c = h.write({9});
  c.completeError(std::runtime_error("locked"));
  h.loop.flush();
  EXPECT_EQ(h.holder.value(), (List{1, 2, 3}));
}

TEST(Optimistic, FailureWhileLoadingFallsBackToEmpty) {
  Harness h;
  // No value has been delivered yet, so a rollback has no earlier value to return to; the holder
  // must still end with a non-null, empty list.
  auto a = h.write({5});
  a.completeError(std::runtime_error("no"));
  h.loop.flush();
  ASSERT_TRUE(h.holder.valuePtr());
  EXPECT_TRUE(h.holder.value().empty());
}

TEST(Optimistic, AsyncVariantHandsTheFailureToTheCaller) {
  Harness h;
  h.deliver({1});
  rt::Completer<void> c;
  // The async form passes the error to the returned future: the value rolls back to {1} and the
  // banner hook is never called.
  auto done = h.holder.optimisticAsync({}, [c] { return c.future(); });
  c.completeError(std::runtime_error("refused"));
  done.onComplete([] {});
  h.loop.flush();
  EXPECT_TRUE(done.hasError());
  EXPECT_EQ(h.holder.value(), (List{1}));
  EXPECT_EQ(h.banners, 0);
}

// Each case gives the number of re-reads expected after each write completes. A value delivered
// while either write is open is held back and never shown, and it causes exactly one read, started
// only once the second write is done.
TEST(Optimistic, HeldBackValuesBringExactlyOneReadAfterTheLastWrite) {
  struct Case {
    const char* name;
    bool deliverDuringFirst;
    bool deliverBetween;
    int readsAfterFirst;
    int readsAfterSecond;
  };
  for (const Case& c : {Case{"none held back", false, false, 0, 0}, Case{"held during the first", true, false, 0, 1},
                        Case{"held between the two", false, true, 0, 1}}) {
    SCOPED_TRACE(c.name);
    Harness h;
    h.deliver({0});
    auto first = h.write({1});
    auto second = h.write({1, 2});
    if (c.deliverDuringFirst) h.deliver({7});
    first.complete();
    h.loop.flush();
    if (c.deliverBetween) h.deliver({7});
    EXPECT_EQ(static_cast<int>(h.reads.size()), c.readsAfterFirst);
    EXPECT_EQ(h.holder.value(), (List{1, 2})) << "a held-back value was shown";
    second.complete();
    h.loop.flush();
    ASSERT_EQ(static_cast<int>(h.reads.size()), c.readsAfterSecond);
    if (!h.reads.empty()) {
      h.reads.front().complete(List{1, 2, 3});
      h.loop.flush();
      EXPECT_EQ(h.holder.value(), (List{1, 2, 3}));
    }
  }
}

// Here {8} arrives during the first write, so a read starts when that write ends; the second write
// begins before the read answers. The stale {8} is dropped, and a second read starts after the
// second write.
TEST(Optimistic, ReadThatMeetsANewWriteIsDroppedAndRepeated) {
  Harness h;
  h.deliver({0});
  auto first = h.write({1});
  h.deliver({8});
  first.complete();
  h.loop.flush();
  ASSERT_EQ(h.reads.size(), 1u);
  auto second = h.write({1, 2});
  h.reads.front().complete(List{8});
  h.loop.flush();
  EXPECT_EQ(h.holder.value(), (List{1, 2}));
  second.complete();
  h.loop.flush();
  ASSERT_EQ(h.reads.size(), 2u);
  h.reads.back().complete(List{1, 2});
  h.loop.flush();
  EXPECT_EQ(h.holder.value(), (List{1, 2}));
}

TEST(Optimistic, EqualContentNotifiesNobodyAndARebuiltHolderIgnoresOldReads) {
  Harness h;
  h.deliver({1, 2});
  const int before = h.notices;
  // The same content delivered again must not call listeners, so the notice count stays unchanged.
  h.deliver({1, 2});
  EXPECT_EQ(h.notices, before);

  auto w = h.write({3});
  h.deliver({4});
  w.complete();
  h.loop.flush();
  ASSERT_EQ(h.reads.size(), 1u);
  rt::StreamController<List> again;
  // Calling settle again with a new stream and read factory replaces the old source; the answer
  // {4} to a read started earlier is ignored, and {3} stays.
  h.holder.settle(again.stream(), [] { return rt::Future<List>::value(List{}); });
  h.reads.front().complete(List{4});
  h.loop.flush();
  EXPECT_EQ(h.holder.value(), (List{3}));
}

TEST(Optimistic, WritesOutliveTheirHolder) {
  rt::TestLoop loop;
  rt::Completer<void> c;
  {
    // The holder goes out of scope while the write is still open; completing it afterwards must
    // run without touching the destroyed holder.
    Holder holder;
    holder.optimistic({1}, [c] { return c.future(); });
  }
  c.complete();
  loop.flush();
  SUCCEED();
}

}  // namespace
}  // namespace zorvik
