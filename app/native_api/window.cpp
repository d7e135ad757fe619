/*
 * Implements DesktopWindow over the native library and exposes thin forwarding wrappers for each
 * native window call. ensureInitialized opens the signal subscription once, before the native
 * initialisation. Each incoming signal then becomes either a lifecycle text sent through the
 * channel the toolkit registered, or a dispatch to the registered listeners. The listener list and
 * the channel live in the DesktopWindow base and are shared by every caller of instance().
 */
#include "app/native_api/window.h"

#include <algorithm>

#include "app/native_api/native_api.h"

namespace zorvik {
namespace {

NativeLibApi& api() { return NativeLib::instance().api(); }

// A stream that keeps failing at once is not reopened forever.
constexpr int kMaxSignalReopens = 3;

class NativeDesktopWindow final : public DesktopWindow {
 public:
  // The flag stops repeated calls from opening extra subscriptions; the native initialisation
  // itself still runs on every call.
  rt::Future<void> ensureInitialized() override {
    if (!subscribed_) {
      subscribed_ = true;
      subscribe();
    }
    return windowEnsureInitialized();
  }
  rt::Future<DesktopRect> getBounds() override {
    co_return toRect(co_await windowGetBounds());
  }
  rt::Future<DesktopPoint> getCursorPosition() override {
    const auto p = co_await windowGetCursorPosition();
    co_return DesktopPoint{p.x, p.y};
  }
  rt::Future<std::vector<DesktopDisplay>> getDisplays() override {
    std::vector<DesktopDisplay> out;
    for (const auto& d : co_await windowGetDisplays()) {
      out.push_back({toRect(d.bounds), toRect(d.workArea), d.scaleFactor, d.isPrimary});
    }
    co_return out;
  }
  // A missing position leaves both x and y unset, and a missing size leaves both width and height
  // unset, so either half can change alone.
  rt::Future<void> setBounds(std::optional<DesktopPoint> position, std::optional<DesktopSize> size) override {
    return windowSetBounds(position ? std::optional(position->x) : std::nullopt,
                           position ? std::optional(position->y) : std::nullopt,
                           size ? std::optional(size->width) : std::nullopt,
                           size ? std::optional(size->height) : std::nullopt);
  }
  // The minimum is fixed at 380 by 400 in the window's coordinate space.
  rt::Future<void> setMinimumSize() override { return windowSetMinimumSize(380.0, 400.0); }
  rt::Future<void> setEffect(WindowEffect effect, ToolkitBrightness brightness, std::uint32_t colour) override {
    // unspecified maps to no brightness at all; only light and dark are passed through.
    std::optional<WindowBrightness> b;
    if (brightness == ToolkitBrightness::light) b = WindowBrightness::light;
    if (brightness == ToolkitBrightness::dark) b = WindowBrightness::dark;
    return windowSetEffect(effect, colour, b);
  }
  rt::Future<void> startDragging() override { return windowStartDragging(); }
  rt::Future<void> minimize() override { return windowMinimize(); }

 private:
  // Each reopen replaces subscription_ with the new subscription.
  void subscribe() {
    subscription_ = windowSignals().listen(
        [this](const WindowSignal& s) {
          // A delivered signal resets the count, so the limit only applies to failures in a row.
          failures_ = 0;
          onSignal(s);
        },
        [this](std::exception_ptr e) {
          // While the stream is down the library lets closes through; get it back.
          rt::Loop::current().reportUncaught(e);
          // With no signal in between, the first three failures reopen and the fourth leaves the
          // window without a subscription.
          if (++failures_ <= kMaxSignalReopens) subscribe();
        });
  }

  void onSignal(WindowSignal s) {
    switch (s) {
      case WindowSignal::lifecycleHidden: return sendLifecycle("hidden");
      case WindowSignal::lifecycleInactive: return sendLifecycle("inactive");
      case WindowSignal::lifecycleResumed: return sendLifecycle("resumed");
      // Every other signal is cast through int, so it relies on WindowSignal and WindowEvent
      // sharing numeric values for these members.
      default: dispatch(static_cast<WindowEvent>(static_cast<int>(s)));
    }
  }

  bool subscribed_ = false;
  int failures_ = 0;
  rt::StreamSubscription subscription_;
};

}  // namespace

// Converts position and size to edges: x 10, y 20, width 300, height 200 gives left 10, top 20,
// right 310, bottom 220.
DesktopRect toRect(const WindowBounds& b) { return {b.x, b.y, b.x + b.width, b.y + b.height}; }

DesktopWindow& DesktopWindow::instance() {
  static NativeDesktopWindow* w = new NativeDesktopWindow();  // lives to the end of the process
  return *w;
}

void DesktopWindow::addListener(WindowListener* listener) { listeners_.push_back(listener); }

void DesktopWindow::removeListener(WindowListener* listener) {
  auto it = std::find(listeners_.begin(), listeners_.end(), listener);
  // Only the first matching registration is removed, so a listener added twice still gets events
  // after one removal.
  if (it != listeners_.end()) listeners_.erase(it);
}

void DesktopWindow::dispatch(WindowEvent event) {
  // Listeners call add or remove from inside their callbacks, so iteration runs over a copy.
  const auto copy = listeners_;
  for (auto* l : copy) {
    // A listener removed earlier in this same dispatch is skipped. Listeners added during the
    // dispatch are not in the copy and miss this event.
    if (std::find(listeners_.begin(), listeners_.end(), l) == listeners_.end()) continue;
    // onWindowEvent runs before the specific handler for every event.
    l->onWindowEvent();
    switch (event) {
      case WindowEvent::close: l->onWindowClose(); break;
      case WindowEvent::maximize: l->onWindowMaximize(); break;
      case WindowEvent::unmaximize: l->onWindowUnmaximize(); break;
      case WindowEvent::minimize: l->onWindowMinimize(); break;
      case WindowEvent::restore: l->onWindowRestore(); break;
      case WindowEvent::geometryChanged: l->onWindowGeometryChanged(); break;
      case WindowEvent::enterFullScreen: l->onWindowEnterFullScreen(); break;
      case WindowEvent::leaveFullScreen: l->onWindowLeaveFullScreen(); break;
      case WindowEvent::shouldTerminate: l->onWindowShouldTerminate(); break;
      case WindowEvent::activate: l->onWindowActivate(); break;
    }
  }
}

// Empty display list gives nothing; otherwise the first display marked primary, or the first
// display when none is marked.
rt::Future<std::optional<DesktopDisplay>> DesktopWindow::getPrimaryDisplay() {
  const auto displays = co_await getDisplays();
  if (displays.empty()) co_return std::nullopt;
  for (const auto& d : displays) {
    if (d.isPrimary) co_return d;
  }
  co_return displays.front();
}

void DesktopWindow::sendLifecycle(const std::string& state) {
  // A lifecycle signal arriving before setLifecycleChannel throws from inside the signal callback.
  if (!lifecycle_) throw NativeStateError("the UI toolkit's binding does not exist yet");
  lifecycle_("AppLifecycleState." + state);
}

// Each wrapper forwards to the same call on the native library's API table.
rt::Future<void> windowClose() { return api().windowClose(); }
rt::Future<void> windowEnsureInitialized() { return api().windowEnsureInitialized(); }
rt::Future<void> windowFocus() { return api().windowFocus(); }
rt::Future<WindowBounds> windowGetBounds() { return api().windowGetBounds(); }
rt::Future<WindowPoint> windowGetCursorPosition() { return api().windowGetCursorPosition(); }
rt::Future<std::vector<WindowDisplay>> windowGetDisplays() { return api().windowGetDisplays(); }
rt::Future<void> windowHide() { return api().windowHide(); }
rt::Future<bool> windowIsAlwaysOnTop() { return api().windowIsAlwaysOnTop(); }
rt::Future<bool> windowIsEffectSupported(WindowEffect effect) { return api().windowIsEffectSupported(effect); }
rt::Future<bool> windowIsFullScreen() { return api().windowIsFullScreen(); }
rt::Future<bool> windowIsMaximized() { return api().windowIsMaximized(); }
rt::Future<bool> windowIsMinimized() { return api().windowIsMinimized(); }
rt::Future<bool> windowIsVisible() { return api().windowIsVisible(); }
rt::Future<void> windowMaximize() { return api().windowMaximize(); }
rt::Future<void> windowMinimize() { return api().windowMinimize(); }
rt::Future<void> windowSetAlwaysOnTop(bool v) { return api().windowSetAlwaysOnTop(v); }
rt::Future<void> windowSetBounds(std::optional<double> x, std::optional<double> y, std::optional<double> width,
                                 std::optional<double> height) {
  return api().windowSetBounds(x, y, width, height);
}
rt::Future<void> windowSetEffect(WindowEffect effect, std::optional<std::uint32_t> colour,
                                 std::optional<WindowBrightness> brightness) {
  return api().windowSetEffect(effect, colour, brightness);
}
rt::Future<void> windowSetFullScreen(bool v) { return api().windowSetFullScreen(v); }
rt::Future<void> windowSetMinimumSize(double w, double h) { return api().windowSetMinimumSize(w, h); }
rt::Future<void> windowSetPreventClose(bool v) { return api().windowSetPreventClose(v); }
rt::Future<void> windowSetRoundedCorners(bool v) { return api().windowSetRoundedCorners(v); }
rt::Future<void> windowSetSkipTaskbar(bool v) { return api().windowSetSkipTaskbar(v); }
rt::Future<void> windowSetTitleBarStyle(TitleBarStyle s) { return api().windowSetTitleBarStyle(s); }
rt::Future<void> windowShow() { return api().windowShow(); }
rt::Stream<WindowSignal> windowSignals() { return api().windowSignals(); }
rt::Future<void> windowStartDragging() { return api().windowStartDragging(); }
rt::Future<void> windowUnmaximize() { return api().windowUnmaximize(); }

}  // namespace zorvik
