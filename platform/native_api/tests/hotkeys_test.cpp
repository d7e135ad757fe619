/*
 * Drives global hot keys against a private Xvfb X server: combinations are registered, real key
 * events are faked through XTest, and the resulting messages are read from the subscribed port.
 * Registration returns the failed entries, subscription routes presses to a Sink, replacing the
 * set disables the old combinations, and stopHotKeys ends the stream. A second test shows that a
 * Wayland session refuses every key.
 */
#include "platform/native_api/hotkeys.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/native_api/internal/dispatch.h"
#include "platform/native_api/native_api.h"
#include "platform/native_api/tests/port_collector.h"
#include "platform/native_api/tests/xvfb.h"

namespace nativeapi {
namespace {

using nativewire::HotKeyModifier;

// Presses the keys in order and releases them in reverse, as a person holds modifiers around the
// final key; XSync flushes the fake events to the server before returning.
void press(Display* d, std::initializer_list<KeySym> keys) {
  for (auto k : keys) XTestFakeKeyEvent(d, XKeysymToKeycode(d, k), True, CurrentTime);
  for (auto it = std::rbegin(keys); it != std::rend(keys); ++it) {
    XTestFakeKeyEvent(d, XKeysymToKeycode(d, *it), False, CurrentTime);
  }
  XSync(d, False);
}

// Needs an X server, so the test is skipped where Xvfb cannot be started.
TEST(HotKeysTest, RegisteredCombinationArrivesWithItsId) {
  auto xvfb = testing::Xvfb::start();
  if (!xvfb) GTEST_SKIP() << "Xvfb is not available";
  ::setenv("DISPLAY", xvfb->display().c_str(), 1);
  ::unsetenv("WAYLAND_DISPLAY");
  ::setenv("XDG_SESSION_TYPE", "x11", 1);
  testing::PortCollector collector;
  nativeapi_init_messaging(&testing::PortCollector::post, &collector);

  // Ids 5 and 6 fail, in that order, while id 3 registers.
  const auto failures = setHotKeys({{3, 0x70004, {HotKeyModifier::control, HotKeyModifier::alt}},
                                    {5, 0x70005, {HotKeyModifier::fn}},
                                    {6, 0x7ffff, {HotKeyModifier::shift}}});
  ASSERT_EQ(failures.size(), 2u);
  EXPECT_EQ(failures[0].id, 5u);
  EXPECT_EQ(failures[1].id, 6u);
  // From here on, hot key events are posted to port 11.
  subscribeHotKeys(std::make_shared<Sink>(11));

  Display* d = XOpenDisplay(xvfb->display().c_str());
  ASSERT_NE(d, nullptr);
  press(d, {XK_Control_L, XK_Alt_L, XK_a});
  // Ctrl+Alt+A fires id 3: status 0 followed by the id in four bytes.
  EXPECT_EQ(collector.next(11), std::string("\x00\x03\x00\x00\x00", 5));

  // After replacing the set the old combination is silent.
  EXPECT_TRUE(setHotKeys({{4, 0x70005, {HotKeyModifier::shift}}}).empty());
  // The replaced combination is pressed first; the next message must still be id 4, proving this
  // press posted nothing.
  press(d, {XK_Control_L, XK_Alt_L, XK_a});
  press(d, {XK_Shift_L, XK_b});
  // Shift+B fires the replacement id 4.
  EXPECT_EQ(collector.next(11), std::string("\x00\x04\x00\x00\x00", 5));
  EXPECT_TRUE(setHotKeys({}).empty());
  XCloseDisplay(d);
  stopHotKeys();
  // Stopping ends the stream with the single byte 2.
  EXPECT_EQ(collector.next(11), std::string(1, '\x02'));
  nativeapi_init_messaging(nullptr, nullptr);
}

// Only WAYLAND_DISPLAY is set, and no X server is started; that alone makes every entry fail with
// the Wayland message.
TEST(HotKeysTest, WaylandRefusesEachKey) {
  ::setenv("WAYLAND_DISPLAY", "wayland-0", 1);
  const auto failures = setHotKeys({{1, 0x70004, {HotKeyModifier::control}}});
  ::unsetenv("WAYLAND_DISPLAY");
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0].message, "global hot keys are not available on Wayland");
}

}  // namespace
}  // namespace nativeapi
