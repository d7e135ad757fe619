// The free wrappers of the operation table, grouped by area.
#include "app/native_api/device.h"
#include "app/native_api/editor.h"
#include "app/native_api/hotkey.h"
#include "app/native_api/launch.h"
#include "app/native_api/native_api.h"
#include "app/native_api/network.h"
#include "app/native_api/proxy.h"
#include "app/native_api/script.h"
#include "app/native_api/wifi.h"

namespace zorvik {
namespace {
// The singleton is looked up on every call rather than cached, so each wrapper uses whatever api()
// returns at the moment it is called.
NativeLibApi& api() { return NativeLib::instance().api(); }
}  // namespace

// Forwards its arguments unchanged, as every wrapper below does; results, futures and streams come
// straight from the library API.
rt::Future<std::vector<NativeFoldRange>> foldsComputeAll(const RopeBridge& rope, std::uint64_t tabSize) {
  return api().foldsComputeAll(rope, tabSize);
}
// Returns its value directly rather than through a Future, as guidesComputeViewport, setHotKeys
// and readLocalMachineDword also do.
std::optional<std::uint64_t> foldsFindMatchingBracket(const RopeBridge& rope, std::uint64_t offset) {
  return api().foldsFindMatchingBracket(rope, offset);
}
std::vector<GuideBlock> guidesComputeViewport(const RopeBridge& rope, std::uint64_t firstLine, std::uint64_t lastLine,
                                              std::uint64_t tabSize) {
  return api().guidesComputeViewport(rope, firstLine, lastLine, tabSize);
}
rt::Future<std::vector<std::string>> wordsExtract(const RopeBridge& rope) { return api().wordsExtract(rope); }

// Returns the script's result as a Future of text; configuration is passed through without being
// read here.
rt::Future<std::string> evaluateScript(const std::string& script, const std::string& configuration) {
  return api().evaluateScript(script, configuration);
}
rt::Future<std::optional<std::string>> transcodeCharset(const std::string& bytes, const std::string& label,
                                                        bool lossy) {
  return api().transcodeCharset(bytes, label, lossy);
}
// Non-const globals pointing at the two wrappers above. Calls made through them reach the library
// until something assigns a different function.
ScriptEvaluator scriptEvaluator = &evaluateScript;
CharsetTranscoder charsetTranscoder = &transcodeCharset;

// Like the other direct wrappers, this returns its list of failures at once.
std::vector<HotKeyFailure> setHotKeys(const std::vector<HotKeySpec>& specs) { return api().setHotKeys(specs); }
rt::Stream<std::uint32_t> hotKeyEvents() { return api().hotKeyEvents(); }

rt::Future<bool> setAutostart(const std::string& appName, const std::string& secondName, const std::string& executable,
                              bool enabled) {
  return api().setAutostart(appName, secondName, executable, enabled);
}
rt::Future<bool> isAutostartEnabled(const std::string& appName, const std::string& executable) {
  return api().isAutostartEnabled(appName, executable);
}
rt::Future<bool> registerUrlScheme(const std::string& scheme, const std::string& executable) {
  return api().registerUrlScheme(scheme, executable);
}
// Answers directly and is empty when the library returns no value.
std::optional<std::uint32_t> readLocalMachineDword(const std::string& keyPath, const std::string& valueName) {
  return api().readLocalMachineDword(keyPath, valueName);
}
rt::Future<std::uint32_t> osMajorVersion() { return api().osMajorVersion(); }

// The bypass list and optional PAC script pass through untouched; the wrapper adds no defaults.
rt::Future<bool> startSystemProxy(std::uint32_t port, const std::vector<std::string>& bypass,
                                  const std::optional<std::string>& pacScript) {
  return api().startSystemProxy(port, bypass, pacScript);
}
rt::Future<bool> stopSystemProxy() { return api().stopSystemProxy(); }

// networkChanges and hotKeyEvents are the only wrappers here that return streams.
rt::Stream<NetworkState> networkChanges() { return api().networkChanges(); }
rt::Future<std::optional<std::string>> currentWifiSsid() { return api().currentWifiSsid(); }
rt::Future<WifiSsidPermission> checkWifiSsidPermission() { return api().checkWifiSsidPermission(); }
rt::Future<WifiSsidPermission> requestWifiSsidPermission() { return api().requestWifiSsidPermission(); }

}  // namespace zorvik
