/*
 * Implements the native library API by turning each operation into one call through call_: an
 * encode lambda writes the arguments with NativeWriter, a decode lambda reads the reply with
 * NativeReader, and some calls also name an error decoder for failure replies. call_.sync returns
 * the value directly, call_.async returns a Future, and call_.stream returns a Stream of decoded
 * items. Handle arguments go through NativeHandle::writeTo, which retains them for the call.
 * Handle results come back through readHandle, which wraps them with the descriptor from wire_.
 * Writes and reads must match the library's layout field by field and in order.
 */
#include "app/native_api/native_api.h"

namespace zorvik {

using nativewire::Op;
using W = NativeWriter;
using R = NativeReader;

namespace {

// Encoder shared by every operation whose request carries no arguments.
const NativeCaller::Encode kNone = [](W&) {};

// Reads a counted list of texts; used both for cached line ranges and for extracted words.
std::vector<std::string> readTexts(R& r) {
  return r.list([](R& x) { return x.text(); });
}

// Reads four doubles in x, y, width, height order; window displays read this layout twice per
// entry, once for bounds and once for the work area.
WindowBounds readBounds(R& r) {
  WindowBounds b;
  b.x = r.f64();
  b.y = r.f64();
  b.width = r.f64();
  b.height = r.f64();
  return b;
}

// Writes one menu item and then recurses into its children, putting the child count before them so
// the reader knows where the subtree ends. For example, an item with two leaf children writes its
// own fields and a count of 2, then each child's fields with a count of 0.
void writeTrayItem(W& w, const TrayItem& item, int depth) {
  w.u32(item.id).enumeration(item.kind).text(item.label);
  w.optional(item.shortcut, [](W& x, const std::string& s) { x.text(s); });
  w.boolean(item.enabled).boolean(item.checked);
  w.count(item.children.size());
  for (const auto& c : item.children) writeTrayItem(w, c, depth + 1);
}

}  // namespace

// A handle arrives as a 64-bit address followed by a 32-bit external size. Both are read before
// the null check, so the whole record is consumed even when the call throws. A null address is
// rejected with NativeDecodeError instead of being wrapped, because a NativeHandle with a null
// pointer would already count as disposed.
NativeHandle NativeLibApiImpl::readHandle(R& r, NativeHandleType type) {
  // Going through uintptr_t converts the 64-bit wire integer to a pointer of the host's width.
  auto* p = reinterpret_cast<void*>(static_cast<std::uintptr_t>(r.u64()));
  const auto size = r.i32();
  if (p == nullptr) throw NativeDecodeError("null handle in reply");
  return NativeHandle(type, p, size, wire_.descriptor(type));
}

// Pipe server.

rt::Future<IpcServer> NativeLibApiImpl::ipcServerBind(const std::string& pipeName) {
  // Binding is asynchronous. A failure reply is decoded as error text, and a success wraps the
  // returned handle as an IpcServer that holds one client reference, which the caller must dispose
  // or let the last copy release.
  return call_.async<IpcServer>(
      Op::ipcServerBind, [&](W& w) { w.text(pipeName); },
      [this](R& r) { return IpcServer(readHandle(r, NativeHandleType::ipcServer)); }, decodeErrorText);
}
rt::Future<void> NativeLibApiImpl::ipcServerClose(const IpcServer& s) {
  // The server's handle is retained for the call. No reply decoder and no error decoder are given,
  // so the future carries no value.
  return call_.async<void>(Op::ipcServerClose, [&](W& w) { s.handle().writeTo(w); }, {});
}
rt::Stream<IpcEvent> NativeLibApiImpl::ipcServerEvents(const IpcServer& s) {
  // Every event record carries all four fields in order: kind, optional pid, payload bytes and
  // optional error text. The payload is held in a shared const string, so copying the event copies
  // only the pointer, not the frame.
  return call_.stream<IpcEvent>(Op::ipcServerEvents, [&](W& w) { s.handle().writeTo(w); }, [](R& r) {
    IpcEvent e;
    // The 4 matches the four IpcEventKind cases.
    e.kind = r.enumeration<IpcEventKind>(4);
    e.pid = r.optional([](R& x) { return x.u32(); });
    e.payload = std::make_shared<const std::string>(r.bytes());
    e.error = r.optional([](R& x) { return x.text(); });
    return e;
  });
}
void NativeLibApiImpl::ipcServerSend(const IpcServer& s, const std::string& frame) {
  // Synchronous, so a failed write reaches the caller as an exception at once. The handle is
  // written before the frame bytes.
  call_.sync<void>(Op::ipcServerSend, [&](W& w) { s.handle().writeTo(w); w.bytes(frame); }, {}, decodeErrorText);
}

// Rope.

std::vector<std::string> NativeLibApiImpl::ropeCachedLinesRange(const RopeBridge& rope, std::uint64_t start,
                                                                std::uint64_t end) {
  // Sends the rope, then start and end, and reads back one text per line in that range.
  return call_.sync<std::vector<std::string>>(
      Op::ropeCachedLinesRange, [&](W& w) { rope.handle().writeTo(w); w.u64(start).u64(end); }, readTexts);
}
// The offset is sent as u64 and the line index comes back as u64.
std::uint64_t NativeLibApiImpl::ropeCharToLine(const RopeBridge& rope, std::uint64_t offset) {
  return call_.sync<std::uint64_t>(Op::ropeCharToLine, [&](W& w) { rope.handle().writeTo(w); w.u64(offset); },
                                   [](R& r) { return r.u64(); });
}
// Synchronous creation from text. The returned RopeBridge holds the single client reference the
// library counted for it.
RopeBridge NativeLibApiImpl::ropeCreate(const std::string& text) {
  return call_.sync<RopeBridge>(Op::ropeCreate, [&](W& w) { w.text(text); },
                                [this](R& r) { return RopeBridge(readHandle(r, NativeHandleType::ropeBridge)); });
}
// Takes raw bytes written with w.bytes rather than w.text. Failures are decoded by
// decodeEditorOpenError, the same decoder used by ropeOpenFile and ropeUploadFinish, the other two
// ways of building a rope from outside data.
rt::Future<RopeBridge> NativeLibApiImpl::ropeFromUtf8(const std::string& bytes) {
  return call_.async<RopeBridge>(
      Op::ropeFromUtf8, [&](W& w) { w.bytes(bytes); },
      [this](R& r) { return RopeBridge(readHandle(r, NativeHandleType::ropeBridge)); }, decodeEditorOpenError);
}
std::string NativeLibApiImpl::ropeGetText(const RopeBridge& rope) {
  return call_.sync<std::string>(Op::ropeGetText, [&](W& w) { rope.handle().writeTo(w); },
                                 [](R& r) { return r.text(); });
}
// Writes the rope, the offset and the text. The reply has no decoder, so the call returns nothing.
void NativeLibApiImpl::ropeInsert(const RopeBridge& rope, std::uint64_t offset, const std::string& text) {
  call_.sync<void>(Op::ropeInsert, [&](W& w) { rope.handle().writeTo(w); w.u64(offset).text(text); }, {});
}
// ropeLenChars and ropeLenLines have the same shape: the rope goes out and one u64 comes back.
std::uint64_t NativeLibApiImpl::ropeLenChars(const RopeBridge& rope) {
  return call_.sync<std::uint64_t>(Op::ropeLenChars, [&](W& w) { rope.handle().writeTo(w); },
                                   [](R& r) { return r.u64(); });
}
std::uint64_t NativeLibApiImpl::ropeLenLines(const RopeBridge& rope) {
  return call_.sync<std::uint64_t>(Op::ropeLenLines, [&](W& w) { rope.handle().writeTo(w); },
                                   [](R& r) { return r.u64(); });
}
// One line by index, returned as text.
std::string NativeLibApiImpl::ropeLine(const RopeBridge& rope, std::uint64_t index) {
  return call_.sync<std::string>(Op::ropeLine, [&](W& w) { rope.handle().writeTo(w); w.u64(index); },
                                 [](R& r) { return r.text(); });
}
std::uint64_t NativeLibApiImpl::ropeLineToChar(const RopeBridge& rope, std::uint64_t line) {
  return call_.sync<std::uint64_t>(Op::ropeLineToChar, [&](W& w) { rope.handle().writeTo(w); w.u64(line); },
                                   [](R& r) { return r.u64(); });
}
rt::Future<RopeBridge> NativeLibApiImpl::ropeOpenFile(const std::string& path) {
  return call_.async<RopeBridge>(
      Op::ropeOpenFile, [&](W& w) { w.text(path); },
      [this](R& r) { return RopeBridge(readHandle(r, NativeHandleType::ropeBridge)); }, decodeEditorOpenError);
}
// The range is sent as start then end, the same order ropeSlice uses.
void NativeLibApiImpl::ropeRemove(const RopeBridge& rope, std::uint64_t start, std::uint64_t end) {
  call_.sync<void>(Op::ropeRemove, [&](W& w) { rope.handle().writeTo(w); w.u64(start).u64(end); }, {});
}
// Both ropes are written, each retained for the call, followed by the splice as start, length and
// replacement text. The reply is a single boolean.
bool NativeLibApiImpl::ropeSameText(const RopeBridge& rope, const RopeBridge& other, std::uint64_t spliceStart,
                                    std::uint64_t spliceLength, const std::string& spliceText) {
  return call_.sync<bool>(
      Op::ropeSameText,
      [&](W& w) {
        rope.handle().writeTo(w);
        other.handle().writeTo(w);
        w.u64(spliceStart).u64(spliceLength).text(spliceText);
      },
      [](R& r) { return r.boolean(); });
}
// Returns the text between start and end.
std::string NativeLibApiImpl::ropeSlice(const RopeBridge& rope, std::uint64_t start, std::uint64_t end) {
  return call_.sync<std::string>(Op::ropeSlice, [&](W& w) { rope.handle().writeTo(w); w.u64(start).u64(end); },
                                 [](R& r) { return r.text(); });
}
// The reply is a fresh ropeBridge handle with its own client reference, so it can be disposed
// apart from the source rope.
RopeBridge NativeLibApiImpl::ropeSnapshot(const RopeBridge& rope) {
  return call_.sync<RopeBridge>(Op::ropeSnapshot, [&](W& w) { rope.handle().writeTo(w); },
                                [this](R& r) { return RopeBridge(readHandle(r, NativeHandleType::ropeBridge)); });
}
// Asynchronous, and the reply is read as raw bytes rather than text.
rt::Future<std::string> NativeLibApiImpl::ropeUtf8Bytes(const RopeBridge& rope) {
  return call_.async<std::string>(Op::ropeUtf8Bytes, [&](W& w) { rope.handle().writeTo(w); },
                                  [](R& r) { return r.bytes(); });
}
// Finishing reads back a new ropeBridge handle. Failures use the same open-error decoder as the
// other rope builders.
rt::Future<RopeBridge> NativeLibApiImpl::ropeUploadFinish(const RopeUpload& upload) {
  return call_.async<RopeBridge>(
      Op::ropeUploadFinish, [&](W& w) { upload.handle().writeTo(w); },
      [this](R& r) { return RopeBridge(readHandle(r, NativeHandleType::ropeBridge)); }, decodeEditorOpenError);
}
// Together with ropeUploadPush and ropeUploadFinish, this builds a rope from chunks. The upload
// handle is created synchronously with the expected byte count, chunks are pushed asynchronously,
// and finish yields the rope.
RopeUpload NativeLibApiImpl::ropeUploadNew(std::uint64_t expectedBytes) {
  return call_.sync<RopeUpload>(Op::ropeUploadNew, [&](W& w) { w.u64(expectedBytes); },
                                [this](R& r) { return RopeUpload(readHandle(r, NativeHandleType::ropeUpload)); });
}
// Each push writes the upload handle, retained for the call, and then the chunk as bytes.
rt::Future<void> NativeLibApiImpl::ropeUploadPush(const RopeUpload& upload, const std::string& chunk) {
  return call_.async<void>(Op::ropeUploadPush, [&](W& w) { upload.handle().writeTo(w); w.bytes(chunk); }, {});
}

// Wi-Fi, scripts, editor analysis.

rt::Future<WifiSsidPermission> NativeLibApiImpl::checkWifiSsidPermission() {
  // The permission is read as an enumeration bounded by its three values;
  // requestWifiSsidPermission reads the same shape.
  return call_.async<WifiSsidPermission>(Op::checkWifiSsidPermission, kNone,
                                         [](R& r) { return r.enumeration<WifiSsidPermission>(3); });
}
// The reply is an optional text, passed through as it is, so the caller gets nullopt when the
// library sends none. Failure replies are decoded as error text.
rt::Future<std::optional<std::string>> NativeLibApiImpl::currentWifiSsid() {
  return call_.async<std::optional<std::string>>(
      Op::currentWifiSsid, kNone, [](R& r) { return r.optional([](R& x) { return x.text(); }); }, decodeErrorText);
}
// The script is written before the configuration, and the result is a single text.
rt::Future<std::string> NativeLibApiImpl::evaluateScript(const std::string& script, const std::string& configuration) {
  return call_.async<std::string>(
      Op::evaluateScript, [&](W& w) { w.text(script).text(configuration); }, [](R& r) { return r.text(); },
      decodeErrorText);
}
// The tab size goes out as u64. Each fold comes back as two i32 values, start line then end line.
rt::Future<std::vector<NativeFoldRange>> NativeLibApiImpl::foldsComputeAll(const RopeBridge& rope,
                                                                           std::uint64_t tabSize) {
  return call_.async<std::vector<NativeFoldRange>>(
      Op::foldsComputeAll, [&](W& w) { rope.handle().writeTo(w); w.u64(tabSize); }, [](R& r) {
        return r.list([](R& x) {
          NativeFoldRange f;
          f.startLine = x.i32();
          f.endLine = x.i32();
          return f;
        });
      });
}
// The reply is an optional offset, so nullopt reaches the caller whenever the library sends no
// match.
std::optional<std::uint64_t> NativeLibApiImpl::foldsFindMatchingBracket(const RopeBridge& rope, std::uint64_t offset) {
  return call_.sync<std::optional<std::uint64_t>>(
      Op::foldsFindMatchingBracket, [&](W& w) { rope.handle().writeTo(w); w.u64(offset); },
      [](R& r) { return r.optional([](R& x) { return x.u64(); }); });
}
// Synchronous, so guides for the visible lines are available at once. Each block comes back as
// four i32 values: start line, end line, indent level and leading columns.
std::vector<GuideBlock> NativeLibApiImpl::guidesComputeViewport(const RopeBridge& rope, std::uint64_t firstLine,
                                                                std::uint64_t lastLine, std::uint64_t tabSize) {
  return call_.sync<std::vector<GuideBlock>>(
      Op::guidesComputeViewport,
      [&](W& w) {
        rope.handle().writeTo(w);
        w.u64(firstLine).u64(lastLine).u64(tabSize);
      },
      [](R& r) {
        return r.list([](R& x) {
          GuideBlock b;
          b.startLine = x.i32();
          b.endLine = x.i32();
          b.indentLevel = x.i32();
          b.leadingColumns = x.i32();
          return b;
        });
      });
}
// Reuses readTexts, so the words arrive as a counted list of texts.
rt::Future<std::vector<std::string>> NativeLibApiImpl::wordsExtract(const RopeBridge& rope) {
  return call_.async<std::vector<std::string>>(Op::wordsExtract, [&](W& w) { rope.handle().writeTo(w); }, readTexts);
}

// Tray, hot keys, launch, system, network, links.

void NativeLibApiImpl::hideTray() { call_.sync<void>(Op::hideTray, kNone, {}); }
// openTrayMenu and showTray each return the library's boolean answer unchanged.
bool NativeLibApiImpl::openTrayMenu() { return call_.sync<bool>(Op::openTrayMenu, kNone, [](R& r) { return r.boolean(); }); }
// Layout: id, image path, count of raw images followed by each image as bytes, monochrome flag,
// size, placement, tooltip, title, then the item count and each item written recursively.
bool NativeLibApiImpl::showTray(const TrayContent& c) {
  return call_.sync<bool>(
      Op::showTray,
      [&](W& w) {
        w.text(c.id).text(c.image.path);
        w.count(c.image.rawImages.size());
        for (const auto& raw : c.image.rawImages) w.bytes(raw);
        w.boolean(c.image.monochrome).u32(c.image.size).enumeration(c.image.placement);
        w.text(c.tooltip).text(c.title);
        w.count(c.items.size());
        for (const auto& item : c.items) writeTrayItem(w, item, 0);
      },
      [](R& r) { return r.boolean(); });
}
// Every signal carries an item id after its kind, whatever the kind is.
rt::Stream<TraySignal> NativeLibApiImpl::traySignals() {
  return call_.stream<TraySignal>(Op::traySignals, kNone, [](R& r) {
    TraySignal s;
    s.kind = r.enumeration<TraySignalKind>(3);
    s.itemId = r.u32();
    return s;
  });
}
// Each event is the u32 id of a pressed hot key.
rt::Stream<std::uint32_t> NativeLibApiImpl::hotKeyEvents() {
  return call_.stream<std::uint32_t>(Op::hotKeyEvents, kNone, [](R& r) { return r.u32(); });
}
// Each spec is written as id, key, modifier count and then each modifier as an enumeration. The
// reply lists the failed specs by id and message, so an empty list means none failed. A failure
// reply for the whole call is decoded as error text.
std::vector<HotKeyFailure> NativeLibApiImpl::setHotKeys(const std::vector<HotKeySpec>& specs) {
  return call_.sync<std::vector<HotKeyFailure>>(
      Op::setHotKeys,
      [&](W& w) {
        w.count(specs.size());
        for (const auto& s : specs) {
          w.u32(s.id).u32(s.key).count(s.modifiers.size());
          for (auto m : s.modifiers) w.enumeration(m);
        }
      },
      [](R& r) {
        return r.list([](R& x) {
          HotKeyFailure f;
          f.id = x.u32();
          f.message = x.text();
          return f;
        });
      },
      decodeErrorText);
}
// No arguments and no reply value, so the future only signals completion.
rt::Future<void> NativeLibApiImpl::initApp() { return call_.async<void>(Op::initApp, kNone, {}); }
rt::Future<bool> NativeLibApiImpl::isAutostartEnabled(const std::string& appName, const std::string& executable) {
  return call_.async<bool>(Op::isAutostartEnabled, [&](W& w) { w.text(appName).text(executable); },
                           [](R& r) { return r.boolean(); });
}
// The order of the four arguments is fixed: app name, second name, executable, enabled.
rt::Future<bool> NativeLibApiImpl::setAutostart(const std::string& appName, const std::string& secondName,
                                                const std::string& executable, bool enabled) {
  return call_.async<bool>(Op::setAutostart,
                           [&](W& w) { w.text(appName).text(secondName).text(executable).boolean(enabled); },
                           [](R& r) { return r.boolean(); });
}
// The scheme goes before the executable, and the reply is the library's boolean result.
rt::Future<bool> NativeLibApiImpl::registerUrlScheme(const std::string& scheme, const std::string& executable) {
  return call_.async<bool>(Op::registerUrlScheme, [&](W& w) { w.text(scheme).text(executable); },
                           [](R& r) { return r.boolean(); });
}
rt::Future<std::uint32_t> NativeLibApiImpl::osMajorVersion() {
  return call_.async<std::uint32_t>(Op::osMajorVersion, kNone, [](R& r) { return r.u32(); });
}
// The reply's optional is passed through, so the caller gets nullopt when the library returns no
// value.
std::optional<std::uint32_t> NativeLibApiImpl::readLocalMachineDword(const std::string& keyPath,
                                                                     const std::string& valueName) {
  return call_.sync<std::optional<std::uint32_t>>(
      Op::readLocalMachineDword, [&](W& w) { w.text(keyPath).text(valueName); },
      [](R& r) { return r.optional([](R& x) { return x.u32(); }); });
}
rt::Future<WifiSsidPermission> NativeLibApiImpl::requestWifiSsidPermission() {
  return call_.async<WifiSsidPermission>(Op::requestWifiSsidPermission, kNone,
                                         [](R& r) { return r.enumeration<WifiSsidPermission>(3); });
}
// Writes the port, then the bypass count and each entry, then the optional PAC script.
rt::Future<bool> NativeLibApiImpl::startSystemProxy(std::uint32_t port, const std::vector<std::string>& bypass,
                                                    const std::optional<std::string>& pacScript) {
  return call_.async<bool>(
      Op::startSystemProxy,
      [&](W& w) {
        w.u32(port).count(bypass.size());
        for (const auto& b : bypass) w.text(b);
        w.optional(pacScript, [](W& x, const std::string& s) { x.text(s); });
      },
      [](R& r) { return r.boolean(); });
}
rt::Future<bool> NativeLibApiImpl::stopSystemProxy() {
  return call_.async<bool>(Op::stopSystemProxy, kNone, [](R& r) { return r.boolean(); });
}
// The reply is optional bytes rather than text, so the transcoded result is returned exactly as
// the library sent it.
rt::Future<std::optional<std::string>> NativeLibApiImpl::transcodeCharset(const std::string& bytes,
                                                                          const std::string& label, bool lossy) {
  return call_.async<std::optional<std::string>>(
      Op::transcodeCharset, [&](W& w) { w.bytes(bytes).text(label).boolean(lossy); },
      [](R& r) { return r.optional([](R& x) { return x.bytes(); }); });
}
// The raw link texts; link.cpp filters and parses them.
rt::Stream<std::string> NativeLibApiImpl::linkStream() {
  return call_.stream<std::string>(Op::linkStream, kNone, [](R& r) { return r.text(); });
}
// Each state is read as two booleans, wifi then vpn.
rt::Stream<NetworkState> NativeLibApiImpl::networkChanges() {
  return call_.stream<NetworkState>(Op::networkChanges, kNone, [](R& r) {
    NetworkState s;
    s.wifi = r.boolean();
    s.vpn = r.boolean();
    return s;
  });
}

// Window.

rt::Future<void> NativeLibApiImpl::windowCommand(Op op) { return call_.async<void>(op, kNone, {}, decodeErrorText); }
rt::Future<bool> NativeLibApiImpl::windowQuery(Op op) {
  return call_.async<bool>(op, kNone, [](R& r) { return r.boolean(); }, decodeErrorText);
}
rt::Future<void> NativeLibApiImpl::windowFlag(Op op, bool value) {
  // The value is captured by copy, so the encoder does not depend on the caller's argument.
  return call_.async<void>(op, [value](W& w) { w.boolean(value); }, {}, decodeErrorText);
}

// Each of these forwards only its own op code to one of the three shared helpers.
rt::Future<void> NativeLibApiImpl::windowClose() { return windowCommand(Op::windowClose); }
rt::Future<void> NativeLibApiImpl::windowEnsureInitialized() { return windowCommand(Op::windowEnsureInitialized); }
rt::Future<void> NativeLibApiImpl::windowFocus() { return windowCommand(Op::windowFocus); }
rt::Future<void> NativeLibApiImpl::windowHide() { return windowCommand(Op::windowHide); }
rt::Future<void> NativeLibApiImpl::windowMaximize() { return windowCommand(Op::windowMaximize); }
rt::Future<void> NativeLibApiImpl::windowMinimize() { return windowCommand(Op::windowMinimize); }
rt::Future<void> NativeLibApiImpl::windowShow() { return windowCommand(Op::windowShow); }
rt::Future<void> NativeLibApiImpl::windowStartDragging() { return windowCommand(Op::windowStartDragging); }
rt::Future<void> NativeLibApiImpl::windowUnmaximize() { return windowCommand(Op::windowUnmaximize); }
rt::Future<bool> NativeLibApiImpl::windowIsAlwaysOnTop() { return windowQuery(Op::windowIsAlwaysOnTop); }
rt::Future<bool> NativeLibApiImpl::windowIsFullScreen() { return windowQuery(Op::windowIsFullScreen); }
rt::Future<bool> NativeLibApiImpl::windowIsMaximized() { return windowQuery(Op::windowIsMaximized); }
rt::Future<bool> NativeLibApiImpl::windowIsMinimized() { return windowQuery(Op::windowIsMinimized); }
rt::Future<bool> NativeLibApiImpl::windowIsVisible() { return windowQuery(Op::windowIsVisible); }
rt::Future<void> NativeLibApiImpl::windowSetAlwaysOnTop(bool v) { return windowFlag(Op::windowSetAlwaysOnTop, v); }
rt::Future<void> NativeLibApiImpl::windowSetFullScreen(bool v) { return windowFlag(Op::windowSetFullScreen, v); }
rt::Future<void> NativeLibApiImpl::windowSetPreventClose(bool v) { return windowFlag(Op::windowSetPreventClose, v); }
rt::Future<void> NativeLibApiImpl::windowSetRoundedCorners(bool v) { return windowFlag(Op::windowSetRoundedCorners, v); }
rt::Future<void> NativeLibApiImpl::windowSetSkipTaskbar(bool v) { return windowFlag(Op::windowSetSkipTaskbar, v); }

// The effect is written as an enumeration, and the reply is one boolean.
rt::Future<bool> NativeLibApiImpl::windowIsEffectSupported(WindowEffect effect) {
  return call_.async<bool>(Op::windowIsEffectSupported, [effect](W& w) { w.enumeration(effect); },
                           [](R& r) { return r.boolean(); }, decodeErrorText);
}
rt::Future<WindowBounds> NativeLibApiImpl::windowGetBounds() {
  // The reply uses the same four-double layout as each display's bounds.
  return call_.async<WindowBounds>(Op::windowGetBounds, kNone, readBounds, decodeErrorText);
}
rt::Future<WindowPoint> NativeLibApiImpl::windowGetCursorPosition() {
  // The cursor position is read as two doubles, x then y.
  return call_.async<WindowPoint>(
      Op::windowGetCursorPosition, kNone,
      [](R& r) {
        WindowPoint p;
        p.x = r.f64();
        p.y = r.f64();
        return p;
      },
      decodeErrorText);
}
// Each display is read as bounds, work area, scale factor and a primary flag, in that order.
rt::Future<std::vector<WindowDisplay>> NativeLibApiImpl::windowGetDisplays() {
  return call_.async<std::vector<WindowDisplay>>(
      Op::windowGetDisplays, kNone,
      [](R& r) {
        return r.list([](R& x) {
          WindowDisplay d;
          d.bounds = readBounds(x);
          d.workArea = readBounds(x);
          d.scaleFactor = x.f64();
          d.isPrimary = x.boolean();
          return d;
        });
      },
      decodeErrorText);
}
// Each of the four values is written as an optional in x, y, width, height order, so any subset
// can be sent. For example, only a width of 800 writes absent, absent, 800, absent.
rt::Future<void> NativeLibApiImpl::windowSetBounds(std::optional<double> x, std::optional<double> y,
                                                   std::optional<double> width, std::optional<double> height) {
  return call_.async<void>(
      Op::windowSetBounds,
      [&](W& w) {
        for (const auto& v : {x, y, width, height}) w.optional(v, [](W& o, double d) { o.f64(d); });
      },
      {}, decodeErrorText);
}
// The effect comes first, then the optional colour as a u32 and the optional brightness as an
// enumeration.
rt::Future<void> NativeLibApiImpl::windowSetEffect(WindowEffect effect, std::optional<std::uint32_t> colour,
                                                   std::optional<WindowBrightness> brightness) {
  return call_.async<void>(
      Op::windowSetEffect,
      [&](W& w) {
        w.enumeration(effect);
        w.optional(colour, [](W& o, std::uint32_t c) { o.u32(c); });
        w.optional(brightness, [](W& o, WindowBrightness b) { o.enumeration(b); });
      },
      {}, decodeErrorText);
}
rt::Future<void> NativeLibApiImpl::windowSetMinimumSize(double width, double height) {
  return call_.async<void>(Op::windowSetMinimumSize, [&](W& w) { w.f64(width).f64(height); }, {}, decodeErrorText);
}
rt::Future<void> NativeLibApiImpl::windowSetTitleBarStyle(TitleBarStyle style) {
  return call_.async<void>(Op::windowSetTitleBarStyle, [style](W& w) { w.enumeration(style); }, {},
                           decodeErrorText);
}
// The enumeration bound comes from nativewire::kWindowSignalCount rather than a literal, unlike
// the other enum reads in this file.
rt::Stream<WindowSignal> NativeLibApiImpl::windowSignals() {
  return call_.stream<WindowSignal>(Op::windowSignals, kNone, [](R& r) {
    return r.enumeration<WindowSignal>(nativewire::kWindowSignalCount);
  });
}

}  // namespace zorvik
