/*
 * Provides global hot keys on X11 through one worker thread, started on first use, which owns the
 * Display connection and the grab map and makes every X call. set() and subscribe() queue a task
 * on that thread through runOnXThread and block until it has run; an eventfd wakes the thread's
 * poll when a task or a stop is queued. A matching KeyPress looks up its grab and sends the spec's
 * id to the current sink. stop() joins the thread, which ungrabs everything and closes the
 * display, so a later call starts afresh.
 */
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <thread>

#include "platform/native_api/hotkeys.h"
#include "platform/native_api/internal/dispatch.h"

namespace nativeapi {
namespace {

using nativewire::HotKeyModifier;

// Set from Xlib's error callback while grabAll runs; returning 0 keeps the process going, and a
// BadAccess or BadValue after XGrabKey marks the combination as unusable.
std::atomic<bool> grabFailed{false};
int onXError(Display*, XErrorEvent* e) {
  if (e->error_code == BadAccess || e->error_code == BadValue) grabFailed = true;
  return 0;
}

// Checked before touching X: a Wayland session (by XDG_SESSION_TYPE or a non-empty
// WAYLAND_DISPLAY) or an unset DISPLAY yields a message that every spec, or the subscribing sink,
// then fails with.
const char* unavailableReason() {
  const char* session = std::getenv("XDG_SESSION_TYPE");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if ((session != nullptr && std::string(session) == "wayland") || (wayland != nullptr && *wayland != '\0')) {
    return "global hot keys are not available on Wayland";
  }
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || *display == '\0') return "global hot keys need an X display, and there is none";
  return nullptr;
}

// Key of grabs_, ordered by keycode and then by modifier mask, so one key with different masks
// makes distinct grabs.
struct Grab {
  unsigned keycode;
  unsigned mask;
  bool operator<(const Grab& o) const { return keycode != o.keycode ? keycode < o.keycode : mask < o.mask; }
};

class HotKeyService {
 public:
  // Returns one failure per spec that could not be grabbed; specs not listed are active. When X is
  // unavailable or the display cannot be opened, every spec fails with the same message and no
  // grab is touched.
  std::vector<HotKeyFailure> set(const std::vector<HotKeySpec>& specs) {
    std::vector<HotKeyFailure> failures;
    if (const char* reason = unavailableReason(); reason != nullptr) {
      if (specs.empty()) return failures;
      for (const auto& s : specs) failures.push_back({s.id, reason});
      return failures;
    }
    std::string openError;
    auto result = runOnXThread([&] { return grabAll(specs); }, openError);
    if (!openError.empty()) {
      for (const auto& s : specs) failures.push_back({s.id, openError});
      return failures;
    }
    return result;
  }

  void subscribe(SinkPtr sink) {
    if (const char* reason = unavailableReason(); reason != nullptr) {
      sink->fail(reason);
      return;
    }
    std::string openError;
    // An empty task only makes sure the display is open and the thread is running, so an open
    // failure reaches the sink instead of leaving it silent.
    runOnXThread([] { return std::vector<HotKeyFailure>{}; }, openError);
    if (!openError.empty()) {
      sink->fail(openError);
      return;
    }
    // Only one sink receives presses; the one it replaces is closed outside the lock.
    SinkPtr old;
    {
      std::lock_guard lock(mutex_);
      old = std::exchange(sink_, std::move(sink));
    }
    if (old) old->close();
  }

  // The thread is moved out under the lock but joined outside it, because loop() and onPress()
  // take mutex_ and would deadlock. stopping_ is reset afterwards so that a later set() or
  // subscribe() can start a new thread that does not stop at once.
  void stop() {
    std::thread t;
    {
      std::lock_guard lock(mutex_);
      if (!thread_.joinable()) return;
      stopping_ = true;
      wakeUp();
      t = std::move(thread_);
    }
    t.join();
    std::lock_guard lock(mutex_);
    ::close(wake_);
    wake_ = -1;
    stopping_ = false;
    if (sink_) sink_->close();
    sink_.reset();
  }

  ~HotKeyService() { stop(); }

 private:
  using Task = std::function<void()>;

  // work and done are captured by reference in the queued task; that holds because future.get()
  // blocks here until the X thread has run it, and loop() runs the tasks it takes before checking
  // for a stop.
  std::vector<HotKeyFailure> runOnXThread(std::function<std::vector<HotKeyFailure>()> work, std::string& openError) {
    std::promise<std::vector<HotKeyFailure>> done;
    auto future = done.get_future();
    {
      std::lock_guard lock(mutex_);
      if (!thread_.joinable()) {
        // On open failure no thread starts and openError is set; callers ignore the empty result.
        if (!openDisplay(openError)) return {};
        thread_ = std::thread([this] { loop(); });
      }
      tasks_.push_back([&] { done.set_value(work()); });
      wakeUp();
    }
    return future.get();
  }

  bool openDisplay(std::string& error) {
    display_ = XOpenDisplay(nullptr);
    if (display_ == nullptr) {
      error = std::string("cannot open the X display ") + (std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "");
      return false;
    }
    XSetErrorHandler(onXError);
    // Without this, held keys would arrive as release and press pairs.
    XkbSetDetectableAutoRepeat(display_, True, nullptr);
    wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    return true;
  }

  void wakeUp() {
    const std::uint64_t one = 1;
    [[maybe_unused]] auto w = ::write(wake_, &one, sizeof(one));
  }

  // Each pass runs the queued tasks outside the lock, stops if asked, handles pending X events,
  // then sleeps in poll on the X socket and the eventfd.
  void loop() {
    const int xfd = ConnectionNumber(display_);
    for (;;) {
      std::deque<Task> tasks;
      bool stopping;
      {
        std::lock_guard lock(mutex_);
        tasks.swap(tasks_);
        stopping = stopping_;
      }
      for (auto& t : tasks) t();
      if (stopping) break;
      // Xlib may already hold events read from the socket, which poll would not report, so the
      // queue is drained before waiting.
      while (XPending(display_) > 0) {
        XEvent e;
        XNextEvent(display_, &e);
        if (e.type == KeyPress) onPress(e.xkey);
      }
      pollfd fds[2] = {{xfd, POLLIN, 0}, {wake_, POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0 && errno != EINTR) break;
      if (fds[1].revents != 0) {
        std::uint64_t n;
        // Reading resets the eventfd counter so poll can sleep again; several wakeUp() calls fold
        // into one read.
        [[maybe_unused]] auto r = ::read(wake_, &n, sizeof(n));
      }
    }
    // Grabs are released on the X thread before the display closes.
    ungrabAll();
    XCloseDisplay(display_);
    display_ = nullptr;
  }

  static constexpr unsigned kRelevant = ShiftMask | LockMask | ControlMask | Mod1Mask | Mod4Mask;

  void onPress(const XKeyEvent& key) {
    // Mod2 is left out of kRelevant, so NumLock never affects a match. If the exact mask misses,
    // the lookup retries without Lock: Control+A pressed with Caps Lock on has state Control|Lock,
    // misses, then finds the grab stored as Control. grabs_ is read without the mutex because only
    // this thread changes it.
    const unsigned state = key.state & kRelevant;
    auto it = grabs_.find({key.keycode, state});
    if (it == grabs_.end()) it = grabs_.find({key.keycode, state & ~static_cast<unsigned>(LockMask)});
    if (it == grabs_.end()) return;
    std::lock_guard lock(mutex_);
    if (sink_) sink_->item(Writer().u32(it->second));
  }

  // Lock and NumLock states must not stop a combination from firing.
  static std::vector<unsigned> variants(unsigned mask) {
    // Example: Control gives Control, Control|Mod2, Control|Lock and Control|Lock|Mod2; a mask
    // that already contains Lock gives only the first two.
    std::vector<unsigned> out{mask, mask | Mod2Mask};
    if ((mask & LockMask) == 0) {
      out.push_back(mask | LockMask);
      out.push_back(mask | LockMask | Mod2Mask);
    }
    return out;
  }

  void ungrab(const Grab& g) {
    const Window root = DefaultRootWindow(display_);
    for (unsigned m : variants(g.mask)) XUngrabKey(display_, static_cast<int>(g.keycode), m, root);
  }

  void ungrabAll() {
    for (const auto& [g, _] : grabs_) ungrab(g);
    grabs_.clear();
    XSync(display_, False);
  }

  std::vector<HotKeyFailure> grabAll(const std::vector<HotKeySpec>& specs) {
    // A call replaces the whole set, so a spec left out of specs stops firing.
    ungrabAll();
    std::vector<HotKeyFailure> failures;
    const Window root = DefaultRootWindow(display_);
    for (const auto& spec : specs) {
      const auto sym = keysymForUsage(spec.key);
      // Code 0 covers both a usage with no keysym and a keysym the current keyboard map cannot
      // produce.
      const auto code = sym == 0 ? 0 : XKeysymToKeycode(display_, sym);
      if (code == 0) {
        failures.push_back({spec.id, "the key has no place on this keyboard"});
        continue;
      }
      unsigned mask = 0;
      std::string bad;
      for (auto m : spec.modifiers) {
        switch (m) {
          case HotKeyModifier::alt: mask |= Mod1Mask; break;
          case HotKeyModifier::capsLock: mask |= LockMask; break;
          case HotKeyModifier::control: mask |= ControlMask; break;
          case HotKeyModifier::meta: mask |= Mod4Mask; break;
          case HotKeyModifier::shift: mask |= ShiftMask; break;
          case HotKeyModifier::fn: bad = "the fn modifier cannot be part of a global hot key here"; break;
        }
      }
      if (!bad.empty()) {
        failures.push_back({spec.id, bad});
        continue;
      }
      const Grab g{static_cast<unsigned>(code), mask};
      // A later spec with the same key and mask fails; the earlier one keeps the grab.
      if (grabs_.count(g) != 0) {
        failures.push_back({spec.id, "the combination is already registered"});
        continue;
      }
      // The flag is cleared per spec and XSync waits for the server's replies, so the error
      // handler has seen any error from these grabs before the check; on failure every variant is
      // ungrabbed, undoing those that succeeded.
      grabFailed = false;
      for (unsigned m : variants(mask)) {
        XGrabKey(display_, code, m, root, False, GrabModeAsync, GrabModeAsync);
      }
      XSync(display_, False);
      if (grabFailed) {
        ungrab(g);
        XSync(display_, False);
        failures.push_back({spec.id, "the combination is taken by another program"});
        continue;
      }
      grabs_[g] = spec.id;
    }
    return failures;
  }

  std::mutex mutex_;
  std::deque<Task> tasks_;
  std::thread thread_;
  bool stopping_ = false;
  int wake_ = -1;
  SinkPtr sink_;
  Display* display_ = nullptr;
  std::map<Grab, std::uint32_t> grabs_;  // only touched on the X thread
};

HotKeyService& service() {
  static HotKeyService s;
  return s;
}

}  // namespace

unsigned long keysymForUsage(std::uint32_t key) {
  // The upper 16 bits must be 7 and the lower 16 pick the key, with 0 for anything unmapped. Runs
  // are contiguous: 0x00070004 gives XK_a and 0x0007001d gives XK_z; 0x1e to 0x26 give 1 to 9,
  // while 0x27 is handled in the switch because XK_0 comes before XK_1. The keypad works the same
  // way, with 0x62 for KP_0.
  if ((key >> 16) != 7) return 0;
  const std::uint32_t u = key & 0xffff;
  if (u >= 0x04 && u <= 0x1d) return XK_a + (u - 0x04);
  if (u >= 0x1e && u <= 0x26) return XK_1 + (u - 0x1e);
  if (u >= 0x3a && u <= 0x45) return XK_F1 + (u - 0x3a);
  if (u >= 0x68 && u <= 0x73) return XK_F13 + (u - 0x68);
  if (u >= 0x59 && u <= 0x61) return XK_KP_1 + (u - 0x59);
  switch (u) {
    case 0x27: return XK_0;
    case 0x28: return XK_Return;
    case 0x29: return XK_Escape;
    case 0x2a: return XK_BackSpace;
    case 0x2b: return XK_Tab;
    case 0x2c: return XK_space;
    case 0x2d: return XK_minus;
    case 0x2e: return XK_equal;
    case 0x2f: return XK_bracketleft;
    case 0x30: return XK_bracketright;
    case 0x31: return XK_backslash;
    case 0x33: return XK_semicolon;
    case 0x34: return XK_apostrophe;
    case 0x35: return XK_grave;
    case 0x36: return XK_comma;
    case 0x37: return XK_period;
    case 0x38: return XK_slash;
    case 0x39: return XK_Caps_Lock;
    case 0x46: return XK_Print;
    case 0x47: return XK_Scroll_Lock;
    case 0x48: return XK_Pause;
    case 0x49: return XK_Insert;
    case 0x4a: return XK_Home;
    case 0x4b: return XK_Prior;
    case 0x4c: return XK_Delete;
    case 0x4d: return XK_End;
    case 0x4e: return XK_Next;
    case 0x4f: return XK_Right;
    case 0x50: return XK_Left;
    case 0x51: return XK_Down;
    case 0x52: return XK_Up;
    case 0x53: return XK_Num_Lock;
    case 0x54: return XK_KP_Divide;
    case 0x55: return XK_KP_Multiply;
    case 0x56: return XK_KP_Subtract;
    case 0x57: return XK_KP_Add;
    case 0x58: return XK_KP_Enter;
    case 0x62: return XK_KP_0;
    case 0x63: return XK_KP_Decimal;
    case 0x65: return XK_Menu;
    default: return 0;
  }
}

std::vector<HotKeyFailure> setHotKeys(const std::vector<HotKeySpec>& specs) { return service().set(specs); }
void stopHotKeys() { service().stop(); }
void subscribeHotKeys(SinkPtr sink) { service().subscribe(std::move(sink)); }

void registerHotKeyOperations(OpTable& t) {
  using nativewire::Op;
  // Request: spec count, then per spec its id, key, modifier count and modifiers. Reply: failure
  // count, then id and message pairs.
  t.sync(Op::setHotKeys, [](Reader& r) {
    std::vector<HotKeySpec> specs;
    for (auto n = r.count(); n > 0; --n) {
      HotKeySpec s;
      s.id = r.u32();
      s.key = r.u32();
      for (auto m = r.count(); m > 0; --m) {
        s.modifiers.push_back(r.enumeration<HotKeyModifier>(nativewire::kHotKeyModifierCount));
      }
      specs.push_back(std::move(s));
    }
    const auto failures = setHotKeys(specs);
    Writer w;
    w.count(failures.size());
    for (const auto& f : failures) w.u32(f.id).text(f.message);
    return w.take();
  });
  // The sink is read at once, but subscribing, which may open the display, runs in the returned
  // deferred step.
  t.async(Op::hotKeyEvents, [](Reader& r) {
    auto sink = readSink(r);
    return [sink] {
      service().subscribe(sink);
      return successReply();
    };
  });
}

}  // namespace nativeapi
