/*
 * Reads and writes the application section of the settings JSON. fromJson reads each key through
 * the shared section readers, each with a per-key default. Older key names are first turned into a
 * one-key object by a small helper, so the normal reader validates it. dashboardWidgetsFromJson
 * turns a stored card array into the current card list: it maps older card names, removes
 * duplicates and adds currentOutbound where a list lacks it. safeFromJson wraps fromJson in
 * decodeSalvaging. toJson writes every field under its current key name only, so a decoded older
 * document is saved back in the current layout.
 */
#include "app/models/app_setting_props.h"

#include <set>

#include "app/models/internal/section_read.h"
#include "app/models/tolerant_decode.h"

namespace zorvik {

using namespace section;

// Filters have no per-field defaults. If either read gives no value, decoding stops with
// FormatError.
Filter Filter::fromJson(const Json& json) {
  auto label = readOptionalText(json, "label");
  auto regex = readOptionalText(json, "regex");
  if (!label || !regex) throw FormatError("A filter needs a \"label\" and a \"regex\" text");
  return Filter{*label, *regex};
}

Json Filter::toJson() const {
  Json out = Json::object();
  out["label"] = label;
  out["regex"] = regex;
  return out;
}

// A function-local static, built once on first call. Every caller shares this one ten-card list by
// reference.
const List<DashboardWidget>& platformDefaultDashboardWidgets() {
  using D = DashboardWidget;
  static const List<DashboardWidget> list{D::currentOutbound, D::networkSpeed,   D::outboundMode, D::vpnButton,
                                          D::networkTakeover, D::intranetIp,     D::serviceStatus, D::profiles,
                                          D::proxyGroups,     D::connectionStats};
  return list;
}

// userAgentsValue compares a stored custom agent against this list and builds the merged list from
// it.
const List<std::string>& defaultUserAgents() {
  static const List<std::string> list{"rozav-edizo/v2.4.2", "ClashforWindows/0.19.23"};
  return list;
}

// Each pattern starts with (?i), so matching ignores case. Two-letter codes such as hk are wrapped
// in lookarounds that forbid a letter on either side, so the code does not match inside a longer
// word.
const List<Filter>& defaultFilters() {
  static const List<Filter> list{
      {"Hong Kong", "(?i)🇭🇰|港|(?<![a-z])hk(?![a-z])|hong\\s*kong"},
      {"Taiwan", "(?i)🇹🇼|台湾|台灣|台北|新北|彰化|(?<![a-z])tw(?![a-z])|taiwan"},
      {"Japan", "(?i)🇯🇵|日本|东京|東京|大阪|埼玉|(?<![a-z])jp(?![a-z])|japan|tokyo|osaka"},
      {"Singapore", "(?i)🇸🇬|新加坡|狮城|獅城|(?<![a-z])sg(?![a-z])|singapore"},
      {"United States",
       "(?i)🇺🇸|美国|美國|美西|美东|美東|洛杉矶|圣何塞|西雅图|硅谷|纽约|(?<![a-z])usa?(?![a-z])|united\\s*states"},
      {"South Korea", "(?i)🇰🇷|韩国|韓國|首尔|首爾|(?<![a-z])kr(?![a-z])|korea|seoul"},
      {"United Kingdom", "(?i)🇬🇧|英国|英國|伦敦|倫敦|(?<![a-z])(uk|gb)(?![a-z])|united\\s*kingdom|britain|london"},
      {"Remaining Traffic", "(?i)剩余|剩餘|已用|流量\\s*[:：]|traffic|remaining"},
      {"Expiry Date", "(?i)到期|过期|過期|有效期|expir"},
      {"Traffic Reset", "(?i)重置|reset"},
      {"Website & Notices",
       "(?i)官网|官網|网址|網址|域名|公告|套餐|客服|群组|群組|频道|頻道|website|telegram|(?<![a-z])tg(?![a-z])"},
  };
  return list;
}

namespace {

// Non-string entries give no card. The older-name table is checked first, so "systemProxyButton"
// and "tunButton" both become networkTakeover. Any other name goes to enumFromName for the current
// card names.
std::optional<DashboardWidget> cardOf(const Json& entry) {
  if (!entry.is_string()) return std::nullopt;
  const auto& name = entry.get_ref<const std::string&>();
  using D = DashboardWidget;
  static const std::pair<const char*, D> kOlder[] = {
      {"networkDetection", D::intranetIp},   {"outboundModeV2", D::outboundMode},
      {"systemProxyButton", D::networkTakeover}, {"tunButton", D::networkTakeover},
      {"connections", D::connectionStats},   {"requests", D::connectionStats},
      {"dnsQueries", D::connectionStats},    {"trafficUsage", D::networkSpeed},
  };
  for (const auto& [older, card] : kOlder) {
    if (name == older) return card;
  }
  return enumFromName<D>(name);
}

// A linear scan that keeps the first occurrence and its position. Several older names can map to
// one card; for example, ["connections", "requests"] yields a single connectionStats.
void addOnce(std::vector<DashboardWidget>& cards, DashboardWidget card) {
  for (auto existing : cards) {
    if (existing == card) return;
  }
  cards.push_back(card);
}

// Absent when the key is missing: the caller then uses its default.
Json userAgentsValue(const Json& json) {
  // The current key wins even when customUserAgent is also present. Its value is passed on
  // unchanged for the reader to check.
  if (json.contains("userAgents")) return json["userAgents"];
  auto custom = json.find("customUserAgent");
  if (custom == json.end() || !custom->is_string()) return nullptr;
  std::string text = custom->get<std::string>();
  // Trims spaces, tabs, CR and LF from both ends. A value that is entirely whitespace gives null,
  // so the defaults apply.
  auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return nullptr;
  text = text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
  // A custom agent equal to a default gives null rather than a list that names it twice.
  for (const auto& known : defaultUserAgents()) {
    if (text == known) return nullptr;
  }
  // Otherwise the result is the two defaults followed by the trimmed agent; for example, "
  // MyAgent/1 " is stored third as "MyAgent/1".
  Json out = textListJson(defaultUserAgents());
  out.push_back(text);
  return out;
}

Json tabAnimationValue(const Json& json) {
  if (json.contains("tabAnimation")) return json["tabAnimation"];
  auto older = json.find("isAnimateToPage");
  if (older == json.end() || !older->is_boolean()) return nullptr;
  // The older boolean maps true to "slide" and false to "fade". A non-boolean gives null, so the
  // reader's default of fade applies.
  return older->get<bool>() ? "slide" : "fade";
}

Json sidebarExpandedValue(const Json& json) {
  if (json.contains("sidebarExpanded")) return json["sidebarExpanded"];
  auto older = json.find("showLabel");
  // The older showLabel value is copied whatever its type, so readBool still rejects a non-boolean
  // one.
  return older == json.end() ? Json(nullptr) : *older;
}

}  // namespace

// A non-array gives the default list. If any entry is the string "currentOutbound", the array is
// taken to be in the current format: it is decoded in stored order with duplicates removed, and
// currentOutbound is not moved.
List<DashboardWidget> dashboardWidgetsFromJson(const Json& json) {
  if (!json.is_array()) return platformDefaultDashboardWidgets();
  bool current = false;
  for (const auto& entry : json) current = current || (entry.is_string() && entry == "currentOutbound");
  std::vector<DashboardWidget> cards;
  if (current) {
    for (const auto& entry : json) {
      if (auto card = cardOf(entry)) addOnce(cards, *card);
    }
    return List<DashboardWidget>(std::move(cards));
  }
  // Otherwise the array is in an older format. Its names are gathered into a set, with
  // outboundModeV2 spelled outboundMode, so it can be compared with the older default regardless
  // of order or repeats.
  std::set<std::string> names;
  for (const auto& entry : json) {
    if (!entry.is_string()) {
      names.insert("");  // keeps the set from matching the older default
      continue;
    }
    std::string name = entry.get<std::string>();
    names.insert(name == "outboundModeV2" ? "outboundMode" : name);
  }
  static const std::set<std::string> kOlderDefault{"networkSpeed",  "systemProxyButton", "tunButton",
                                                   "outboundMode",  "networkDetection",  "trafficUsage",
                                                   "intranetIp"};
  // An unchanged older default is replaced by the current default list rather than translated card
  // by card.
  if (names == kOlderDefault) return platformDefaultDashboardWidgets();
  std::vector<DashboardWidget> decoded;
  for (const auto& entry : json) {
    if (auto card = cardOf(entry)) addOnce(decoded, *card);
  }
  // Nothing decoded. If every entry is a retired card name, only currentOutbound is kept. An empty
  // array also takes this path, because retired stays true when there are no entries, so [] gives
  // [currentOutbound].
  if (decoded.empty()) {
    bool retired = true;
    for (const auto& entry : json) {
      retired = retired && entry.is_string() &&
                (entry == "runTime" || entry == "overrideDnsButton" || entry == "overrideNtpButton");
    }
    if (retired) return List<DashboardWidget>{DashboardWidget::currentOutbound};
    return platformDefaultDashboardWidgets();
  }
  // Older lists get currentOutbound in front; for example, ["networkSpeed", "tunButton"] gives
  // [currentOutbound, networkSpeed, networkTakeover]. At this point cards is still empty, because
  // only the current-format path filled it and that path returned.
  cards.push_back(DashboardWidget::currentOutbound);
  for (auto card : decoded) addOnce(cards, card);
  return List<DashboardWidget>(std::move(cards));
}

// Strict reading: any reader or fail() call throws on the first bad value. dashboardWidgets and
// filters keep their field defaults unless their key is present, and a present one must be an
// array.
AppSettingProps AppSettingProps::fromJson(const Json& json) {
  AppSettingProps a;
  a.locale = readOptionalText(json, "locale");
  if (const Json* cards = present(json, "dashboardWidgets")) {
    if (!cards->is_array()) fail("dashboardWidgets", "a list", *cards);
    a.dashboardWidgets = dashboardWidgetsFromJson(*cards);
  }
  a.onlyStatisticsProxy = readBool(json, "onlyStatisticsProxy", false);
  a.showNotificationStopAction = readBool(json, "showNotificationStopAction", true);
  a.autoLaunch = readBool(json, "autoLaunch", false);
  a.silentLaunch = readBool(json, "silentLaunch", false);
  a.autoRun = readBool(json, "autoRun", false);
  a.openLogs = readBool(json, "openLogs", false);
  a.closeConnections = readBool(json, "closeConnections", true);
  a.requestFeed = readName(json, "requestFeed", RequestFeed::live);
  a.delayTestTimeout = readInt(json, "delayTestTimeout", 8000);
  // The helper's result is placed under the current key in a scratch object, so readName applies
  // its usual checks. A null result is treated as missing, so the default applies.
  Json tab = Json::object();
  tab["tabAnimation"] = tabAnimationValue(json);
  a.tabAnimation = readName(tab, "tabAnimation", TabAnimation::fade);
  a.floatingNavigationBar = readBool(json, "floatingNavigationBar", true);
  a.autoCheckUpdate = readBool(json, "autoCheckUpdate", true);
  Json sidebar = Json::object();
  sidebar["sidebarExpanded"] = sidebarExpandedValue(json);
  a.sidebarExpanded = readBool(sidebar, "sidebarExpanded", true);
  a.acceptedDisclaimerVersion = readInt(json, "acceptedDisclaimerVersion", 0);
  a.minimizeOnExit = readBool(json, "minimizeOnExit", true);
  a.hidden = readBool(json, "hidden", false);
  a.developerMode = readBool(json, "developerMode", false);
  a.restoreStrategy = readName(json, "restoreStrategy", RestoreStrategy::compatible);
  a.showTrayTitle = readBool(json, "showTrayTitle", true);
  a.monochromeTrayIcon = readBool(json, "monochromeTrayIcon", true);
  a.checkCertificate = readBool(json, "checkCertificate", true);
  Json agents = Json::object();
  agents["userAgents"] = userAgentsValue(json);
  a.userAgents = readTextList(agents, "userAgents", defaultUserAgents());
  if (const Json* filters = present(json, "filters")) {
    if (!filters->is_array()) fail("filters", "a list", *filters);
    std::vector<Filter> items;
    for (const auto& item : *filters) items.push_back(Filter::fromJson(item));
    a.filters = List<Filter>(std::move(items));
  }
  a.hideIp = readBool(json, "hideIp", false);
  a.editorLineWrap = readBool(json, "editorLineWrap", false);
  a.editorFontSize = readName(json, "editorFontSize", EditorFontSize::standard);
  a.serviceOrder = readTextList(json, "serviceOrder", {});
  a.disabledServices = readTextList(json, "disabledServices", {});
  // Every table must be an object, and every column width must be a number, which is stored as a
  // double. Any other value fails the whole section.
  if (const Json* tables = readObject(json, "tableColumnWidths")) {
    std::vector<std::pair<std::string, Map<std::string, double>>> entries;
    for (auto table = tables->begin(); table != tables->end(); ++table) {
      if (!table->is_object()) fail("tableColumnWidths", "a map of maps", *table);
      std::vector<std::pair<std::string, double>> widths;
      for (auto column = table->begin(); column != table->end(); ++column) {
        Number number;
        if (!jsonNumber(*column, number)) fail("tableColumnWidths", "a number", *column);
        widths.emplace_back(column.key(), number.toDouble());
      }
      entries.emplace_back(table.key(), Map<std::string, double>(std::move(widths)));
    }
    a.tableColumnWidths = Map<std::string, Map<std::string, double>>(std::move(entries));
  }
  a.recordGroupings = readTextMap(json, "recordGroupings");
  return a;
}

// A null section gives the defaults directly, without going through decodeSalvaging. Any other
// value is decoded by fromJson, with damage handled under the "app settings" label.
AppSettingProps AppSettingProps::safeFromJson(const Json& json) {
  if (json.is_null()) return AppSettingProps{};
  return decodeSalvaging<AppSettingProps>("app settings", json, &AppSettingProps::fromJson);
}

// Writes every field, even those still at their defaults. Cards, feed, animation, strategy and
// font size are written by enumName. Older keys such as isAnimateToPage, showLabel and
// customUserAgent are never written.
Json AppSettingProps::toJson() const {
  Json out = Json::object();
  out["locale"] = optionalJson(locale);
  Json cards = Json::array();
  for (auto card : dashboardWidgets) cards.push_back(std::string(enumName(card)));
  out["dashboardWidgets"] = std::move(cards);
  out["onlyStatisticsProxy"] = onlyStatisticsProxy;
  out["showNotificationStopAction"] = showNotificationStopAction;
  out["autoLaunch"] = autoLaunch;
  out["silentLaunch"] = silentLaunch;
  out["autoRun"] = autoRun;
  out["openLogs"] = openLogs;
  out["closeConnections"] = closeConnections;
  out["requestFeed"] = enumName(requestFeed);
  out["delayTestTimeout"] = delayTestTimeout;
  out["tabAnimation"] = enumName(tabAnimation);
  out["floatingNavigationBar"] = floatingNavigationBar;
  out["autoCheckUpdate"] = autoCheckUpdate;
  out["sidebarExpanded"] = sidebarExpanded;
  out["acceptedDisclaimerVersion"] = acceptedDisclaimerVersion;
  out["minimizeOnExit"] = minimizeOnExit;
  out["hidden"] = hidden;
  out["developerMode"] = developerMode;
  out["restoreStrategy"] = enumName(restoreStrategy);
  out["showTrayTitle"] = showTrayTitle;
  out["monochromeTrayIcon"] = monochromeTrayIcon;
  out["checkCertificate"] = checkCertificate;
  out["userAgents"] = textListJson(userAgents);
  Json list = Json::array();
  for (const auto& filter : filters) list.push_back(filter.toJson());
  out["filters"] = std::move(list);
  out["hideIp"] = hideIp;
  out["editorLineWrap"] = editorLineWrap;
  out["editorFontSize"] = enumName(editorFontSize);
  out["serviceOrder"] = textListJson(serviceOrder);
  out["disabledServices"] = textListJson(disabledServices);
  Json tables = Json::object();
  for (const auto& [table, widths] : tableColumnWidths) {
    Json columns = Json::object();
    for (const auto& [column, width] : widths) columns[column] = width;
    tables[table] = std::move(columns);
  }
  out["tableColumnWidths"] = std::move(tables);
  out["recordGroupings"] = textMapJson(recordGroupings);
  return out;
}

}  // namespace zorvik
