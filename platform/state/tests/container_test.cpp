/*
 * Exercises the provider container with small providers: a keep-alive point notifier, an
 * auto-dispose one whose setter checks x, a sum derived by watching the points, a string-keyed
 * family, a provider that throws unless overridden, and a counter whose disposal is counted. Each
 * test makes its own container on a test loop, keeps state mounted by listening, drives it through
 * notifiers, and checks what listeners got and what read returns. Tests flush the loop after
 * closing a subscription before they check disposal, and the scope test gives a child container a
 * parent to fall back on.
 */
#include "platform/state/container.h"

#include <gtest/gtest.h>

#include "platform/runtime/loop.h"

namespace state {
namespace {

struct Point {
  int x = 0;
  int y = 0;
  // Memberwise equality; the first test relies on an update that returns an equal Point producing
  // no listener call.
  bool operator==(const Point&) const = default;
};

struct PointNotifier : AutoDisposeNotifierMixin<Point> {
  Point build() override { return {}; }
};
// The false flag lets this state outlive its listeners, which KeepAliveStateOutlivesItsListeners
// relies on; tickerProvider passes true and its state is discarded once unlistened.
const NotifierProvider<PointNotifier> pointProvider("pointProvider", false);

// A checking setter: out-of-range x keeps the old x.
struct BoundedNotifier : AutoDisposeNotifierMixin<Point> {
  Point build() override { return {1, 1}; }
  void setValue(Point next) override {
    // Example: {0, 7} has x below 1, so x stays at the current 1 and the stored value is {1, 7};
    // 65535 is in range and kept.
    if (next.x < 1 || next.x > 65535) next.x = value().x;
    AutoDisposeNotifierMixin<Point>::setValue(next);
  }
};
const NotifierProvider<BoundedNotifier> boundedProvider("boundedProvider", true);

int sumBuilds = 0;
const Provider<int> sumProvider(
    "sumProvider",
    [](Ref& ref) {
      ++sumBuilds;
      // Watching ties this provider to pointProvider, so a point change with a new sum reaches its
      // listeners.
      const Point& p = ref.watch(pointProvider);
      return p.x + p.y;
    },
    true);

struct Loading : FamilyNotifier<bool, std::string> {
  bool build() override { return false; }
};
// The third argument gives the text inside a member's name: "mitm" yields "loadingProvider(mitm)".
const NotifierProviderFamily<Loading, std::string> loadingProvider("loadingProvider", true,
                                                                   [](const std::string& a) { return a; });

struct Scoped : AutoDisposeNotifierMixin<std::string> {
  // Throwing from build makes any read without an override fail with this message.
  std::string build() override { throw StateError("ruleProvider must be overridden before it is read"); }
};
const NotifierProvider<Scoped> ruleProvider("ruleProvider", true);

int disposed = 0;
struct Ticker : AutoDisposeNotifierMixin<int> {
  int build() override {
    ref().onDispose([] { ++disposed; });
    return 0;
  }
};
const NotifierProvider<Ticker> tickerProvider("tickerProvider", true);

TEST(ContainerTest, UpdateWithAnEqualValueDoesNotNotify) {
  rt::TestLoop loop;
  ProviderContainer c;
  int calls = 0;
  auto sub = c.listen(pointProvider, [&](const Point*, const Point&) { ++calls; });
  // Adding then subtracting one returns an equal Point, so the listener is not called.
  c.notifier(pointProvider)->update([](Point p) {
    p.x += 1;
    p.x -= 1;
    return p;
  });
  EXPECT_EQ(calls, 0);
  // x goes from 0 to 2, a real change, so exactly one call.
  c.notifier(pointProvider)->update([](Point p) { return Point{p.x + 2, p.y}; });
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(c.read(pointProvider), (Point{2, 0}));
}

TEST(ContainerTest, UpdateGoesThroughTheCheckingSetter) {
  rt::TestLoop loop;
  ProviderContainer c;
  // The listener keeps the auto-dispose state mounted while the test writes to it.
  auto sub = c.listen(boundedProvider, [](const Point*, const Point&) {});
  // update goes through the overridden setValue: x of 0 is out of range so the old 1 stays, giving
  // {1, 7}.
  c.notifier(boundedProvider)->update([](Point p) { return Point{0, 7}; });
  EXPECT_EQ(c.read(boundedProvider), (Point{1, 7}));
  c.notifier(boundedProvider)->setValue(Point{65535, 7});
  EXPECT_EQ(c.read(boundedProvider).x, 65535);
}

TEST(ContainerTest, DerivedProviderFollowsWhatItWatches) {
  rt::TestLoop loop;
  ProviderContainer c;
  std::vector<std::pair<std::optional<int>, int>> seen;
  // The trailing true fires once immediately with no previous value, which is the {nullopt, 0}
  // entry.
  auto sub = c.listen(
      sumProvider, [&](const int* prev, const int& next) { seen.emplace_back(prev ? std::optional(*prev) : std::nullopt, next); },
      true);
  // The sum goes from 0 to 5, recorded as {0, 5}.
  c.notifier(pointProvider)->setValue({2, 3});
  c.notifier(pointProvider)->setValue({3, 2});  // same sum: no call
  EXPECT_EQ(seen, (std::vector<std::pair<std::optional<int>, int>>{{std::nullopt, 0}, {0, 5}}));
}

TEST(ContainerTest, ListenSelectSeesOnlyChangesOfItsPart) {
  rt::TestLoop loop;
  ProviderContainer c;
  std::vector<int> ys;
  // The selector picks y; the listener runs only when the selected y changes.
  auto sub = c.listenSelect(pointProvider, [](const Point& p) { return p.y; },
                            [&](const int*, const int& y) { ys.push_back(y); });
  // y stays 0 here, so nothing is recorded; the next call changes y to 9.
  c.notifier(pointProvider)->setValue({5, 0});
  c.notifier(pointProvider)->setValue({5, 9});
  EXPECT_EQ(ys, (std::vector<int>{9}));
}

TEST(ContainerTest, FamilyMembersWithEqualArgumentsShareOneState) {
  rt::TestLoop loop;
  ProviderContainer c;
  // Equal arguments give the same member object, whether passed as a C string or a std::string.
  EXPECT_EQ(&loadingProvider("mitm"), &loadingProvider(std::string("mitm")));
  EXPECT_EQ(loadingProvider("mitm").toString(), "loadingProvider(mitm)");
  EXPECT_EQ(loadingProvider.toString(), "loadingProvider");
  auto a = c.listen(loadingProvider("mitm"), [](const bool*, const bool&) {});
  auto b = c.listen(loadingProvider("geo"), [](const bool*, const bool&) {});
  // Only the "mitm" member changes; "geo" keeps its own built false.
  c.notifier(loadingProvider("mitm"))->setValue(true);
  EXPECT_TRUE(c.read(loadingProvider("mitm")));
  EXPECT_FALSE(c.read(loadingProvider("geo")));
  EXPECT_EQ(c.notifier(loadingProvider("geo"))->arg(), "geo");
}

TEST(ContainerTest, AutoDisposeDiscardsUnlistenedStateAndRebuildsFromItsSeed) {
  rt::TestLoop loop;
  disposed = 0;
  // The override replaces build: state is seeded with 40 and each disposal adds one to disposed.
  ProviderContainer c({tickerProvider.overrideWithBuild([](Ref& ref) {
    ref.onDispose([] { ++disposed; });
    return 40;
  })});
  auto sub = c.listen(tickerProvider, [](const int*, const int&) {});
  auto notifier = c.notifier(tickerProvider);
  // 41 replaces the seed 40 while the subscription holds the state.
  notifier->setValue(41);
  loop.flush();
  EXPECT_EQ(c.read(tickerProvider), 41);
  // Closing the only listener lets auto-dispose discard the state once the loop is flushed.
  sub.close();
  loop.flush();
  EXPECT_EQ(disposed, 1);
  EXPECT_FALSE(c.exists(tickerProvider));
  // The old notifier is unmounted and rejects further writes with StateError.
  EXPECT_FALSE(notifier->mounted());
  EXPECT_THROW(notifier->setValue(1), StateError);
  EXPECT_EQ(c.read(tickerProvider), 40);  // back to its seed
}

TEST(ContainerTest, KeepAliveStateOutlivesItsListeners) {
  rt::TestLoop loop;
  ProviderContainer c;
  auto sub = c.listen(pointProvider, [](const Point*, const Point&) {});
  c.notifier(pointProvider)->setValue({9, 9});
  sub.close();
  loop.flush();
  EXPECT_EQ(c.read(pointProvider), (Point{9, 9}));
}

TEST(ContainerTest, ScopedProviderNeedsAnOverridingScope) {
  rt::TestLoop loop;
  ProviderContainer root;
  try {
    // With no override, build throws and the error reaches the caller of read.
    root.read(ruleProvider);
    FAIL() << "expected a state error";
  } catch (const StateError& e) {
    EXPECT_STREQ(e.what(), "ruleProvider must be overridden before it is read");
  }
  // The scope overrides ruleProvider with a value and takes root as its parent.
  ProviderContainer scope({ruleProvider.overrideWithValue("MATCH,DIRECT")}, &root);
  auto sub = scope.listen(ruleProvider, [](const std::string*, const std::string&) {});
  EXPECT_EQ(scope.read(ruleProvider), "MATCH,DIRECT");
  // Writes go to the scope's own overridden state, not to root.
  scope.notifier(ruleProvider)->setValue("MATCH,REJECT");
  EXPECT_EQ(scope.read(ruleProvider), "MATCH,REJECT");
  // Providers the scope does not override are the root's.
  scope.notifier(pointProvider)->setValue({4, 4});
  EXPECT_EQ(root.read(pointProvider), (Point{4, 4}));
}

}  // namespace
}  // namespace state
