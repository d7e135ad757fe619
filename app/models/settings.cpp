/*
 * Defaults, JSON readers and JSON writers for the network, VPN, theme, proxy-style and window
 * settings sections. Most readers return the section default for null and otherwise fill each
 * field through the section helpers, with a per-key fallback; every writer emits all fields.
 * Nested objects are decoded only when readObject finds them, so an absent nested section keeps
 * its default. The theme and proxy-style readers map older stored spellings onto current enum
 * values. The listener password passes through the dav password encoding in both directions.
 */
#include "app/models/settings.h"

#include "app/models/dav.h"
#include "app/models/internal/section_read.h"
#include "app/models/tolerant_decode.h"

namespace zorvik {

using namespace section;

// A function-local static built on the first call and shared by reference. NetworkProps uses it
// both as the member default and as the fallback when bypassDomain is absent.
const List<std::string>& defaultBypassDomain() {
  static const List<std::string> list{
      "*.windowsupdate.com", "*.update.microsoft.com", "*.delivery.mp.microsoft.com", "*.msftconnecttest.com",
      "ctldl.windowsupdate.com", "localhost", "*.local", "127.*", "10.*", "172.16.*", "172.17.*", "172.18.*",
      "172.19.*", "172.2*", "172.30.*", "172.31.*", "192.168.*"};
  return list;
}

// Copies the stored defaults and appends <local>, so it holds one entry more than
// defaultBypassDomain(); the lambda runs only on the first call.
const List<std::string>& platformDefaultBypassDomain() {
  static const List<std::string> list = [] {
    auto items = defaultBypassDomain().toVector();
    items.push_back("<local>");
    return List<std::string>(std::move(items));
  }();
  return list;
}

// The %mixed-port% placeholder appears twice. Plain host names go DIRECT; all other hosts try the
// HTTP proxy, then SOCKS5, then DIRECT.
const std::string& defaultPacScript() {
  static const std::string script =
      "function FindProxyForURL(url, host) {\n"
      "  if (isPlainHostName(host)) {\n"
      "    return \"DIRECT\";\n"
      "  }\n"
      "  return \"PROXY 127.0.0.1:%mixed-port%; SOCKS5 127.0.0.1:%mixed-port%; DIRECT\";\n"
      "}\n";
  return script;
}

// A null section gives the defaults. The stored password goes through decodeDavPassword, which
// receives nullopt when the key is absent; enable and username fall back to false and "".
AuthenticationProps AuthenticationProps::fromJson(const Json& json) {
  if (json.is_null()) return {};
  AuthenticationProps a;
  a.enable = readBool(json, "enable", false);
  a.username = readText(json, "username", "");
  a.password = dav_detail::decodeDavPassword(readOptionalText(json, "password"));
  return a;
}

// The password is written only in its encoded form, the counterpart of the reader's decode.
Json AuthenticationProps::toJson() const {
  Json out = Json::object();
  out["enable"] = enable;
  out["username"] = username;
  out["password"] = dav_detail::encodeDavPassword(password);
  return out;
}

// A disabled entry or an empty user name yields an empty list. An empty password still yields one
// entry: user bob with no password gives {"bob:"}.
List<std::string> AuthenticationProps::credentials() const {
  if (!enable || username.empty()) return {};
  return {username + ":" + password};
}

// The per-key fallbacks match the member defaults, so an object missing every key reads the same
// as a null section.
NetworkProps NetworkProps::fromJson(const Json& json) {
  if (json.is_null()) return {};
  NetworkProps n;
  n.systemProxy = readBool(json, "systemProxy", true);
  n.bypassDomain = readTextList(json, "bypassDomain", defaultBypassDomain());
  n.pacMode = readBool(json, "pacMode", false);
  n.pacScript = readText(json, "pacScript", defaultPacScript());
  n.bypassPrivateRoute = readBool(json, "bypassPrivateRoute", true);
  n.appendSystemDns = readBool(json, "appendSystemDns", false);
  if (const Json* auth = readObject(json, "authentication")) n.authentication = AuthenticationProps::fromJson(*auth);
  return n;
}

Json NetworkProps::toJson() const {
  Json out = Json::object();
  out["systemProxy"] = systemProxy;
  out["bypassDomain"] = textListJson(bypassDomain);
  out["pacMode"] = pacMode;
  out["pacScript"] = pacScript;
  out["bypassPrivateRoute"] = bypassPrivateRoute;
  out["appendSystemDns"] = appendSystemDns;
  out["authentication"] = authentication.toJson();
  return out;
}

// Absent keys take the member defaults: mode rejectSelected, sort none and both filter flags true.
AccessControlProps AccessControlProps::fromJson(const Json& json) {
  if (json.is_null()) return {};
  AccessControlProps a;
  a.enable = readBool(json, "enable", false);
  a.mode = readName(json, "mode", AccessControlMode::rejectSelected);
  a.acceptList = readTextList(json, "acceptList", {});
  a.rejectList = readTextList(json, "rejectList", {});
  a.sort = readName(json, "sort", AccessSortType::none);
  a.isFilterSystemApp = readBool(json, "isFilterSystemApp", true);
  a.isFilterNonInternetApp = readBool(json, "isFilterNonInternetApp", true);
  return a;
}

Json AccessControlProps::toJson() const {
  Json out = Json::object();
  out["enable"] = enable;
  out["mode"] = enumName(mode);
  out["acceptList"] = textListJson(acceptList);
  out["rejectList"] = textListJson(rejectList);
  out["sort"] = enumName(sort);
  out["isFilterSystemApp"] = isFilterSystemApp;
  out["isFilterNonInternetApp"] = isFilterNonInternetApp;
  return out;
}

// enable, systemProxy, ipv6 and allowBypass fall back to true and dnsHijacking to false; access
// control is decoded only when readObject finds it.
VpnProps VpnProps::fromJson(const Json& json) {
  if (json.is_null()) return {};
  VpnProps v;
  v.enable = readBool(json, "enable", true);
  v.systemProxy = readBool(json, "systemProxy", true);
  v.ipv6 = readBool(json, "ipv6", true);
  v.allowBypass = readBool(json, "allowBypass", true);
  v.dnsHijacking = readBool(json, "dnsHijacking", false);
  if (const Json* access = readObject(json, "accessControlProps")) {
    v.accessControlProps = AccessControlProps::fromJson(*access);
  }
  return v;
}

Json VpnProps::toJson() const {
  Json out = Json::object();
  out["enable"] = enable;
  out["systemProxy"] = systemProxy;
  out["ipv6"] = ipv6;
  out["allowBypass"] = allowBypass;
  out["dnsHijacking"] = dnsHijacking;
  out["accessControlProps"] = accessControlProps.toJson();
  return out;
}

// Null and missing keys both end at enable false and scale 1.0.
TextScale TextScale::fromJson(const Json& json) {
  if (json.is_null()) return {};
  return TextScale{readBool(json, "enable", false), readDouble(json, "scale", 1.0)};
}

Json TextScale::toJson() const {
  Json out = Json::object();
  out["enable"] = enable;
  out["scale"] = scale;
  return out;
}

// Built once; the first entry is the same value as ThemeProps::kDefaultPrimaryColor.
const List<std::int64_t>& defaultPrimaryColors() {
  static const List<std::int64_t> list{0xFF007AFF, 0xFFCB30E0, 0xFFFF2D55, 0xFFFF383C,
                                       0xFFFF8D28, 0xFFFFCC00, 0xFF34C759, 0xFF8E8E93};
  return list;
}

// Differs from a default-constructed ThemeProps only in primaryColor, which is set to
// kDefaultPrimaryColor instead of left unset.
const ThemeProps& ThemeProps::sectionDefault() {
  static const ThemeProps theme = [] {
    ThemeProps t;
    t.primaryColor = kDefaultPrimaryColor;
    return t;
  }();
  return theme;
}

namespace {

// A colorStyle key wins whenever it is present and is read by name, with vivid as the fallback.
// Otherwise the older schemeVariant text maps monochrome to monochrome, tonalSpot and neutral to
// soft, and any other value or type to vivid.
ColorStyle readColorStyle(const Json& json) {
  if (json.contains("colorStyle")) return readName(json, "colorStyle", ColorStyle::vivid);
  auto older = json.find("schemeVariant");
  if (older != json.end() && older->is_string()) {
    if (*older == "monochrome") return ColorStyle::monochrome;
    if (*older == "tonalSpot" || *older == "neutral") return ColorStyle::soft;
  }
  return ColorStyle::vivid;
}

// An older boolean form maps true to standard and false to none; any other value is read as an
// enum name, with none as the fallback.
LiquidGlassMode readLiquidGlass(const Json& json) {
  auto value = json.find("liquidGlass");
  if (value != json.end() && value->is_boolean()) {
    return value->get<bool>() ? LiquidGlassMode::standard : LiquidGlassMode::none;
  }
  return readName(json, "liquidGlass", LiquidGlassMode::none);
}

}  // namespace

// Strict reader with no null check; safeFromJson handles null. A present but non-array
// primaryColors is reported through fail, and an absent key keeps defaultPrimaryColors().
// fontFamily lives under the systemFontFamily key.
ThemeProps ThemeProps::fromJson(const Json& json) {
  ThemeProps t;
  t.primaryColor = readOptionalInt(json, "primaryColor");
  if (const Json* colors = present(json, "primaryColors")) {
    if (!colors->is_array()) fail("primaryColors", "a list", *colors);
    t.primaryColors = readIntList(json, "primaryColors");
  }
  t.themeMode = readName(json, "themeMode", ThemeMode::system);
  t.colorStyle = readColorStyle(json);
  t.pureBlack = readBool(json, "pureBlack", false);
  t.sidebarBlur = readBool(json, "sidebarBlur", false);
  t.liquidGlass = readLiquidGlass(json);
  if (const Json* scale = readObject(json, "textScale")) t.textScale = TextScale::fromJson(*scale);
  t.fontFamily = readOptionalText(json, "systemFontFamily");
  return t;
}

// Null gives sectionDefault(), which has primaryColor set, rather than a plain ThemeProps; any
// other input goes through decodeSalvaging with fromJson.
ThemeProps ThemeProps::safeFromJson(const Json& json) {
  if (json.is_null()) return sectionDefault();
  return decodeSalvaging<ThemeProps>("theme settings", json, &ThemeProps::fromJson);
}

// colorStyle and liquidGlass are written as current enum names, so the schemeVariant and boolean
// forms are read but never written back.
Json ThemeProps::toJson() const {
  Json out = Json::object();
  out["primaryColor"] = optionalJson(primaryColor);
  out["primaryColors"] = intListJson(primaryColors);
  out["themeMode"] = enumName(themeMode);
  out["colorStyle"] = enumName(colorStyle);
  out["pureBlack"] = pureBlack;
  out["sidebarBlur"] = sidebarBlur;
  out["liquidGlass"] = enumName(liquidGlass);
  out["textScale"] = textScale.toJson();
  out["systemFontFamily"] = optionalJson(fontFamily);
  return out;
}

// Compares against JSON strings, so a non-string or unknown value gives filled; icon and none map
// to plain and hidden.
ProxiesIconStyle proxiesIconStyleSafeFromJson(const Json& value) {
  if (value == "plain" || value == "icon") return ProxiesIconStyle::plain;
  if (value == "hidden" || value == "none") return ProxiesIconStyle::hidden;
  return ProxiesIconStyle::filled;
}

// expand and min map to loose and compact; anything else gives standard.
ProxyCardType proxyCardTypeSafeFromJson(const Json& value) {
  if (value == "loose" || value == "expand") return ProxyCardType::loose;
  if (value == "compact" || value == "min") return ProxyCardType::compact;
  return ProxyCardType::standard;
}

ProxiesStyleProps ProxiesStyleProps::fromJson(const Json& json) {
  if (json.is_null()) return {};
  ProxiesStyleProps p;
  p.type = readName(json, "type", ProxiesType::list);
  p.sortType = readName(json, "sortType", ProxiesSortType::none);
  p.layout = readName(json, "layout", ProxiesLayout::standard);
  // iconStyle and cardType use the tolerant mappers above instead of readName, so any value that
  // is present still ends at some style.
  const Json* icon = present(json, "iconStyle");
  p.iconStyle = icon ? proxiesIconStyleSafeFromJson(*icon) : ProxiesIconStyle::filled;
  const Json* card = present(json, "cardType");
  p.cardType = card ? proxyCardTypeSafeFromJson(*card) : ProxyCardType::standard;
  p.hideTimeoutProxies = readBool(json, "hideTimeoutProxies", false);
  return p;
}

Json ProxiesStyleProps::toJson() const {
  Json out = Json::object();
  out["type"] = enumName(type);
  out["sortType"] = enumName(sortType);
  out["layout"] = enumName(layout);
  out["iconStyle"] = enumName(iconStyle);
  out["cardType"] = enumName(cardType);
  out["hideTimeoutProxies"] = hideTimeoutProxies;
  return out;
}

// width and height fall back to 0.0; top, left and scale stay unset when absent.
WindowProps WindowProps::fromJson(const Json& json) {
  if (json.is_null()) return {};
  WindowProps w;
  w.width = readDouble(json, "width", 0.0);
  w.height = readDouble(json, "height", 0.0);
  w.top = readOptionalDouble(json, "top");
  w.left = readOptionalDouble(json, "left");
  w.scale = readOptionalDouble(json, "scale");
  return w;
}

Json WindowProps::toJson() const {
  Json out = Json::object();
  out["width"] = width;
  out["height"] = height;
  out["top"] = optionalJson(top);
  out["left"] = optionalJson(left);
  out["scale"] = optionalJson(scale);
  return out;
}

}  // namespace zorvik
