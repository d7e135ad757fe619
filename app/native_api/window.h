// The application's side of the main window: the native window operations,
// the process-wide driver DesktopWindow with its listeners, and the turning
// of native window signals into listener calls or lifecycle messages.
// UI thread only.
//
//   DesktopWindow::instance().addListener(&listener);
//   co_await DesktopWindow::instance().ensureInitialized();
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/native_api/records.h"
#include "platform/runtime/future.h"
#include "platform/runtime/stream.h"

namespace zorvik {

rt::Future<void> windowClose();
rt::Future<void> windowEnsureInitialized();
rt::Future<void> windowFocus();
rt::Future<WindowBounds> windowGetBounds();
rt::Future<WindowPoint> windowGetCursorPosition();
rt::Future<std::vector<WindowDisplay>> windowGetDisplays();
rt::Future<void> windowHide();
rt::Future<bool> windowIsAlwaysOnTop();
rt::Future<bool> windowIsEffectSupported(WindowEffect effect);
rt::Future<bool> windowIsFullScreen();
rt::Future<bool> windowIsMaximized();
rt::Future<bool> windowIsMinimized();
rt::Future<bool> windowIsVisible();
rt::Future<void> windowMaximize();
rt::Future<void> windowMinimize();
rt::Future<void> windowSetAlwaysOnTop(bool value);
rt::Future<void> windowSetBounds(std::optional<double> x, std::optional<double> y, std::optional<double> width,
                                 std::optional<double> height);
rt::Future<void> windowSetEffect(WindowEffect effect, std::optional<std::uint32_t> colour,
                                 std::optional<WindowBrightness> brightness);
rt::Future<void> windowSetFullScreen(bool value);
rt::Future<void> windowSetMinimumSize(double width, double height);
rt::Future<void> windowSetPreventClose(bool value);
rt::Future<void> windowSetRoundedCorners(bool value);
rt::Future<void> windowSetSkipTaskbar(bool value);
rt::Future<void> windowSetTitleBarStyle(TitleBarStyle style);
rt::Future<void> windowShow();
rt::Stream<WindowSignal> windowSignals();
rt::Future<void> windowStartDragging();
rt::Future<void> windowUnmaximize();

// Geometry in the window's coordinate space.
struct DesktopRect {
  double left = 0, top = 0, right = 0, bottom = 0;
  bool operator==(const DesktopRect&) const = default;
};
struct DesktopPoint {
  double x = 0, y = 0;
  bool operator==(const DesktopPoint&) const = default;
};
struct DesktopSize {
  double width = 0, height = 0;
  bool operator==(const DesktopSize&) const = default;
};
DesktopRect toRect(const WindowBounds& b);

struct DesktopDisplay {
  DesktopRect bounds;
  DesktopRect workArea;
  double scaleFactor = 1;
  bool isPrimary = false;
  bool operator==(const DesktopDisplay&) const = default;
};

enum class WindowEvent {
  close, maximize, unmaximize, minimize, restore, geometryChanged, enterFullScreen, leaveFullScreen,
  shouldTerminate, activate,
};

// The toolkit's brightness as the window's backdrop takes it.
enum class ToolkitBrightness { light, dark, unspecified };

class WindowListener {
 public:
  virtual ~WindowListener() = default;
  virtual void onWindowEvent() {}
  virtual void onWindowClose() {}
  virtual void onWindowMaximize() {}
  virtual void onWindowUnmaximize() {}
  virtual void onWindowMinimize() {}
  virtual void onWindowRestore() {}
  virtual void onWindowGeometryChanged() {}
  virtual void onWindowEnterFullScreen() {}
  virtual void onWindowLeaveFullScreen() {}
  virtual void onWindowShouldTerminate() {}
  virtual void onWindowActivate() {}
};

class DesktopWindow {
 public:
  // Receives "AppLifecycleState.<state>" texts for the toolkit's lifecycle channel.
  using LifecycleChannel = std::function<void(const std::string&)>;

  static DesktopWindow& instance();
  virtual ~DesktopWindow() = default;

  // Listeners are not owned; the same listener may be added more than once.
  void addListener(WindowListener* listener);
  // Takes out one registration.
  void removeListener(WindowListener* listener);
  void dispatch(WindowEvent event);

  // The toolkit registers its lifecycle channel here once it exists.
  void setLifecycleChannel(LifecycleChannel channel) { lifecycle_ = std::move(channel); }

  virtual rt::Future<void> ensureInitialized() = 0;
  virtual rt::Future<DesktopRect> getBounds() = 0;
  virtual rt::Future<DesktopPoint> getCursorPosition() = 0;
  virtual rt::Future<std::vector<DesktopDisplay>> getDisplays() = 0;
  virtual rt::Future<void> setBounds(std::optional<DesktopPoint> position, std::optional<DesktopSize> size) = 0;
  virtual rt::Future<void> setMinimumSize() = 0;
  virtual rt::Future<void> setEffect(WindowEffect effect, ToolkitBrightness brightness, std::uint32_t colour) = 0;
  virtual rt::Future<void> startDragging() = 0;
  virtual rt::Future<void> minimize() = 0;

  rt::Future<std::optional<DesktopDisplay>> getPrimaryDisplay();

 protected:
  void sendLifecycle(const std::string& state);

 private:
  std::vector<WindowListener*> listeners_;
  LifecycleChannel lifecycle_;
};

}  // namespace zorvik
