// The process-wide tray driver: show, hide and open-menu requests run one
// at a time in order, a show that changes nothing visible only swaps the
// callbacks, and native signals become TrayEvent values and the menu
// entries' callbacks. UI thread only.
//
//   co_await Tray::instance().show(spec);
//   Tray::instance().events().listen(onTrayEvent);
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <variant>

#include "app/native_api/tray_codec.h"
#include "platform/runtime/future.h"
#include "platform/runtime/stream.h"

namespace zorvik {

void hideTray();
bool openTrayMenu();
bool showTray(const TrayContent& content);
rt::Stream<TraySignal> traySignals();

struct TrayIconActivated {
  bool operator==(const TrayIconActivated&) const = default;
};
struct TrayMenuRequested {
  bool operator==(const TrayMenuRequested&) const = default;
};
struct TrayMenuItemSelected {
  bool operator==(const TrayMenuItemSelected&) const = default;
};
using TrayEvent = std::variant<TrayIconActivated, TrayMenuRequested, TrayMenuItemSelected>;

class Tray {
 public:
  static Tray& instance();
  Tray();

  rt::Future<void> show(TraySpec spec);
  rt::Future<void> hide();
  rt::Future<void> openMenu();
  rt::Stream<TrayEvent> events();

  bool visible() const { return visible_; }
  // Where icon paths are resolved: <executable folder>/data/assets by default.
  void setAssetsFolder(std::string folder) { assetsFolder_ = std::move(folder); }

 private:
  rt::Future<void> enqueue(std::function<void()> step);
  static rt::Future<void> runStep(rt::Future<void> previous, std::function<void()> step, rt::Completer<void> done);
  void showStep(const TraySpec& spec);
  void hideStep();
  void subscribe();
  void onSignal(const TraySignal& s);

  rt::BroadcastStreamController<TrayEvent> events_;
  bool subscribed_ = false;
  int signalFailures_ = 0;
  rt::StreamSubscription subscription_;
  std::map<std::uint32_t, TrayMenuItem> itemsById_;
  rt::Future<void> tail_;
  std::optional<std::string> lastSignature_;
  std::string title_;
  bool visible_ = false;
  std::string assetsFolder_;
  std::string executableName_;
};

}  // namespace zorvik
