// Wire indexes of the enumerations that both sides of the native bridge must
// agree on. Values travel as their 0-based position; the order here is pinned
// once and included by the library and by the client binding.
#pragma once

#include <cstdint>

namespace nativewire {

// Operation ids of the native operation table. 43, 47 and 62 are unused.
enum class Op : std::int32_t {
  ipcServerBind = 1,
  ipcServerClose = 2,
  ipcServerEvents = 3,
  ipcServerSend = 4,
  ropeCachedLinesRange = 5,
  ropeCharToLine = 6,
  ropeCreate = 7,
  ropeFromUtf8 = 8,
  ropeGetText = 9,
  ropeInsert = 10,
  ropeLenChars = 11,
  ropeLenLines = 12,
  ropeLine = 13,
  ropeLineToChar = 14,
  ropeOpenFile = 15,
  ropeRemove = 16,
  ropeSameText = 17,
  ropeSlice = 18,
  ropeSnapshot = 19,
  ropeUtf8Bytes = 20,
  ropeUploadFinish = 21,
  ropeUploadNew = 22,
  ropeUploadPush = 23,
  checkWifiSsidPermission = 24,
  currentWifiSsid = 25,
  evaluateScript = 26,
  foldsComputeAll = 27,
  foldsFindMatchingBracket = 28,
  guidesComputeViewport = 29,
  hideTray = 30,
  hotKeyEvents = 31,
  initApp = 32,
  isAutostartEnabled = 33,
  linkStream = 34,
  networkChanges = 35,
  openTrayMenu = 36,
  osMajorVersion = 37,
  readLocalMachineDword = 38,
  registerUrlScheme = 39,
  requestWifiSsidPermission = 40,
  setAutostart = 41,
  setHotKeys = 42,
  showTray = 44,
  startSystemProxy = 45,
  stopSystemProxy = 46,
  transcodeCharset = 48,
  traySignals = 49,
  windowClose = 50,
  windowEnsureInitialized = 51,
  windowFocus = 52,
  windowGetBounds = 53,
  windowGetCursorPosition = 54,
  windowGetDisplays = 55,
  windowHide = 56,
  windowIsAlwaysOnTop = 57,
  windowIsEffectSupported = 58,
  windowIsFullScreen = 59,
  windowIsMaximized = 60,
  windowIsMinimized = 61,
  windowIsVisible = 63,
  windowMaximize = 64,
  windowMinimize = 65,
  windowSetAlwaysOnTop = 66,
  windowSetBounds = 67,
  windowSetEffect = 68,
  windowSetFullScreen = 69,
  windowSetMinimumSize = 70,
  windowSetPreventClose = 71,
  windowSetRoundedCorners = 72,
  windowSetSkipTaskbar = 73,
  windowSetTitleBarStyle = 74,
  windowShow = 75,
  windowSignals = 76,
  windowStartDragging = 77,
  windowUnmaximize = 78,
  wordsExtract = 79,
};

// Changes whenever the table above changes; both sides compare it at start-up.
inline constexpr std::int32_t kInterfaceFingerprint = -1212020668;

// Reply action byte.
enum class Action : std::uint8_t { success = 0, failure = 1, streamClosed = 2, panic = 3 };

enum class IpcEventKind : std::int32_t { connected, message, disconnected, failed };
enum class EditorOpenErrorKind : std::int32_t { notFound, notUtf8, unreadable };
enum class WindowSignal : std::int32_t {
  close, maximize, unmaximize, minimize, restore, geometryChanged, enterFullScreen,
  leaveFullScreen, shouldTerminate, activate, lifecycleHidden, lifecycleInactive,
  lifecycleResumed,
};
enum class WindowEffect : std::int32_t { none, mica, blur };
enum class WindowBrightness : std::int32_t { light, dark };
enum class TitleBarStyle : std::int32_t { normal, hidden };
enum class TrayItemKind : std::int32_t { action, checkbox, separator };
enum class TrayIconPlacement : std::int32_t { leading, trailing };
enum class TraySignalKind : std::int32_t { iconActivated, menuRequested, itemSelected };
enum class HotKeyModifier : std::int32_t { alt, capsLock, control, fn, meta, shift };
enum class WifiSsidPermission : std::int32_t { granted, denied, permanentlyDenied };

inline constexpr std::int32_t kWindowSignalCount = 13;
inline constexpr std::int32_t kHotKeyModifierCount = 6;

}  // namespace nativewire
