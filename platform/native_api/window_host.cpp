// The main window's operations, served by the host adapter the runner
// registers: the library drives the runner's window and owns none itself.
// Host calls are made from a library worker; the host marshals them onto its
// window's thread.
#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/native_api/internal/dispatch.h"
#include "platform/native_api/native_api.h"

namespace nativeapi {
namespace {

using nativewire::Op;

// State shared by the operation handlers and the C entry points below; the mutex guards every
// field.
struct WindowState {
  std::mutex mutex;
  std::optional<NativeApiWindowHost> host;
  SinkPtr signals;
  bool preventClose = false;
};
WindowState& state() {
  static WindowState s;
  return s;
}

// NaN tells the host that an optional argument was omitted.
constexpr double kAbsent = std::numeric_limits<double>::quiet_NaN();

// Copies the host under the lock and calls it after releasing the lock, so the host call never
// runs while the mutex that the C entry points also take is held.
std::vector<double> invoke(Op op, const std::vector<double>& args, int resultCapacity) {
  std::optional<NativeApiWindowHost> host;
  {
    std::lock_guard lock(state().mutex);
    host = state().host;
  }
  if (!host || host->invoke == nullptr) throw OpFailure("no window host is registered");
  // At least one element, so data() is a valid pointer even when no result is expected.
  std::vector<double> results(static_cast<std::size_t>(std::max(resultCapacity, 1)));
  std::int32_t count = 0;
  char error[512] = {};
  const auto rc = host->invoke(host->context, static_cast<std::int32_t>(op), args.data(),
                               static_cast<std::int32_t>(args.size()), results.data(), resultCapacity,
                               &count, error, sizeof(error) - 1);
  if (rc != 0) throw OpFailure(error[0] != 0 ? error : "window operation failed");
  // Trusts the host's count only within the buffer's range: a count of 7 with capacity 4 keeps 4,
  // and a negative count keeps none.
  results.resize(static_cast<std::size_t>(std::clamp(count, 0, resultCapacity)));
  return results;
}

double optionalF64(Reader& r) { return r.present() ? r.f64() : kAbsent; }

void command(OpTable& t, Op op) {
  // Each handler reads its arguments at once and returns a closure that does the host call later.
  t.async(op, [op](Reader&) { return [op] { invoke(op, {}, 0); return successReply(); }; });
}
void flag(OpTable& t, Op op) {
  t.async(op, [op](Reader& r) {
    const double v = r.boolean() ? 1 : 0;
    return [op, v] {
      invoke(op, {v}, 0);
      // The flag is recorded only after the host accepted it, because invoke throws on failure.
      if (op == Op::windowSetPreventClose) {
        std::lock_guard lock(state().mutex);
        state().preventClose = v != 0;
      }
      return successReply();
    };
  });
}
void query(OpTable& t, Op op) {
  t.async(op, [op](Reader&) {
    return [op] {
      const auto out = invoke(op, {}, 1);
      // An empty answer is an error here, while windowIsEffectSupported below treats it as "not
      // supported".
      if (out.empty()) throw OpFailure("window host gave no answer");
      return Writer().boolean(out[0] != 0).take();
    };
  });
}

// Writes the four doubles that start at index at; the caller must make sure four values exist
// there.
Writer& bounds(Writer& w, const std::vector<double>& v, std::size_t at) {
  return w.f64(v[at]).f64(v[at + 1]).f64(v[at + 2]).f64(v[at + 3]);
}

}  // namespace

void registerWindowOperations(OpTable& t) {
  for (Op op : {Op::windowClose, Op::windowEnsureInitialized, Op::windowFocus, Op::windowHide,
                Op::windowMaximize, Op::windowMinimize, Op::windowShow, Op::windowStartDragging,
                Op::windowUnmaximize}) {
    command(t, op);
  }
  for (Op op : {Op::windowSetAlwaysOnTop, Op::windowSetFullScreen, Op::windowSetPreventClose,
                Op::windowSetRoundedCorners, Op::windowSetSkipTaskbar}) {
    flag(t, op);
  }
  for (Op op : {Op::windowIsAlwaysOnTop, Op::windowIsFullScreen, Op::windowIsMaximized,
                Op::windowIsMinimized, Op::windowIsVisible}) {
    query(t, op);
  }
  t.async(Op::windowIsEffectSupported, [](Reader& r) {
    // 3 is the count of WindowEffect values, 2 below that of WindowBrightness and of
    // TitleBarStyle.
    const double effect = static_cast<double>(static_cast<int>(r.enumeration<nativewire::WindowEffect>(3)));
    return [effect] {
      const auto out = invoke(Op::windowIsEffectSupported, {effect}, 1);
      return Writer().boolean(!out.empty() && out[0] != 0).take();
    };
  });
  t.async(Op::windowGetBounds, [](Reader&) {
    return [] {
      const auto v = invoke(Op::windowGetBounds, {}, 4);
      if (v.size() < 4) throw OpFailure("window host gave no bounds");
      Writer w;
      bounds(w, v, 0);
      return w.take();
    };
  });
  t.async(Op::windowGetCursorPosition, [](Reader&) {
    return [] {
      const auto v = invoke(Op::windowGetCursorPosition, {}, 2);
      if (v.size() < 2) throw OpFailure("window host gave no cursor position");
      return Writer().f64(v[0]).f64(v[1]).take();
    };
  });
  t.async(Op::windowGetDisplays, [](Reader&) {
    return [] {
      // Room for up to 16 displays of 10 doubles each: two sets of bounds, one more value and a
      // flag. Twenty-five values give n = 2, and the last five are dropped.
      const auto v = invoke(Op::windowGetDisplays, {}, 10 * 16);
      const std::size_t n = v.size() / 10;
      Writer w;
      w.count(n);
      for (std::size_t i = 0; i < n; ++i) {
        bounds(w, v, i * 10);
        bounds(w, v, i * 10 + 4);
        w.f64(v[i * 10 + 8]).boolean(v[i * 10 + 9] != 0);
      }
      return w.take();
    };
  });
  t.async(Op::windowSetBounds, [](Reader& r) {
    std::vector<double> args;
    // Each of the four values may be absent, in which case NaN is passed.
    for (int i = 0; i < 4; ++i) args.push_back(optionalF64(r));
    return [args] { invoke(Op::windowSetBounds, args, 0); return successReply(); };
  });
  t.async(Op::windowSetEffect, [](Reader& r) {
    std::vector<double> args;
    args.push_back(static_cast<int>(r.enumeration<nativewire::WindowEffect>(3)));
    args.push_back(r.present() ? static_cast<double>(r.u32()) : kAbsent);
    args.push_back(r.present() ? static_cast<double>(static_cast<int>(r.enumeration<nativewire::WindowBrightness>(2)))
                               : kAbsent);
    return [args] { invoke(Op::windowSetEffect, args, 0); return successReply(); };
  });
  t.async(Op::windowSetMinimumSize, [](Reader& r) {
    const double w = r.f64();
    const double h = r.f64();
    return [w, h] { invoke(Op::windowSetMinimumSize, {w, h}, 0); return successReply(); };
  });
  t.async(Op::windowSetTitleBarStyle, [](Reader& r) {
    const double style = static_cast<int>(r.enumeration<nativewire::TitleBarStyle>(2));
    return [style] { invoke(Op::windowSetTitleBarStyle, {style}, 0); return successReply(); };
  });
  t.async(Op::windowSignals, [](Reader& r) {
    auto sink = readSink(r);
    SinkPtr old;
    {
      std::lock_guard lock(state().mutex);
      // The sink is swapped while the arguments are read, not in the deferred closure, and the old
      // one is closed outside the lock.
      old = std::exchange(state().signals, sink);
    }
    if (old) old->close();
    return [] { return successReply(); };
  });
}

}  // namespace nativeapi

using namespace nativeapi;

extern "C" {

void nativeapi_set_window_host(const NativeApiWindowHost* host) {
  std::lock_guard lock(state().mutex);
  // The struct is copied, so the caller's struct need not outlive the call; null unregisters the
  // host.
  if (host != nullptr) state().host = *host;
  else state().host.reset();
}

void nativeapi_window_signal(int32_t signal) {
  // Only indexes of WindowSignal, 0 through 12, are forwarded.
  if (signal < 0 || signal >= nativewire::kWindowSignalCount) return;
  SinkPtr sink;
  {
    std::lock_guard lock(state().mutex);
    sink = state().signals;
  }
  if (sink) sink->item(Writer().enumeration(signal));
}

// Returns true only when prevent-close is on and the close signal reached the stream; the client
// then decides whether to close.
bool nativeapi_window_close_requested(void) {
  SinkPtr sink;
  {
    std::lock_guard lock(state().mutex);
    if (!state().preventClose) return false;
    sink = state().signals;
  }
  const auto close = Writer().enumeration(static_cast<std::int32_t>(nativewire::WindowSignal::close));
  if (sink && sink->item(close)) return true;
  // Nobody can decide about the close any more: never trap the user in a
  // window that cannot be closed.
  logWarning("window signal stream is gone; letting the close through");
  return false;
}

}  // extern "C"

namespace nativeapi {
void failTraySignals(const std::string& message);
}  // namespace nativeapi

// which == 1 fails the tray signal stream; any other value fails the window signal stream, if one
// is open.
extern "C" void nativeapi_test_fail_signals(int32_t which, const char* message) {
  using namespace nativeapi;
  const std::string text = message != nullptr ? message : "signal stream failed";
  if (which == 1) {
    failTraySignals(text);
    return;
  }
  SinkPtr sink;
  {
    std::lock_guard lock(state().mutex);
    sink = state().signals;
  }
  if (sink) sink->fail(text);
}
