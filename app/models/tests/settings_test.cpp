/*
 * Tests the settings model: the tolerant fromJson and safeFromJson readers, the strict readers,
 * how older keys and values are carried into current fields, how damaged values are dropped or
 * reset to defaults, and that passwords and secrets stay out of written JSON and toString text.
 * The fixture routes commonPrint's console into a vector so tests can check what was logged. It
 * clears that hook afterwards, so later tests write to the normal console. Most tests parse
 * raw-string inputs and compare whole records, so they rely on each record's equality operator.
 */
#include <gtest/gtest.h>

#include "app/common/print.h"
#include "app/models/config.h"

namespace zorvik {
namespace {

// Lets raw-string literals be read as Json; a malformed literal throws from Json::parse and so
// fails the test instead of reaching the reader under test.
Json parse(const char* text) { return Json::parse(text); }

// Widget enums become their names, so a failing comparison prints readable lists and cases can be
// written as plain strings.
std::vector<std::string> cardNames(const List<DashboardWidget>& cards) {
  std::vector<std::string> out;
  for (auto card : cards) out.emplace_back(enumName(card));
  return out;
}

class SettingsTest : public ::testing::Test {
 protected:
  // Each logged line is kept in order; tests that expect no complaints check that lines stays
  // empty.
  void SetUp() override {
    commonPrint().setConsole([this](std::string_view line) { lines.emplace_back(line); });
  }
  // Clearing the hook matters because the lambda captures this, and the fixture is destroyed after
  // each test.
  void TearDown() override { commonPrint().setConsole(nullptr); }
  std::vector<std::string> lines;
};

TEST_F(SettingsTest, EmptySectionsReadAsTheirDefaults) {
  EXPECT_EQ(AppSettingProps::fromJson(Json::object()), AppSettingProps{});
  EXPECT_EQ(AppSettingProps{}.filters.size(), 11u);
  EXPECT_EQ(AppSettingProps{}.dashboardWidgets.size(), 10u);
  auto network = NetworkProps::fromJson(Json::object());
  EXPECT_EQ(network.bypassDomain.size(), 17u);
  EXPECT_EQ(network.bypassDomain.back(), "192.168.*");
  // An explicit empty list stays empty rather than being refilled, so only an absent key yields
  // the 17 default domains.
  EXPECT_TRUE(NetworkProps::fromJson(parse(R"({"bypassDomain": []})")).bypassDomain.empty());
  EXPECT_EQ(VpnProps::fromJson(Json::object()), VpnProps{});
  // An empty object leaves primaryColor unset, while a null document takes the fallback path that
  // restores the default color, so the two inputs give different results.
  EXPECT_FALSE(ThemeProps::safeFromJson(Json::object()).primaryColor);
  EXPECT_EQ(ThemeProps::safeFromJson(nullptr).primaryColor, 0xFF007AFF);
  // Width and height alone fill the first two fields, and every other field keeps its default.
  EXPECT_EQ(WindowProps::fromJson(parse(R"({"width": 1280, "height": 880})")), (WindowProps{1280.0, 880.0}));
  // Only the opening line of the default PAC script is pinned.
  EXPECT_EQ(defaultPacScript().substr(0, 38), "function FindProxyForURL(url, host) {\n");
  // None of these reads logs anything, so absent keys are never treated as damage.
  EXPECT_TRUE(lines.empty());
}

TEST_F(SettingsTest, DashboardCardsMigrateFromOlderLists) {
  struct Case {
    const char* json;
    std::vector<std::string> cards;
  };
  // The defaults depend on the platform, so cases that expect them compare against this computed
  // list rather than a fixed one.
  auto defaults = cardNames(platformDefaultDashboardWidgets());
  // Traced cases: runTime is dropped, tunButton and systemProxyButton together become one
  // networkTakeover, requests becomes connectionStats, and unknown names such as gone are dropped.
  // currentOutbound is put first when it is missing and left in place when present. null and the
  // two listed older layouts yield the platform defaults.
  const Case cases[] = {
      {"[]", {"currentOutbound"}},
      {R"(["runTime"])", {"currentOutbound"}},
      {R"(["runTime", "gone"])", defaults},
      {R"(["networkSpeed", "tunButton", "outboundModeV2", "networkDetection", "trafficUsage", "intranetIp",
          "systemProxyButton"])",
       defaults},
      {R"(["tunButton", "systemProxyButton", "requests"])", {"currentOutbound", "networkTakeover", "connectionStats"}},
      {R"(["currentOutbound", "tunButton", "systemProxyButton", "memoryInfo", "gone"])",
       {"currentOutbound", "networkTakeover", "memoryInfo"}},
      {R"(["networkSpeed", "profiles"])", {"currentOutbound", "networkSpeed", "profiles"}},
      {R"(["networkSpeed", "currentOutbound"])", {"networkSpeed", "currentOutbound"}},
      {"null", defaults},
  };
  for (const auto& c : cases) {
    // All cases share one assertion, so the trace names the input that failed.
    SCOPED_TRACE(c.json);
    EXPECT_EQ(cardNames(dashboardWidgetsFromJson(parse(c.json))), c.cards);
  }
}

TEST_F(SettingsTest, OlderApplicationKeysAreRead) {
  // The stored customUserAgent is trimmed and appended after the two default agents in userAgents.
  auto custom = AppSettingProps::fromJson(parse(R"({"customUserAgent": "  my-agent/1 "})"));
  EXPECT_EQ(custom.userAgents, (List<std::string>{"rozav-edizo/v2.4.2", "ClashforWindows/0.19.23", "my-agent/1"}));
  // A value already among the defaults, a blank value, or a userAgents key that is present even as
  // null all leave the default agent list unchanged.
  for (const char* text : {R"({"customUserAgent": "ClashforWindows/0.19.23"})", R"({"customUserAgent": "  "})",
                           R"({"userAgents": null, "customUserAgent": "x"})"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(AppSettingProps::fromJson(parse(text)).userAgents, defaultUserAgents());
  }
  // The older isAnimateToPage flag gives slide only when tabAnimation is absent; an explicit
  // tabAnimation wins.
  EXPECT_EQ(AppSettingProps::fromJson(parse(R"({"isAnimateToPage": true})")).tabAnimation, TabAnimation::slide);
  EXPECT_EQ(AppSettingProps::fromJson(parse(R"({"isAnimateToPage": true, "tabAnimation": "fade"})")).tabAnimation,
            TabAnimation::fade);
  // The older showLabel key feeds sidebarExpanded.
  EXPECT_FALSE(AppSettingProps::fromJson(parse(R"({"showLabel": false})")).sidebarExpanded);
  auto widths = AppSettingProps::fromJson(parse(R"({"tableColumnWidths": {"requests": {"host": 120}}})"));
  // Nested column widths survive as numbers, with 120 reading back as 120.0.
  EXPECT_EQ(*widths.tableColumnWidths.at("requests").find("host"), 120.0);
  Json written = custom.toJson();
  // The written form has 32 keys and drops the older customUserAgent key. Reading it back still
  // gives the same record, because the custom agent now lives in userAgents.
  EXPECT_EQ(written.size(), 32u);
  EXPECT_FALSE(written.contains("customUserAgent"));
  EXPECT_EQ(AppSettingProps::fromJson(written), custom);
}

TEST_F(SettingsTest, DamagedApplicationValuesAreDroppedAndLogged) {
  // Only the unknown requestFeed value is reset to live, while hideIp keeps its value, and exactly
  // one line names the dropped key.
  auto feed = AppSettingProps::safeFromJson(parse(R"({"requestFeed": "history", "hideIp": true})"));
  EXPECT_EQ(feed.requestFeed, RequestFeed::live);
  EXPECT_TRUE(feed.hideIp);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("Discarded damaged app settings values requestFeed: "), std::string::npos);

  // A filter entry without a regex is dropped on its own. A list whose only entry is damaged falls
  // back to the default filters, but an explicitly empty list stays empty.
  auto filters = AppSettingProps::safeFromJson(parse(R"({"filters": [{"label": "a"}, {"label": "b", "regex": "b"}]})"));
  EXPECT_EQ(filters.filters, (List<Filter>{{"b", "b"}}));
  EXPECT_EQ(AppSettingProps::safeFromJson(parse(R"({"filters": [{"label": "a"}]})")).filters, defaultFilters());
  EXPECT_TRUE(AppSettingProps::safeFromJson(parse(R"({"filters": []})")).filters.empty());
}

TEST_F(SettingsTest, ThemeAndStyleReadOlderValues) {
  struct Case {
    const char* json;
    ColorStyle style;
    LiquidGlassMode glass;
  };
  // schemeVariant is the older key: tonalSpot gives soft and monochrome gives monochrome, unless
  // colorStyle is present. liquidGlass accepts the older booleans (true gives standard, false
  // gives none) as well as names. An unknown name falls back to none, and colorStyle keeps its
  // vivid default.
  const Case cases[] = {
      {R"({"schemeVariant": "tonalSpot"})", ColorStyle::soft, LiquidGlassMode::none},
      {R"({"schemeVariant": "monochrome"})", ColorStyle::monochrome, LiquidGlassMode::none},
      {R"({"schemeVariant": "monochrome", "colorStyle": "tinted"})", ColorStyle::tinted, LiquidGlassMode::none},
      {R"({"liquidGlass": true})", ColorStyle::vivid, LiquidGlassMode::standard},
      {R"({"liquidGlass": false})", ColorStyle::vivid, LiquidGlassMode::none},
      {R"({"liquidGlass": "ultra"})", ColorStyle::vivid, LiquidGlassMode::ultra},
      {R"({"liquidGlass": "max"})", ColorStyle::vivid, LiquidGlassMode::none},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    auto theme = ThemeProps::safeFromJson(parse(c.json));
    EXPECT_EQ(theme.colorStyle, c.style);
    EXPECT_EQ(theme.liquidGlass, c.glass);
  }
  // The strict reader throws on the same unknown name instead of falling back.
  EXPECT_THROW(ThemeProps::fromJson(parse(R"({"liquidGlass": "max"})")), FormatError);
  // A textScale object carrying only scale reads the other field as false, and the integer 2 reads
  // as 2.0.
  auto scale = ThemeProps::fromJson(parse(R"({"textScale": {"scale": 2}})")).textScale;
  EXPECT_EQ(scale, (TextScale{false, 2.0}));

  // The older names icon and min map to plain and compact, and writing uses the new name.
  auto style = ProxiesStyleProps::fromJson(parse(R"({"iconStyle": "icon", "cardType": "min"})"));
  EXPECT_EQ(style.iconStyle, ProxiesIconStyle::plain);
  EXPECT_EQ(style.cardType, ProxyCardType::compact);
  EXPECT_EQ(style.toJson()["iconStyle"], "plain");
  // A number where a card type name is expected falls back to standard instead of throwing.
  EXPECT_EQ(ProxiesStyleProps::fromJson(parse(R"({"cardType": 3})")).cardType, ProxyCardType::standard);
}

TEST_F(SettingsTest, CredentialsNeedAUserNameAndStayOutOfDebuggingTexts) {
  // Credentials need a non-empty username. An empty password is allowed and yields "me:", and
  // disabled authentication yields nothing even with both fields set.
  AuthenticationProps auth{true, "", "pw"};
  EXPECT_TRUE(auth.credentials().empty());
  auth.username = "me";
  auth.password = "";
  EXPECT_EQ(auth.credentials(), List<std::string>{"me:"});
  auth.password = "hunter2";
  // toString masks the password and the written JSON never holds its plain text, yet
  // fromJson(toJson()) restores it. The password is therefore written in another form.
  EXPECT_EQ(auth.toString(), "AuthenticationProps(enable: true, username: me, password: ***)");
  EXPECT_EQ(auth.toJson().dump().find("hunter2"), std::string::npos);
  EXPECT_EQ(AuthenticationProps::fromJson(auth.toJson()), auth);
  // A plain-text password in a stored document is still read as is.
  EXPECT_EQ(AuthenticationProps::fromJson(parse(R"({"password": "typed"})")).password, "typed");
  EXPECT_TRUE((AuthenticationProps{false, "me", "pw"}.credentials().empty()));
}

TEST_F(SettingsTest, HotKeysReadNamesExactly) {
  auto exit = HotKeyAction::fromJson(parse(R"({"action": "exit"})"));
  EXPECT_EQ(exit, (HotKeyAction{HotAction::exit, std::nullopt, {}}));
  // The key 65.7 is truncated to 65. A duplicate modifier collapses and the written order keeps
  // the first-seen order, yet equality ignores order, so {control, shift} matches.
  auto binding = HotKeyAction::fromJson(parse(R"({"action": "tun", "key": 65.7, "modifiers": ["shift", "control", "shift"]})"));
  EXPECT_EQ(binding.key, 65);
  EXPECT_EQ(binding.toJson().dump(), R"({"action":"tun","key":65,"modifiers":["shift","control"]})");
  EXPECT_EQ(binding, (HotKeyAction{HotAction::tun, 65, {KeyboardModifier::control, KeyboardModifier::shift}}));
  // A missing action, an action name in the wrong case, and an unknown modifier name each throw
  // FormatError.
  for (const char* bad : {R"({})", R"({"action": "Exit"})", R"({"action": "exit", "modifiers": ["ctrl"]})"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(HotKeyAction::fromJson(parse(bad)), FormatError);
  }
}

TEST_F(SettingsTest, DavPasswordsTravelInTheirTextForm) {
  EXPECT_EQ(dav_detail::encodeDavPassword(""), "");
  // Encoding is randomized: two encodings of one password differ. Each starts with "v1." followed
  // by a 24-character base64 field ending in "==", which is 16 bytes. Both decode back, including
  // multi-byte UTF-8 text.
  for (std::string password : {"pw", "a password of more than sixteen bytes", "пароль密码"}) {
    SCOPED_TRACE(password);
    auto first = dav_detail::encodeDavPassword(password);
    auto second = dav_detail::encodeDavPassword(password);
    EXPECT_NE(first, second);
    EXPECT_EQ(first.substr(0, 3), "v1.");
    EXPECT_EQ(first.substr(3, 24).substr(22), "==");
    EXPECT_EQ(dav_detail::decodeDavPassword(first), password);
    EXPECT_EQ(dav_detail::decodeDavPassword(second), password);
  }
  struct Case {
    std::optional<std::string> stored;
    std::string password;
  };
  // A value without the v1 prefix, or not split into three parts, is taken as a plain-text
  // password. A v1 value that fails to decode (bad base64, a 12-byte field where encoding writes
  // 16, or an empty last part) reads as the empty password, as does an absent value.
  const Case cases[] = {
      {std::nullopt, ""},         {"", ""},
      {"typed", "typed"},         {"a.b", "a.b"},
      {"a.b.c.d", "a.b.c.d"},     {"v2.AAAA.AAAA", "v2.AAAA.AAAA"},
      {"v1.not!.base64", ""},     {"v1.AAAAAAAAAAAAAAAA.AAAA", ""},  // a 12-byte nonce
      {"v1.AAAAAAAAAAAAAAAAAAAAAA==.", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored.value_or("<none>"));
    EXPECT_EQ(dav_detail::decodeDavPassword(c.stored), c.password);
  }
  // Bytes that are no UTF-8 once unmixed read as the empty password.
  auto text = dav_detail::encodeDavPassword("x");
  // The scramble table is shared state. It must be restored before the next check, and before any
  // later test encodes or decodes.
  setDavScrambleTable({0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  std::string other = dav_detail::decodeDavPassword(text);
  setDavScrambleTable(defaultDavScrambleTable());
  EXPECT_NE(other, "x");
  EXPECT_EQ(dav_detail::decodeDavPassword(text), "x");

  // fileName defaults to backup.zip when not given. The password is masked in text and absent in
  // plain form from JSON, yet it still round-trips. A document holding only uri lacks required
  // keys and throws.
  DAVProps dav{"https://dav.example/", "me", "secret-pw"};
  EXPECT_EQ(dav.toString(), "DAVProps(uri: https://dav.example/, user: me, password: ***, fileName: backup.zip)");
  EXPECT_EQ(DAVProps::fromJson(dav.toJson()), dav);
  EXPECT_EQ(dav.toJson().dump().find("secret-pw"), std::string::npos);
  EXPECT_THROW(DAVProps::fromJson(parse(R"({"uri": "u"})")), FormatError);
}

TEST_F(SettingsTest, FirstStartAndEmptyDocumentsDifferOnlyInTheLocalBypass) {
  // No stored document, as on first start, adds "<local>" after the defaults, giving 18 entries,
  // while an empty object gets the 17 defaults.
  Config first = Config::realFromJson(std::nullopt);
  Config empty = Config::realFromJson(Json::object());
  EXPECT_EQ(first.networkProps.bypassDomain.back(), "<local>");
  EXPECT_EQ(first.networkProps.bypassDomain.size(), 18u);
  EXPECT_EQ(first.themeProps.primaryColor, 0xFF007AFF);
  EXPECT_FALSE(first.davProps);
  Config expected = copyWith(first, [](Config& c) { c.networkProps.bypassDomain = defaultBypassDomain(); });
  // Only bypassDomain may differ between the two. On failure the full record is printed for
  // comparison.
  EXPECT_EQ(empty, expected) << empty.toString();
}

TEST_F(SettingsTest, DocumentsRoundTripWithEqualHashes) {
  // Every section gets a non-default value, including secrets, an unset color and nested lists, so
  // the round trip exercises each writer and reader.
  Config config = copyWith(Config::realFromJson(std::nullopt), [](Config& c) {
    c.currentProfileId = 42;
    c.hotKeyActions = {HotKeyAction{HotAction::view, 86, {KeyboardModifier::alt}}};
    c.davProps = DAVProps{"https://dav.example/", "me", "pw", "b.zip"};
    c.windowProps = WindowProps{800, 600, 10.5, 20, std::nullopt};
    c.excludeSSIDs = {"home"};
    c.patchClashConfig.secret = "controller-secret";
    c.networkProps.authentication = AuthenticationProps{true, "me", "listener-pw"};
    c.vpnProps.accessControlProps.mode = AccessControlMode::acceptSelected;
    c.vpnProps.accessControlProps.acceptList = {"app.one"};
    c.themeProps.primaryColor = std::nullopt;
    c.themeProps.liquidGlass = LiquidGlassMode::ultra;
    c.themeProps.fontFamily = "Noto Sans";
    c.proxiesStyleProps.cardType = ProxyCardType::loose;
    c.appSettingProps.locale = "fr";
    c.appSettingProps.recordGroupings = {{"requests", "host"}};
  });
  Json written = config.toJson();
  // The written document has 11 top-level keys, and window data is stored under windowGeometry.
  EXPECT_EQ(written.size(), 11u);
  EXPECT_TRUE(written.contains("windowGeometry"));
  // Reading from the dumped text ensures that nothing survives only as an in-memory Json value.
  Config back = Config::strictFromJson(Json::parse(written.dump()));
  EXPECT_EQ(back, config);
  // After the round trip, hash must agree with equality.
  EXPECT_EQ(back.hash(), config.hash());
  std::string text = config.toString();
  // toString begins with the profile id and shows neither the controller secret, the DAV password
  // nor the listener password.
  EXPECT_EQ(text.rfind("Config(currentProfileId: 42, ", 0), 0u);
  EXPECT_EQ(text.find("controller-secret"), std::string::npos);
  EXPECT_EQ(text.find("password: pw"), std::string::npos);
  EXPECT_EQ(text.find("listener-pw"), std::string::npos);
  EXPECT_NE(text.find("windowProps: WindowProps("), std::string::npos);
}

TEST_F(SettingsTest, OlderDocumentsAreRewrittenBeforeReading) {
  // The older routeMode bypassPrivate sets bypassPrivateRoute and clears the tun route-address
  // list. Any other mode keeps the routes, and an explicit bypassPrivateRoute key wins over
  // routeMode and leaves the routes alone.
  auto routed = Config::strictFromJson(parse(R"({"networkProps": {"routeMode": "bypassPrivate"},
      "patchClashConfig": {"tun": {"route-address": ["10.0.0.0/8"]}}})"));
  EXPECT_TRUE(routed.networkProps.bypassPrivateRoute);
  EXPECT_TRUE(routed.patchClashConfig.tun.routeAddress.empty());
  auto other = Config::strictFromJson(parse(R"({"networkProps": {"routeMode": "config"},
      "patchClashConfig": {"tun": {"route-address": ["10.0.0.0/8"]}}})"));
  EXPECT_FALSE(other.networkProps.bypassPrivateRoute);
  EXPECT_EQ(other.patchClashConfig.tun.routeAddress.size(), 1u);
  auto both = Config::strictFromJson(parse(R"({"networkProps": {"routeMode": "bypassPrivate", "bypassPrivateRoute": false},
      "patchClashConfig": {"tun": {"route-address": ["10.0.0.0/8"]}}})"));
  EXPECT_FALSE(both.networkProps.bypassPrivateRoute);
  EXPECT_EQ(both.patchClashConfig.tun.routeAddress.size(), 1u);

  // An empty testUrl in the older appSettingProps place yields the default URL. A non-empty one
  // moves into patchClashConfig unless test-url is already set there, and moving it appends
  // test-url to the general override keys.
  EXPECT_EQ(Config::strictFromJson(parse(R"({"appSettingProps": {"testUrl": ""}})")).patchClashConfig.testUrl,
            defaultTestUrl());
  auto kept = Config::strictFromJson(parse(R"({"appSettingProps": {"testUrl": "https://a/"},
      "patchClashConfig": {"test-url": "https://b/"}})"));
  EXPECT_EQ(kept.patchClashConfig.testUrl, "https://b/");
  auto moved = Config::strictFromJson(parse(R"({"appSettingProps": {"testUrl": "https://a/"}})"));
  EXPECT_EQ(moved.patchClashConfig.testUrl, "https://a/");
  EXPECT_EQ(overrideKeysJson(moved.patchClashConfig.generalOverrideKeys).dump(),
            R"(["unified-delay","tcp-concurrent","ipv6","geodata-loader","test-url"])");

  // The older top-level overrideDns flag decides whether dnsOverrideKeys starts empty or holds the
  // full DNS key list.
  auto off = Config::strictFromJson(parse(R"({"overrideDns": false, "patchClashConfig": {"dns": {}}})"));
  EXPECT_TRUE(off.patchClashConfig.dnsOverrideKeys.empty());
  auto on = Config::strictFromJson(parse(R"({"overrideDns": true, "patchClashConfig": {"dns": {}}})"));
  EXPECT_EQ(overrideKeysJson(on.patchClashConfig.dnsOverrideKeys).dump(),
            R"(["listen","use-hosts","use-system-hosts","ipv6","respect-rules","prefer-h3","enhanced-mode","fake-ip-filter","default-nameserver","nameserver","fallback","proxy-server-nameserver"])");
}

TEST_F(SettingsTest, TolerantDocumentsDropDamageAtTheSmallestLevel) {
  // The tolerant reader truncates a fractional id but leaves a string id unset.
  EXPECT_EQ(Config::fromJson(parse(R"({"currentProfileId": 12.9})")).currentProfileId, 12);
  EXPECT_FALSE(Config::fromJson(parse(R"({"currentProfileId": "12"})")).currentProfileId);
  // The unknown action launch drops only that entry, and its neighbours keep their order.
  auto keys = Config::fromJson(parse(R"({"hotKeyActions": [{"action": "exit"}, {"action": "launch"}, {"action": "view"}]})"));
  ASSERT_EQ(keys.hotKeyActions.size(), 2u);
  EXPECT_EQ(keys.hotKeyActions[1].action, HotAction::view);
  // A wrongly typed DAV password drops the whole optional davProps section.
  EXPECT_FALSE(Config::fromJson(parse(R"({"davProps": {"uri": "u", "user": "me", "password": 5}})")).davProps);
  // A section that is not an object reverts to its defaults. Inside vpnProps only the bad ipv6
  // value reverts, to true, while enable keeps false.
  auto sections = Config::fromJson(parse(R"({"appSettingProps": 3, "vpnProps": {"ipv6": "no", "enable": false}})"));
  EXPECT_EQ(sections.appSettingProps, AppSettingProps{});
  EXPECT_FALSE(sections.vpnProps.enable);
  EXPECT_TRUE(sections.vpnProps.ipv6);
  bool logged = false;
  // Several lines may be logged, so the test only checks that one config discard line is among
  // them.
  for (const auto& line : lines) logged = logged || line.find("Discarded damaged config values ") != std::string::npos;
  EXPECT_TRUE(logged);
  // The strict reader throws on the same damage instead of salvaging it.
  EXPECT_THROW(Config::strictFromJson(parse(R"({"vpnProps": {"ipv6": "no"}})")), FormatError);
}

}  // namespace
}  // namespace zorvik
