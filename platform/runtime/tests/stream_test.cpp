/*
 * Tests StreamController and BroadcastStreamController on a TestLoop. It checks buffering until
 * the one listen, refusal of a second listen and of adds after close, broadcast delivery to
 * current listeners only, cancel dropping queued events and telling the producer,
 * where/map/toList/first, and error reporting.
 */
#include "platform/runtime/stream.h"

#include <gtest/gtest.h>

namespace rt {
namespace {

TEST(StreamTest, SingleSubscriptionBuffersUntilListenedAndRefusesASecondListener) {
  TestLoop loop;
  StreamController<int> c;
  c.add(1);
  c.add(2);
  // With no listener the flush delivers nothing; 1 and 2 stay in the controller's buffer.
  loop.flush();
  std::vector<int> seen;
  bool done = false;
  auto sub = c.stream().listen([&](const int& v) { seen.push_back(v); }, {}, [&] { done = true; });
  c.add(3);
  c.close();
  loop.flush();
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 3}));
  EXPECT_TRUE(done);
  // The second listen throws even though the first subscription already received done.
  EXPECT_THROW(c.stream().listen([](const int&) {}), StateError);
  EXPECT_THROW(c.add(4), StateError);
}

TEST(StreamTest, BroadcastDeliversToCurrentListenersOnly) {
  TestLoop loop;
  BroadcastStreamController<std::string> c;
  // Added with no listener, so no later subscriber sees it.
  c.add("nobody hears this");
  std::vector<std::string> a, b;
  auto subA = c.stream().listen([&](const std::string& v) { a.push_back(v); });
  auto subB = c.stream().listen([&](const std::string& v) { b.push_back(v); });
  c.add("one");
  loop.flush();
  subB.cancel();
  c.add("two");
  loop.flush();
  EXPECT_EQ(a, (std::vector<std::string>{"one", "two"}));
  EXPECT_EQ(b, (std::vector<std::string>{"one"}));
}

TEST(StreamTest, CancelStopsDeliveryAndTellsTheProducer) {
  TestLoop loop;
  StreamController<int> c;
  bool producerTold = false;
  c.setOnCancel([&] { producerTold = true; });
  std::vector<int> seen;
  auto sub = c.stream().listen([&](const int& v) { seen.push_back(v); });
  c.add(1);
  // Cancelling before the flush drops the already queued 1; the later 2 is dropped too.
  sub.cancel();
  c.add(2);
  loop.flush();
  EXPECT_TRUE(seen.empty());
  EXPECT_TRUE(producerTold);
}

TEST(StreamTest, MapWhereFirstAndToList) {
  TestLoop loop;
  StreamController<int> c;
  // where keeps 1, 3 and 5, and map turns them into 10, 30 and 50.
  auto list = c.stream().where([](const int& v) { return v % 2 == 1; }).map([](const int& v) { return v * 10; }).toList();
  for (int i = 1; i <= 5; ++i) c.add(i);
  c.close();
  loop.flush();
  EXPECT_EQ(list.get(), (std::vector<int>{10, 30, 50}));

  StreamController<int> empty;
  // Closing with no element fails first() with StateError.
  auto first = empty.stream().first();
  empty.close();
  loop.flush();
  EXPECT_THROW(first.get(), StateError);
}

TEST(StreamTest, ErrorWithoutHandlerIsReported) {
  TestLoop loop;
  int reported = 0;
  loop.setUncaughtErrorHandler([&](std::exception_ptr) { ++reported; });
  StreamController<int> c;
  // With no onError given, the error goes to the loop's uncaught-error handler.
  auto sub = c.stream().listen([](const int&) {});
  c.addError(std::make_exception_ptr(std::runtime_error("x")));
  loop.flush();
  EXPECT_EQ(reported, 1);
}

}  // namespace
}  // namespace rt
