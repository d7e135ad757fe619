/*
 * Drives the system tray through the native API. Tray chains show, hide and openMenu as steps on
 * one future, so each step runs after the previous one settles, and each failure goes only to its
 * own caller's future. showStep encodes the spec. When the tray is already visible with the same
 * signature it only swaps the callbacks; otherwise it shows content built from the executable's
 * folder and name. Library signals become TrayEvents, with selected items looked up by id. After a
 * stream error the subscription is reopened, up to a limit that each good signal resets.
 */
#include "app/native_api/tray.h"

#include <unistd.h>

#include <climits>

#include "app/native_api/native_api.h"

namespace zorvik {
namespace {

// Number of reopens allowed in a row before Tray stops resubscribing.
constexpr int kMaxSignalReopens = 3;

std::string executablePath() {
  char exe[PATH_MAX];
  // readlink does not add a terminator, so its count is used as the length; on failure the
  // fallback name is used.
  const auto n = ::readlink("/proc/self/exe", exe, sizeof(exe) - 1);
  return n > 0 ? std::string(exe, static_cast<std::size_t>(n)) : std::string("Zorvik");
}

}  // namespace

void hideTray() { NativeLib::instance().api().hideTray(); }
bool openTrayMenu() { return NativeLib::instance().api().openTrayMenu(); }
bool showTray(const TrayContent& content) { return NativeLib::instance().api().showTray(content); }
rt::Stream<TraySignal> traySignals() { return NativeLib::instance().api().traySignals(); }

Tray& Tray::instance() {
  // Never deleted, so the pending steps and the subscription never point at a destroyed Tray.
  static Tray* t = new Tray();  // lives to the end of the process
  return *t;
}

// The chain starts from a completed future, so the first step runs without waiting.
Tray::Tray() : tail_(rt::Future<void>::value()) {
  const auto exe = executablePath();
  // With no slash in the path, rfind gives npos, so the folder and the name are both the whole
  // path, because npos + 1 wraps to 0.
  const auto dir = exe.substr(0, exe.rfind('/'));
  assetsFolder_ = dir + "/data/assets";
  auto name = exe.substr(exe.rfind('/') + 1);
  // The dot > 0 check keeps names that start with a dot as they are.
  if (const auto dot = name.rfind('.'); dot != std::string::npos && dot > 0) name.resize(dot);
  executableName_ = name;
}

// Runs step once previous has settled either way, then completes done with the step's result or
// exception.
rt::Future<void> Tray::runStep(rt::Future<void> previous, std::function<void()> step, rt::Completer<void> done) {
  try {
    co_await previous;
  } catch (...) {
    // The chain itself never fails; each failure belongs to its own caller.
  }
  try {
    step();
    done.complete();
  } catch (...) {
    done.completeError(std::current_exception());
  }
}

rt::Future<void> Tray::enqueue(std::function<void()> step) {
  rt::Completer<void> done;
  // Each call waits for the previous tail, so steps run in call order.
  tail_ = runStep(tail_, std::move(step), done);
  return done.future();
}

rt::Future<void> Tray::show(TraySpec spec) {
  return enqueue([this, spec = std::move(spec)] { showStep(spec); });
}
rt::Future<void> Tray::hide() {
  return enqueue([this] { hideStep(); });
}
rt::Future<void> Tray::openMenu() {
  return enqueue([this] {
    // Visibility is checked when the step runs, after all earlier steps, not when openMenu is
    // called.
    if (visible_) openTrayMenu();
  });
}

rt::Stream<TrayEvent> Tray::events() {
  // Subscribes on first use; showStep also subscribes, so tray signals are heard once the tray has
  // been shown.
  if (!subscribed_) subscribe();
  return events_.stream();
}

void Tray::subscribe() {
  subscribed_ = true;
  subscription_ = traySignals().listen(
      [this](const TraySignal& s) {
        // A good signal resets the failure count, so the limit applies only to failures in a row.
        signalFailures_ = 0;
        onSignal(s);
      },
      [this](std::exception_ptr e) {
        // A dead signal stream would leave the menu without effect: reopen it.
        rt::Loop::current().reportUncaught(e);
        // Cleared first, so that events() or a later show can subscribe again once the limit is
        // reached.
        subscribed_ = false;
        if (++signalFailures_ <= kMaxSignalReopens) subscribe();
      });
}

void Tray::showStep(const TraySpec& spec) {
  auto encoded = TrayCodec::encode(spec);
  // Only the callbacks change, so no native call is made; this lets callers re-show with fresh
  // closures cheaply.
  if (visible_ && lastSignature_ == encoded.signature) {
    itemsById_ = std::move(encoded.itemsById);
    return;
  }
  if (!subscribed_) subscribe();
  TrayContent content;
  content.id = executableName_;
  content.image.path = assetsFolder_ + "/" + spec.icon.path;
  content.image.monochrome = false;
  content.image.size = 16;
  content.image.placement =
      spec.icon.position == TrayIconPosition::leading ? TrayIconPlacement::leading : TrayIconPlacement::trailing;
  content.tooltip = spec.tooltip;
  content.title = title_;
  content.items = std::move(encoded.items);
  // A failed show clears the signature, so the next show is tried again instead of being skipped;
  // visible_ is left as it was.
  if (showTray(content)) {
    itemsById_ = std::move(encoded.itemsById);
    lastSignature_ = std::move(encoded.signature);
    visible_ = true;
  } else {
    lastSignature_.reset();
  }
}

void Tray::hideStep() {
  // State is cleared even when hidden, so the next show always calls the library.
  itemsById_.clear();
  lastSignature_.reset();
  title_.clear();
  if (visible_) {
    visible_ = false;
    hideTray();
  }
}

void Tray::onSignal(const TraySignal& s) {
  switch (s.kind) {
    case TraySignalKind::iconActivated:
      events_.add(TrayIconActivated{});
      return;
    case TraySignalKind::menuRequested:
      events_.add(TrayMenuRequested{});
      return;
    case TraySignalKind::itemSelected: {
      auto it = itemsById_.find(s.itemId);
      // Unknown ids, such as those left from an older menu, and separators are ignored.
      if (it == itemsById_.end() || std::holds_alternative<TrayMenuSeparator>(it->second)) return;
      // Copy: the callback may replace the menu.
      const TrayMenuItem item = it->second;
      if (const auto* c = std::get_if<TrayMenuCheckbox>(&item)) {
        if (c->onSelected) c->onSelected();
      } else if (const auto* a = std::get_if<TrayMenuAction>(&item)) {
        if (a->onSelected) a->onSelected();
      }
      // Reported even when the item has no callback.
      events_.add(TrayMenuItemSelected{});
      return;
    }
  }
}

}  // namespace zorvik
