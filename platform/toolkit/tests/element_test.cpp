/*
 * Exercises the element tree through ComponentTester: each pumpComponent reconciles a new
 * component tree against the mounted one, and the tests observe the outcome through logs, state
 * identity and layout rectangles. Probe and ProbeState record every lifecycle call in a shared
 * log, so reuse, moves and disposal show up as log entries. Pair and Reader test aspect-based
 * inherited notification with build counters, Ping tests notification bubbling, and LayoutBuilder
 * is checked for rebuilding only when its constraints change.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/toolkit/basic.h"
#include "platform/toolkit/inherited.h"
#include "platform/toolkit/layout_builder.h"
#include "platform/toolkit/notification.h"
#include "platform/toolkit/testing/component_tester.h"
#include "platform/toolkit/text.h"

namespace ui {
namespace {

using Log = std::vector<std::string>;

// A stateful component that records its state's lifecycle.
class Probe final : public StatefulComponent {
 public:
  // The log pointer may be null, in which case nothing is recorded; the key decides whether the
  // element, and with it the state, survives a reorder or a reparent.
  Probe(std::string name, Log* log, KeyPtr key = nullptr) : StatefulComponent(std::move(key)), name(std::move(name)), log(log) {}
  std::string name;
  Log* log;
  std::unique_ptr<State> createState() const override;
};

class ProbeState final : public StateOf<Probe> {
 public:
  int counter = 0;
  void note(const std::string& what) {
    // Reads name and log through component(), so after an update the entries carry the new
    // component's name.
    if (component().log) component().log->push_back(component().name + ":" + what);
  }
  void initState() override { note("initState"); }
  void didChangeDependencies() override { note("didChangeDependencies"); }
  void didUpdateComponent(const Component& old) override {
    note("didUpdateComponent from " + static_cast<const Probe&>(old).name);
  }
  ComponentPtr build(BuildContext&) override {
    note("build");
    return make<SizedBox>(10.0, 10.0);
  }
  void deactivate() override { note("deactivate"); }
  void activate() override { note("activate"); }
  void dispose() override { note("dispose"); }
};

std::unique_ptr<State> Probe::createState() const { return std::make_unique<ProbeState>(); }

TEST(ElementTest, StateLifecycleRunsInOrder) {
  ComponentTester t;
  Log log;
  // The second pump puts a Probe at the same place in the tree, so the element and its state are
  // kept: the log shows didUpdateComponent from a, not a new initState.
  t.pumpComponent(make<Center>(make<Probe>("a", &log)));
  t.pumpComponent(make<Center>(make<Probe>("b", &log)));
  auto& state = t.state<ProbeState>(find::byType<Probe>());
  EXPECT_TRUE(state.mounted());
  // setState only marks the element dirty; the extra b:build happens on the next pump.
  state.setState([&] { state.counter++; });
  t.pump();
  // An empty Center drops the Probe, so its state is deactivated and then disposed within the same
  // frame.
  t.pumpComponent(make<Center>());
  EXPECT_EQ(log, (Log{"a:initState", "a:didChangeDependencies", "a:build", "b:didUpdateComponent from a", "b:build",
                      "b:build", "b:deactivate", "b:dispose"}));
}

std::shared_ptr<const Column> columnOf(const std::vector<std::string>& names, Log* log) {
  Children kids;
  // Each Probe is keyed by its name, so matching follows the names rather than the positions.
  for (const auto& n : names) kids.push_back(make<Probe>(n, log, Key::value(n)));
  return make<Column>(kids);
}

TEST(ElementTest, KeyedChildrenKeepTheirStateWhenReordered) {
  ComponentTester t;
  Log log;
  t.pumpComponent(columnOf({"a", "b", "c", "d"}, &log));
  std::map<std::string, State*> before;
  for (std::string n : {"a", "b", "c", "d"})
    before[n] = &t.state<ProbeState>(find::byKey(Key::value(n)));
  log.clear();
  // c has no match in the new list and is disposed; x is new and is the only initState, while d, b
  // and a are matched by key and keep their states.
  t.pumpComponent(columnOf({"d", "b", "a", "x"}, &log));
  for (std::string n : {"a", "b", "d"}) {
    SCOPED_TRACE(n);
    EXPECT_EQ(&t.state<ProbeState>(find::byKey(Key::value(n))), before[n]);
  }
  EXPECT_NE(std::find(log.begin(), log.end(), "c:dispose"), log.end());
  EXPECT_NE(std::find(log.begin(), log.end(), "x:initState"), log.end());
  EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const std::string& s) { return s.find("initState") != std::string::npos; }), 1);
  // The render children follow the new order.
  double yD = t.rectOf(find::byKey(Key::value("d"))).top, yB = t.rectOf(find::byKey(Key::value("b"))).top;
  double yA = t.rectOf(find::byKey(Key::value("a"))).top, yX = t.rectOf(find::byKey(Key::value("x"))).top;
  EXPECT_LT(yD, yB);
  EXPECT_LT(yB, yA);
  EXPECT_LT(yA, yX);
}

// A GlobalKey lets a state move to a different parent within a single frame; without it, the state
// would be disposed and a new one created.
TEST(ElementTest, GlobalKeyMovesStateToANewParentWithinAFrame) {
  ComponentTester t;
  Log log;
  auto key = std::make_shared<GlobalKey>();
  auto tree = [&](bool left) {
    ComponentPtr item = make<Probe>("moved", &log, key);
    return make<Row>(Children{
        make<Column>(left ? Children{item} : Children{}),
        make<Padding>(EdgeInsets::all(5), left ? nullptr : item),
    });
  };
  t.pumpComponent(tree(true));
  State* before = key->currentState();
  ASSERT_NE(before, nullptr);
  // Sets 7 so the check after the move proves the same state object carried its data over.
  before->setState([&] { static_cast<ProbeState*>(before)->counter = 7; });
  t.pumpComponent(tree(false));
  EXPECT_EQ(key->currentState(), before);
  EXPECT_EQ(static_cast<ProbeState*>(key->currentState())->counter, 7);
  EXPECT_EQ(std::count(log.begin(), log.end(), "moved:initState"), 1);
  EXPECT_EQ(std::count(log.begin(), log.end(), "moved:dispose"), 0);
  EXPECT_NE(std::find(log.begin(), log.end(), "moved:activate"), log.end());
  // Its render object moved too: it now sits inside the padding.
  EXPECT_EQ(t.rectOf(find::byKey(key)).left, 5);
}

// A scope with two values; dependants name the one they read.
class Pair final : public InheritedModel {
 public:
  // Aspect 0 stands for a and aspect 1 for b.
  Pair(int a, int b, ComponentPtr child) : InheritedModel(std::move(child)), a(a), b(b) {}
  int a, b;
  bool updateShouldNotify(const InheritedComponent& o) const override {
    auto& old = static_cast<const Pair&>(o);
    return old.a != a || old.b != b;
  }
  bool updateShouldNotifyDependent(const InheritedModel& o, const std::set<Aspect>& deps) const override {
    auto& old = static_cast<const Pair&>(o);
    // A dependant is notified only if one of the aspects it depends on changed value.
    return (deps.count(0) && old.a != a) || (deps.count(1) && old.b != b);
  }
};

class Reader final : public StatelessComponent {
 public:
  Reader(std::optional<Aspect> aspect, int* builds, bool depend = true)
      : aspect(aspect), builds(builds), depend(depend) {}
  std::optional<Aspect> aspect;
  int* builds;
  bool depend;
  ComponentPtr build(BuildContext& context) const override {
    ++*builds;
    // With depend false the Pair is only read, with no dependency registered, so changes to Pair
    // never rebuild this reader.
    if (depend)
      context.dependOnInheritedComponentOfExactType<Pair>(aspect);
    else
      context.getInheritedComponentOfExactType<Pair>();
    return make<SizedBox>(1.0, 1.0);
  }
};

TEST(ElementTest, InheritedAspectsNotifyOnlyChangedDependants) {
  ComponentTester t;
  int readsA = 0, readsB = 0, readsAll = 0, peeks = 0;
  // The readers are the same objects each time, so only dependency changes rebuild them.
  auto ra = make<Reader>(0, &readsA), rb = make<Reader>(1, &readsB), rall = make<Reader>(std::nullopt, &readsAll);
  auto peek = make<Reader>(std::nullopt, &peeks, false);
  auto tree = [&](int a, int b) { return make<Pair>(a, b, make<Column>(Children{ra, rb, rall, peek})); };
  t.pumpComponent(tree(1, 1));
  ASSERT_EQ(readsA, 1);
  // Changing a from 1 to 2 rebuilds the aspect-0 reader and the reader with no aspect, but not the
  // aspect-1 reader or the peek.
  t.pumpComponent(tree(2, 1));
  EXPECT_EQ(readsA, 2);
  EXPECT_EQ(readsB, 1);
  EXPECT_EQ(readsAll, 2);
  EXPECT_EQ(peeks, 1);
  // Changing b rebuilds the aspect-1 reader and the reader with no aspect; the aspect-0 reader
  // stays at 2.
  t.pumpComponent(tree(2, 5));
  EXPECT_EQ(readsA, 2);
  EXPECT_EQ(readsB, 2);
  EXPECT_EQ(readsAll, 3);
  t.pumpComponent(tree(2, 5));  // equal values: nobody is told
  EXPECT_EQ(readsAll, 3);
  EXPECT_EQ(peeks, 1);
}

struct Ping : Notification {
  int value;
  explicit Ping(int v) : value(v) {}
};

TEST(ElementTest, NotificationsBubbleUntilHandled) {
  ComponentTester t;
  std::vector<std::string> heard;
  BuildContext* source = nullptr;
  auto leaf = make<Builder>([&](BuildContext& c) {
    source = &c;
    return make<SizedBox>(1.0, 1.0);
  });
  auto inner = make<NotificationListener<Ping>>([&](const Ping& p) {
    heard.push_back("inner " + std::to_string(p.value));
    // A listener returning false lets the notification continue upwards, so ping 1 reaches outer;
    // ping 2 is stopped at inner.
    return p.value > 1;  // small pings continue upwards
  }, leaf);
  auto outer = make<NotificationListener<Ping>>([&](const Ping& p) {
    heard.push_back("outer " + std::to_string(p.value));
    return true;
  }, inner);
  t.pumpComponent(outer);
  Ping(1).dispatch(source);
  Ping(2).dispatch(source);
  EXPECT_EQ(heard, (std::vector<std::string>{"inner 1", "outer 1", "inner 2"}));
}

TEST(ElementTest, LayoutBuilderBuildsFromConstraints) {
  ComponentTester t(Size(300, 200));
  int builds = 0;
  t.pumpComponent(make<LayoutBuilder>([&](BuildContext&, const BoxConstraints& c) -> ComponentPtr {
    ++builds;
    // The 300-wide surface gives a maxWidth below 400, so the first build says narrow; resizing to
    // 500 switches it to wide.
    return make<Text>(c.maxWidth > 400 ? "wide" : "narrow");
  }));
  EXPECT_TRUE(t.any(find::text("narrow")));
  t.setSurfaceSize(Size(500, 200));
  t.pump();
  EXPECT_TRUE(t.any(find::text("wide")));
  EXPECT_FALSE(t.any(find::text("narrow")));
  int before = builds;
  t.pump();
  EXPECT_EQ(builds, before);  // same constraints, no rebuild
}

}  // namespace
}  // namespace ui
