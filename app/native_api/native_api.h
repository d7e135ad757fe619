// One method per row of the native operation table: each encodes its
// arguments in table order, dispatches by operation id and decodes the
// result or the declared failure. Owned by NativeLib; reach it through
// NativeLib::instance().api() (the wrappers in the area headers do). UI thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/native_api/ipc.h"
#include "app/native_api/native_lib.h"
#include "app/native_api/records.h"
#include "app/native_api/rope.h"

namespace zorvik {

// Each public method stands for one operation; RopeBridge, RopeUpload and IpcServer arguments are
// handles to objects living in the native library, and the wrappers in rope.cpp forward to the
// rope methods here one to one.
class NativeLibApiImpl {
 public:
  // Holds references only, so the caller and wire must outlive this object; NativeLib::init
  // creates all three in its Bound record, where the api member is declared last and is therefore
  // destroyed first.
  NativeLibApiImpl(NativeCaller& caller, NativeLibWire& wire) : call_(caller), wire_(wire) {}

  // Futures and streams are completed from port messages that NativePorts queues on the loop that
  // ran NativeLib::init, so results never arrive on a library thread.
  rt::Future<IpcServer> ipcServerBind(const std::string& pipeName);
  rt::Future<void> ipcServerClose(const IpcServer& server);
  // A stream's port stays registered until the library sends its end or an item fails to decode;
  // in that case the error is added before the stream closes.
  rt::Stream<IpcEvent> ipcServerEvents(const IpcServer& server);
  void ipcServerSend(const IpcServer& server, const std::string& frame);

  std::vector<std::string> ropeCachedLinesRange(const RopeBridge& rope, std::uint64_t start, std::uint64_t end);
  std::uint64_t ropeCharToLine(const RopeBridge& rope, std::uint64_t offset);
  RopeBridge ropeCreate(const std::string& text);
  rt::Future<RopeBridge> ropeFromUtf8(const std::string& bytes);
  std::string ropeGetText(const RopeBridge& rope);
  // ropeInsert and ropeRemove change the native rope in place, which is why RopeBridge exposes
  // them as const methods: the C++ object holds only the handle.
  void ropeInsert(const RopeBridge& rope, std::uint64_t offset, const std::string& text);
  std::uint64_t ropeLenChars(const RopeBridge& rope);
  std::uint64_t ropeLenLines(const RopeBridge& rope);
  std::string ropeLine(const RopeBridge& rope, std::uint64_t index);
  std::uint64_t ropeLineToChar(const RopeBridge& rope, std::uint64_t line);
  rt::Future<RopeBridge> ropeOpenFile(const std::string& path);
  void ropeRemove(const RopeBridge& rope, std::uint64_t start, std::uint64_t end);
  bool ropeSameText(const RopeBridge& rope, const RopeBridge& other, std::uint64_t spliceStart,
                    std::uint64_t spliceLength, const std::string& spliceText);
  std::string ropeSlice(const RopeBridge& rope, std::uint64_t start, std::uint64_t end);
  RopeBridge ropeSnapshot(const RopeBridge& rope);
  rt::Future<std::string> ropeUtf8Bytes(const RopeBridge& rope);
  // RopeBridge::load calls these in order: ropeUploadNew with the total byte count, each
  // ropeUploadPush awaited before the next, then ropeUploadFinish, and it disposes the upload
  // handle on success and on failure.
  rt::Future<RopeBridge> ropeUploadFinish(const RopeUpload& upload);
  RopeUpload ropeUploadNew(std::uint64_t expectedBytes);
  rt::Future<void> ropeUploadPush(const RopeUpload& upload, const std::string& chunk);

  rt::Future<WifiSsidPermission> checkWifiSsidPermission();
  rt::Future<std::optional<std::string>> currentWifiSsid();
  rt::Future<std::string> evaluateScript(const std::string& script, const std::string& configuration);
  rt::Future<std::vector<NativeFoldRange>> foldsComputeAll(const RopeBridge& rope, std::uint64_t tabSize);
  std::optional<std::uint64_t> foldsFindMatchingBracket(const RopeBridge& rope, std::uint64_t offset);
  std::vector<GuideBlock> guidesComputeViewport(const RopeBridge& rope, std::uint64_t firstLine,
                                                std::uint64_t lastLine, std::uint64_t tabSize);
  void hideTray();
  rt::Stream<std::uint32_t> hotKeyEvents();
  // NativeLib::init awaits this after storing its Bound record, so api() already succeeds while it
  // runs.
  rt::Future<void> initApp();
  rt::Future<bool> isAutostartEnabled(const std::string& appName, const std::string& executable);
  rt::Stream<std::string> linkStream();
  rt::Stream<NetworkState> networkChanges();
  bool openTrayMenu();
  rt::Future<std::uint32_t> osMajorVersion();
  std::optional<std::uint32_t> readLocalMachineDword(const std::string& keyPath, const std::string& valueName);
  rt::Future<bool> registerUrlScheme(const std::string& scheme, const std::string& executable);
  rt::Future<WifiSsidPermission> requestWifiSsidPermission();
  rt::Future<bool> setAutostart(const std::string& appName, const std::string& secondName,
                                const std::string& executable, bool enabled);
  std::vector<HotKeyFailure> setHotKeys(const std::vector<HotKeySpec>& specs);
  bool showTray(const TrayContent& content);
  rt::Future<bool> startSystemProxy(std::uint32_t port, const std::vector<std::string>& bypass,
                                    const std::optional<std::string>& pacScript);
  rt::Future<bool> stopSystemProxy();
  rt::Future<std::optional<std::string>> transcodeCharset(const std::string& bytes, const std::string& label,
                                                          bool lossy);
  rt::Stream<TraySignal> traySignals();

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
  rt::Future<std::vector<std::string>> wordsExtract(const RopeBridge& rope);

 private:
  // Used for handle results; NativeLibWire looks up each handle type's retain and release entries
  // by name on first request and caches them.
  NativeHandle readHandle(NativeReader& r, NativeHandleType type);
  // Signature shared by the window operations that take no argument and complete with nothing,
  // such as windowClose, windowShow and windowMaximize.
  rt::Future<void> windowCommand(nativewire::Op op);
  // Matching shape for argument-free queries such as windowIsVisible that complete with a bool.
  rt::Future<bool> windowQuery(nativewire::Op op);
  // Matching shape for setters that take a single bool, such as windowSetAlwaysOnTop and
  // windowSetFullScreen.
  rt::Future<void> windowFlag(nativewire::Op op, bool value);

  // Both point into NativeLib's Bound record and are not owned here; the wire supplies handle
  // descriptors and the caller runs the sync, async and stream dispatches.
  NativeCaller& call_;
  NativeLibWire& wire_;
};

}  // namespace zorvik
