// Five small sections of the settings document: network (system proxy,
// bypass list, PAC script, listener credentials), VPN with per-application
// access control, theme, proxy-group presentation and the saved window
// geometry. Immutable values with camelCase JSON; readers accept the older
// values the Part's documents carried. The listener password never appears
// in a debugging text.
//
//   auto network = NetworkProps::fromJson(document["networkProps"]);
//   network.authentication.credentials()  // {"user:pass"} when enabled
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/common/record.h"
#include "app/enum/enum.h"

namespace zorvik {

// The seventeen stored defaults, and the first-start list with "<local>".
const List<std::string>& defaultBypassDomain();
const List<std::string>& platformDefaultBypassDomain();
// The PAC script offered by default; "%mixed-port%" stands for the port.
const std::string& defaultPacScript();

struct AuthenticationProps {
  bool enable = false;
  std::string username;
  std::string password;

  static constexpr std::string_view kMaskedFields[] = {"password"};
  ZORVIK_RECORD(AuthenticationProps, enable, username, password)

  static AuthenticationProps fromJson(const Json& json);
  // "password" in the protected text form of dav.h; a plain stored one is
  // still read.
  Json toJson() const;
  // "user:password" when enabled with a user name, else nothing.
  List<std::string> credentials() const;
};

struct NetworkProps {
  bool systemProxy = true;
  List<std::string> bypassDomain = defaultBypassDomain();
  bool pacMode = false;
  std::string pacScript = defaultPacScript();
  bool bypassPrivateRoute = true;
  bool appendSystemDns = false;
  AuthenticationProps authentication;

  ZORVIK_RECORD(NetworkProps, systemProxy, bypassDomain, pacMode, pacScript, bypassPrivateRoute, appendSystemDns,
                authentication)

  // Null gives the section default; damage throws FormatError.
  static NetworkProps fromJson(const Json& json);
  Json toJson() const;
};

struct AccessControlProps {
  bool enable = false;
  AccessControlMode mode = AccessControlMode::rejectSelected;
  List<std::string> acceptList;
  List<std::string> rejectList;
  AccessSortType sort = AccessSortType::none;
  bool isFilterSystemApp = true;
  bool isFilterNonInternetApp = true;

  ZORVIK_RECORD(AccessControlProps, enable, mode, acceptList, rejectList, sort, isFilterSystemApp,
                isFilterNonInternetApp)

  static AccessControlProps fromJson(const Json& json);
  Json toJson() const;
};

struct VpnProps {
  bool enable = true;
  bool systemProxy = true;
  bool ipv6 = true;
  bool allowBypass = true;
  bool dnsHijacking = false;
  AccessControlProps accessControlProps;

  ZORVIK_RECORD(VpnProps, enable, systemProxy, ipv6, allowBypass, dnsHijacking, accessControlProps)

  static VpnProps fromJson(const Json& json);
  Json toJson() const;
};

struct TextScale {
  bool enable = false;
  double scale = 1.0;

  ZORVIK_RECORD(TextScale, enable, scale)

  static TextScale fromJson(const Json& json);
  Json toJson() const;
};

const List<std::int64_t>& defaultPrimaryColors();

struct ThemeProps {
  std::optional<std::int64_t> primaryColor;  // ARGB; none follows the system
  List<std::int64_t> primaryColors = defaultPrimaryColors();
  ThemeMode themeMode = ThemeMode::system;
  ColorStyle colorStyle = ColorStyle::vivid;
  bool pureBlack = false;
  bool sidebarBlur = false;
  LiquidGlassMode liquidGlass = LiquidGlassMode::none;
  TextScale textScale;
  std::optional<std::string> fontFamily;

  ZORVIK_RECORD(ThemeProps, primaryColor, primaryColors, themeMode, colorStyle, pureBlack, sidebarBlur, liquidGlass,
                textScale, fontFamily)

  static constexpr std::int64_t kDefaultPrimaryColor = 0xFF007AFF;
  // What a document without a theme section has: primaryColor set.
  static const ThemeProps& sectionDefault();
  // Strict; an absent section is not its business.
  static ThemeProps fromJson(const Json& json);
  // Null gives the section default; damage is dropped and logged under
  // "theme settings".
  static ThemeProps safeFromJson(const Json& json);
  Json toJson() const;
};

// Older names are read too; anything else gives filled and standard.
ProxiesIconStyle proxiesIconStyleSafeFromJson(const Json& value);
ProxyCardType proxyCardTypeSafeFromJson(const Json& value);

struct ProxiesStyleProps {
  ProxiesType type = ProxiesType::list;
  ProxiesSortType sortType = ProxiesSortType::none;
  ProxiesLayout layout = ProxiesLayout::standard;
  ProxiesIconStyle iconStyle = ProxiesIconStyle::filled;
  ProxyCardType cardType = ProxyCardType::standard;
  bool hideTimeoutProxies = false;

  ZORVIK_RECORD(ProxiesStyleProps, type, sortType, layout, iconStyle, cardType, hideTimeoutProxies)

  static ProxiesStyleProps fromJson(const Json& json);
  Json toJson() const;
};

struct WindowProps {
  double width = 0.0;  // 0 by 0: nothing saved yet
  double height = 0.0;
  std::optional<double> top;
  std::optional<double> left;
  std::optional<double> scale;

  ZORVIK_RECORD(WindowProps, width, height, top, left, scale)

  static WindowProps fromJson(const Json& json);
  Json toJson() const;
};

}  // namespace zorvik
