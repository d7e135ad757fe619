// The application section of the settings document: language, dashboard
// cards, start-up and window behaviour, tray, request feed, delay-test
// time-out, certificate checking, editor options, service card, table
// column widths, record groupings, user agents and named filters. Immutable
// value; the readers accept the key names and card names of older documents.
//
//   auto app = AppSettingProps::safeFromJson(document["appSettingProps"]);
//   app.dashboardWidgets.front() == DashboardWidget::currentOutbound
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/common/record.h"
#include "app/enum/enum.h"

namespace zorvik {

struct Filter {
  std::string label;
  std::string regex;

  ZORVIK_RECORD(Filter, label, regex)

  static Filter fromJson(const Json& json);
  Json toJson() const;
};

// The ten-card default list; memoryInfo is not in it.
const List<DashboardWidget>& platformDefaultDashboardWidgets();
const List<std::string>& defaultUserAgents();
const List<Filter>& defaultFilters();

// The card list of a stored array (null gives the default), with older card
// names mapped and currentOutbound always present. Never fails.
List<DashboardWidget> dashboardWidgetsFromJson(const Json& json);

struct AppSettingProps {
  std::optional<std::string> locale;
  List<DashboardWidget> dashboardWidgets = platformDefaultDashboardWidgets();
  bool onlyStatisticsProxy = false;
  bool showNotificationStopAction = true;
  bool autoLaunch = false;
  bool silentLaunch = false;
  bool autoRun = false;
  bool openLogs = false;
  bool closeConnections = true;
  RequestFeed requestFeed = RequestFeed::live;
  std::int64_t delayTestTimeout = 8000;
  TabAnimation tabAnimation = TabAnimation::fade;
  bool floatingNavigationBar = true;
  bool autoCheckUpdate = true;
  bool sidebarExpanded = true;
  std::int64_t acceptedDisclaimerVersion = 0;
  bool minimizeOnExit = true;
  bool hidden = false;
  bool developerMode = false;
  RestoreStrategy restoreStrategy = RestoreStrategy::compatible;
  bool showTrayTitle = true;
  bool monochromeTrayIcon = true;
  bool checkCertificate = true;
  List<std::string> userAgents = defaultUserAgents();
  List<Filter> filters = defaultFilters();
  bool hideIp = false;
  bool editorLineWrap = false;
  EditorFontSize editorFontSize = EditorFontSize::standard;
  List<std::string> serviceOrder;
  List<std::string> disabledServices;
  Map<std::string, Map<std::string, double>> tableColumnWidths;
  Map<std::string, std::string> recordGroupings;

  ZORVIK_RECORD(AppSettingProps, locale, dashboardWidgets, onlyStatisticsProxy, showNotificationStopAction,
                autoLaunch, silentLaunch, autoRun, openLogs, closeConnections, requestFeed, delayTestTimeout,
                tabAnimation, floatingNavigationBar, autoCheckUpdate, sidebarExpanded, acceptedDisclaimerVersion,
                minimizeOnExit, hidden, developerMode, restoreStrategy, showTrayTitle, monochromeTrayIcon,
                checkCertificate, userAgents, filters, hideIp, editorLineWrap, editorFontSize, serviceOrder,
                disabledServices, tableColumnWidths, recordGroupings)

  // Strict: the first damaged value throws FormatError.
  static AppSettingProps fromJson(const Json& json);
  // Null gives the defaults; damage is dropped and logged under
  // "app settings".
  static AppSettingProps safeFromJson(const Json& json);
  Json toJson() const;
};

}  // namespace zorvik
