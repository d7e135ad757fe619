/*
 * Tests the desktop bindings against the real library. Window operations go to a recording host
 * installed through nativeapi_set_window_host, while window signals, tray choices and links are
 * injected through the library's test-only exports and awaited on the shared test loop.
 * DesktopWindow and Tray are process-wide singletons and the library's call counters never reset,
 * so expectations are taken as differences from a "before" count, and listeners added by a test
 * are removed at its end. The launch test points HOME at a temporary folder, unsets the XDG
 * variables, and restores HOME afterwards.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <map>

#include "app/native_api/device.h"
#include "app/native_api/hotkey.h"
#include "app/native_api/launch.h"
#include "app/native_api/link.h"
#include "app/native_api/tests/test_support.h"
#include "app/native_api/tray.h"
#include "app/native_api/window.h"
#include "platform/native_api/native_api.h"

namespace zorvik::testing {
namespace {

// A window host like the runner's, recording what the library asks of it.
struct RecordingHost {
  // One entry per host call: the op code and the double arguments in the order they were sent.
  std::vector<std::pair<int, std::vector<double>>> calls;
  // Flat values handed back for windowGetDisplays, cut to the caller's capacity.
  std::vector<double> displays;

  // Host callback: returns 0 on success, or nonzero with a message in error. Results are written
  // as doubles into out, with their number in count.
  static std::int32_t invoke(void* self, std::int32_t op, const double* args, std::int32_t n, double* out,
                             std::int32_t cap, std::int32_t* count, char* error, std::int32_t errorCap) {
    auto* h = static_cast<RecordingHost*>(self);
    h->calls.emplace_back(op, std::vector<double>(args, args + n));
    *count = 0;
    // Hide always fails here, so the test can check that the host's message reaches NativeError
    // unchanged.
    if (op == static_cast<int>(nativewire::Op::windowHide)) {
      std::snprintf(error, static_cast<std::size_t>(errorCap), "hidden windows stay hidden");
      return 1;
    }
    // Bounds come back as left, top, width, height; getBounds turns them into the edges 10, 20,
    // 310, 420.
    if (op == static_cast<int>(nativewire::Op::windowGetBounds)) {
      const double b[] = {10, 20, 300, 400};
      std::copy(b, b + 4, out);
      *count = 4;
    }
    if (op == static_cast<int>(nativewire::Op::windowGetDisplays)) {
      // At most cap values are copied, so a longer list is truncated instead of overflowing out.
      const auto k = std::min<std::size_t>(h->displays.size(), static_cast<std::size_t>(cap));
      std::copy(h->displays.begin(), h->displays.begin() + static_cast<long>(k), out);
      *count = static_cast<std::int32_t>(k);
    }
    return 0;
  }
};

class DesktopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Binding must come first, because the host is installed through a symbol of the bound
    // library.
    ensureBound();
    host_ = {&recorder_, &RecordingHost::invoke};
    librarySymbol<decltype(&nativeapi_set_window_host)>("nativeapi_set_window_host")(&host_);
  }
  // Clears the host so that no later call reaches this test's recorder after it has been
  // destroyed.
  void TearDown() override { librarySymbol<decltype(&nativeapi_set_window_host)>("nativeapi_set_window_host")(nullptr); }
  RecordingHost recorder_;
  NativeApiWindowHost host_{};
};

TEST_F(DesktopTest, WindowOperationsReachTheHost) {
  auto& window = DesktopWindow::instance();
  // An absent position travels as two NaNs, and the size follows as plain numbers.
  await(window.setBounds(std::nullopt, DesktopSize{800, 600}));
  // With no arguments the minimum size sent is 380 by 400.
  await(window.setMinimumSize());
  // The effect is sent as 1 for mica, then the color as a number, then NaN for unspecified
  // brightness.
  await(window.setEffect(WindowEffect::mica, ToolkitBrightness::unspecified, 0xff112233));
  ASSERT_EQ(recorder_.calls.size(), 3u);
  const auto& bounds = recorder_.calls[0].second;
  EXPECT_TRUE(std::isnan(bounds[0]) && std::isnan(bounds[1]));
  EXPECT_EQ(bounds[2], 800);
  EXPECT_EQ(recorder_.calls[1].second, (std::vector<double>{380, 400}));
  const auto& effect = recorder_.calls[2].second;
  EXPECT_EQ(effect[0], 1);
  EXPECT_EQ(effect[1], 0xff112233u);
  EXPECT_TRUE(std::isnan(effect[2]));

  EXPECT_EQ(await(window.getBounds()), (DesktopRect{10, 20, 310, 420}));
  try {
    await(windowHide());
    FAIL() << "no failure";
  } catch (const NativeError& e) {
    EXPECT_EQ(std::string(e.what()), "hidden windows stay hidden");
  }
  // Two records of ten values each, both ending in 0. With no record marked primary, the first one
  // (left 0) is returned.
  recorder_.displays = {0, 0, 100, 100, 0, 0, 100, 90, 1, 0, 100, 0, 200, 100, 100, 0, 200, 90, 2, 0};
  const auto primary = await(window.getPrimaryDisplay());
  ASSERT_TRUE(primary.has_value());
  EXPECT_EQ(primary->bounds.left, 0);  // none is primary: the first one
  recorder_.displays.clear();
  // An empty display list yields nullopt instead of a default display.
  EXPECT_EQ(await(window.getPrimaryDisplay()), std::nullopt);
}

// Appends "<name> <event>" to a shared log and can run a hook on close, which lets a test change
// the listener list during dispatch.
struct Recorder : WindowListener {
  std::vector<std::string>* log;
  std::string name;
  std::function<void()> onClose;
  Recorder(std::vector<std::string>* l, std::string n) : log(l), name(std::move(n)) {}
  void onWindowClose() override {
    log->push_back(name + " close");
    if (onClose) onClose();
  }
  void onWindowActivate() override { log->push_back(name + " activate"); }
};

TEST_F(DesktopTest, SignalsReachListenersInOrder) {
  auto& window = DesktopWindow::instance();
  std::vector<std::string> log;
  std::vector<std::string> lifecycle;
  window.setLifecycleChannel([&](const std::string& m) { lifecycle.push_back(m); });
  Recorder a(&log, "a"), b(&log, "b"), c(&log, "c");
  // Runs on each close a hears. It removes b before b is notified and adds c, which first hears
  // the following event.
  a.onClose = [&] {
    window.removeListener(&b);
    window.addListener(&c);
  };
  window.addListener(&a);
  window.addListener(&b);
  // Adding a twice is accepted, and a then hears every event twice.
  window.addListener(&a);
  await(window.ensureInitialized());
  await(windowSetPreventClose(true));
  auto signal = librarySymbol<decltype(&nativeapi_window_signal)>("nativeapi_window_signal");
  auto closeRequested = librarySymbol<decltype(&nativeapi_window_close_requested)>("nativeapi_window_close_requested");
  // With prevent-close on, the library reports that the application decides whether to close.
  EXPECT_TRUE(closeRequested());  // the application decides
  signal(12);
  signal(9);
  // Signals are delivered through the loop, so the test waits for all six log entries.
  loop().runUntil([&] { return log.size() >= 6; });
  // b was removed by the first close, c (added twice, once per close) hears only the next event.
  EXPECT_EQ(log, (std::vector<std::string>{"a close", "a close", "a activate", "a activate", "c activate",
                                           "c activate"}));
  // Only one lifecycle message arrives across both signals.
  EXPECT_EQ(lifecycle, std::vector<std::string>{"AppLifecycleState.resumed"});
  // Each listener is removed as often as it was added, because the singleton outlives the locals
  // it points to.
  window.removeListener(&a);
  window.removeListener(&a);
  window.removeListener(&c);
  window.removeListener(&c);
}

TEST_F(DesktopTest, TrayShowsOnlyWhatChanged) {
  // Test tray host setting: with 1 shows succeed, with 0 the show near the end leaves the tray
  // hidden, and -1 is set when the test finishes.
  librarySymbol<decltype(&nativeapi_test_set_tray_host)>("nativeapi_test_set_tray_host")(1);
  auto& tray = Tray::instance();
  int firstRan = 0, secondRan = 0, selected = 0;
  auto spec = [&](int* counter, bool checked) {
    TraySpec s;
    s.icon.path = "images/tray/status_1.ico";
    s.tooltip = "Zorvik";
    s.items = {TrayMenuAction{"Show", std::string("Ctrl+S"), true, [counter] { ++*counter; }}, TrayMenuSeparator{},
               TrayMenuCheckbox{"TUN", checked, std::nullopt, true, {}}};
    return s;
  };
  const auto encoded = TrayCodec::encode(spec(&firstRan, false));
  // Ids start at 1024 and follow item order, so the action is 1024, the separator 1025 and the
  // checkbox 1026.
  EXPECT_EQ(encoded.items.back().id, 1026u);
  // The signature covers icon, size, placement, tooltip and items but no callbacks, so specs that
  // differ only in callbacks match.
  EXPECT_EQ(encoded.signature,
            R"(["images/tray/status_1.ico",false,16,"leading","Zorvik",[[1024,"action","Show","Ctrl+S",true,false,[]],)"
            R"([1025,"separator","",null,true,false,[]],[1026,"checkbox","TUN",null,true,false,[]]]])");

  const auto menuCallsBefore = callCount(nativewire::Op::openTrayMenu);
  // openMenu calls the library only while the tray is visible.
  await(tray.openMenu());  // not visible: no call
  EXPECT_EQ(callCount(nativewire::Op::openTrayMenu), menuCallsBefore);

  auto events = tray.events();
  events.listen([&](const TrayEvent& e) { selected += std::holds_alternative<TrayMenuItemSelected>(e); });
  const auto shows = callCount(nativewire::Op::showTray);
  await(tray.show(spec(&firstRan, false)));
  // A matching signature skips the native call but still swaps in the new callbacks. That is why
  // firstRan stays 0 and secondRan becomes 1 below.
  await(tray.show(spec(&secondRan, false)));
  EXPECT_EQ(callCount(nativewire::Op::showTray) - shows, 1);
  auto inject = librarySymbol<decltype(&nativeapi_test_tray_signal)>("nativeapi_test_tray_signal");
  // Item-selection signals carrying the ids assigned above.
  inject(2, 1024);
  inject(2, 1026);  // a checkbox without a callback still counts as selected
  inject(2, 1025);  // a separator does nothing
  loop().runUntil([&] { return selected >= 2; });
  EXPECT_EQ(firstRan, 0);
  EXPECT_EQ(secondRan, 1);
  EXPECT_EQ(selected, 2);

  // Changing checked changes the signature, so the tray is shown again natively.
  await(tray.show(spec(&secondRan, true)));
  EXPECT_EQ(callCount(nativewire::Op::showTray) - shows, 2);
  await(tray.hide());
  const auto hides = callCount(nativewire::Op::hideTray);
  // Hiding an already hidden tray makes no native call.
  await(tray.hide());
  EXPECT_EQ(callCount(nativewire::Op::hideTray), hides);

  librarySymbol<decltype(&nativeapi_test_set_tray_host)>("nativeapi_test_set_tray_host")(0);
  // The show fails under this host setting, and the tray stays hidden.
  await(tray.show(spec(&secondRan, true)));
  EXPECT_FALSE(tray.visible());
  librarySymbol<decltype(&nativeapi_test_set_tray_host)>("nativeapi_test_set_tray_host")(-1);
}

TEST_F(DesktopTest, LaunchIntegrationUnderATemporaryHome) {
  // A home folder per process, so parallel test runs do not share autostart or handler files.
  const auto home = std::filesystem::temp_directory_path() / ("home-" + std::to_string(::getpid()));
  std::filesystem::create_directories(home);
  const std::string oldHome = std::getenv("HOME") ? std::getenv("HOME") : "";
  ::setenv("HOME", home.c_str(), 1);
  ::unsetenv("XDG_CONFIG_HOME");
  ::unsetenv("XDG_DATA_HOME");
  EXPECT_TRUE(await(setAutostart("Zorvik", "Zorvik", "/opt/zorvik/Zorvik", true)));
  EXPECT_TRUE(await(isAutostartEnabled("Zorvik", "/opt/zorvik/Zorvik")));
  EXPECT_TRUE(await(setAutostart("Zorvik", "Zorvik", "/opt/zorvik/Zorvik", false)));
  EXPECT_FALSE(await(isAutostartEnabled("Zorvik", "/opt/zorvik/Zorvik")));
  // A scheme containing a space is refused.
  EXPECT_FALSE(await(registerUrlScheme("no scheme", "/opt/zorvik/Zorvik")));
  EXPECT_TRUE(await(registerUrlScheme("corvane", "/opt/zorvik/Zorvik")));
  // With XDG_DATA_HOME unset, the handler lands under HOME/.local/share/applications.
  EXPECT_TRUE(std::filesystem::exists(home / ".local/share/applications/zorvik-corvane-handler.desktop"));
  ::setenv("ZORVIK_MACHINE_STORE", (home / "machine").c_str(), 1);
  // The machine store points at an empty folder, so the key is absent.
  EXPECT_EQ(readLocalMachineDword(R"(SYSTEM\CurrentControlSet\Services\CorvaneHelperService\Runtime)", "Port"),
            std::nullopt);
  ::unsetenv("ZORVIK_MACHINE_STORE");
  EXPECT_GT(await(osMajorVersion()), 0u);
  ::setenv("HOME", oldHome.c_str(), 1);
  std::filesystem::remove_all(home);
}

TEST_F(DesktopTest, LinksThatAreNotUrisAreDropped) {
  auto deliver = librarySymbol<decltype(&nativeapi_deliver_link)>("nativeapi_deliver_link");
  // Links that arrive before anyone listens are kept.
  deliver("clash://install-config?url=https%3A%2F%2Fexample.com%2Fa");
  // Text that does not parse as a URI is dropped. Only the other two reach the listener, in
  // arrival order.
  deliver("not a uri at all");
  deliver("corvane://open");
  std::vector<std::string> got;
  desktopLinks().listen([&](const QUrl& u) { got.push_back(u.toString().toStdString()); });
  // Buffered links are replayed to the first listener through the loop.
  loop().runUntil([&] { return got.size() >= 2; });
  EXPECT_EQ(got, (std::vector<std::string>{"clash://install-config?url=https%3A%2F%2Fexample.com%2Fa",
                                           "corvane://open"}));
}

TEST_F(DesktopTest, AStreamErrorArrivesOnceAndEndsTheStream) {
  ::setenv("WAYLAND_DISPLAY", "wayland-test", 1);
  std::vector<std::string> errors;
  int items = 0;
  bool done = false;
  hotKeyEvents().listen([&](const std::uint32_t&) { ++items; },
                        [&](std::exception_ptr e) {
                          try {
                            std::rethrow_exception(e);
                          } catch (const NativeError& x) {
                            errors.push_back(x.what());
                          }
                        },
                        [&] { done = true; });
  // The stream must end by itself after its error; otherwise this would wait until the loop gives
  // up.
  loop().runUntil([&] { return done; });
  ::unsetenv("WAYLAND_DISPLAY");
  EXPECT_TRUE(done);
  EXPECT_EQ(errors, std::vector<std::string>{"global hot keys are not available on Wayland"});
  EXPECT_EQ(items, 0);
  // None of these op codes reached the library, so the failure is decided before any native call.
  EXPECT_EQ(callCount(static_cast<nativewire::Op>(43)) + callCount(static_cast<nativewire::Op>(47)) +
                callCount(static_cast<nativewire::Op>(62)),
            0);
}

// A failed signal stream is opened again, so closes and menu choices still arrive.
TEST_F(DesktopTest, SignalStreamsRecoverFromAFailure) {
  auto& window = DesktopWindow::instance();
  std::vector<std::string> log;
  std::vector<std::string> uncaught;
  // Collects errors that the bindings report as uncaught, instead of letting the loop's default
  // handler see them.
  loop().setUncaughtErrorHandler([&](std::exception_ptr e) { uncaught.push_back(rt::Loop::describe(e)); });
  Recorder a(&log, "a");
  window.addListener(&a);
  await(window.ensureInitialized());
  auto fail = librarySymbol<decltype(&nativeapi_test_fail_signals)>("nativeapi_test_fail_signals");
  const auto before = callCount(nativewire::Op::windowSignals);
  // Fails the window signal stream; the bindings should open it again.
  fail(0, "window host went away");
  // The reopen shows up as exactly one more windowSignals call.
  loop().runUntil([&] { return callCount(nativewire::Op::windowSignals) > before; });
  EXPECT_EQ(callCount(nativewire::Op::windowSignals), before + 1);
  // A signal sent after the reopen still reaches the listener.
  librarySymbol<decltype(&nativeapi_window_signal)>("nativeapi_window_signal")(0);
  loop().runUntil([&] { return !log.empty(); });
  EXPECT_EQ(log, std::vector<std::string>{"a close"});
  window.removeListener(&a);

  int activated = 0;
  Tray::instance().events().listen([&](const TrayEvent& e) { activated += std::holds_alternative<TrayIconActivated>(e); });
  const auto trayBefore = callCount(nativewire::Op::traySignals);
  // Fails the tray signal stream in the same way; Tray resubscribes on its own.
  fail(1, "tray host went away");
  loop().runUntil([&] { return callCount(nativewire::Op::traySignals) > trayBefore; });
  librarySymbol<decltype(&nativeapi_test_tray_signal)>("nativeapi_test_tray_signal")(0, 0);
  loop().runUntil([&] { return activated > 0; });
  EXPECT_EQ(activated, 1);
  // Each of the two injected failures is reported once, not once per retry.
  ASSERT_EQ(uncaught.size(), 2u);  // each failure is logged once
  EXPECT_NE(uncaught[0].find("window host went away"), std::string::npos);
  // Restores the default handler for the tests that follow.
  loop().setUncaughtErrorHandler({});
}

}  // namespace
}  // namespace zorvik::testing
