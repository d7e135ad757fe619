/*
 * Tests locale parsing, the start-up choice, deprecated codes, catalogue lookup, and the side
 * effects of loading on the current locale and ICU's default. It also covers screen resolution
 * through the delegates, system locale reading through an injected environment, and the UI kit
 * texts. Loading changes process-wide state, so TearDown restores English after each test.
 */
#include <gtest/gtest.h>
#include <unicode/locid.h>

#include <map>

#include "app/l10n/l10n.h"
#include "app/l10n/system_locale.h"
#include "app/l10n/ui_localizations.h"

namespace zorvik {
namespace {

class LocaleTest : public ::testing::Test {
 protected:
  void TearDown() override { loadAppLocalizations(Locale{"en", "", ""}); }
};

TEST_F(LocaleTest, StoredSettingSplitsIntoLanguageScriptAndCountry) {
  struct Case {
    const char* name;
    std::optional<std::string> stored;
    std::optional<Locale> expected;
  };
  // A second part is always the country, even "Hans". Empty text gives an all-empty locale, not
  // none.
  const Case cases[] = {
      {"unset", std::nullopt, std::nullopt},
      {"language", "zh", Locale{"zh", "", ""}},
      {"language and country", "zh_TW", Locale{"zh", "", "TW"}},
      {"second part is always the country", "zh_Hans", Locale{"zh", "", "Hans"}},
      {"three parts", "zh_Hans_CN", Locale{"zh", "Hans", "CN"}},
      {"empty text", "", Locale{"", "", ""}},
      {"capitals kept", "ZH_CN", Locale{"ZH", "", "CN"}},
      {"four parts", "a_b_c_d", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(getLocaleForString(c.stored), c.expected);
  }
}

TEST_F(LocaleTest, StartupLanguageComesFromSettingThenSystemThenEnglish) {
  struct Case {
    const char* name;
    std::optional<std::string> stored;
    std::optional<Locale> system;
    const char* expected;
  };
  const Locale korean{"ko", "", "KR"};
  // A stored value wins over the Korean system locale even when it ends in English: unsupported
  // pt, uppercase ZH, empty text, or iw mapped to he. Only four parts or an unset value fall
  // through to the system.
  const Case cases[] = {
      {"stored zh_TW", "zh_TW", korean, "zh"},
      {"stored zh_Hans_CN", "zh_Hans_CN", korean, "zh"},
      {"stored zh_Hans", "zh_Hans", korean, "zh"},
      {"stored unsupported pt_BR", "pt_BR", korean, "en"},
      {"stored ZH_CN is not Chinese", "ZH_CN", korean, "en"},
      {"stored empty text", "", korean, "en"},
      {"four parts follow the system", "a_b_c_d", korean, "ko"},
      {"unset follows the system", std::nullopt, Locale{"ru", "", "RU"}, "ru"},
      {"unset without a system locale", std::nullopt, std::nullopt, "en"},
      {"deprecated iw maps to unsupported he", "iw", korean, "en"},
      {"Japanese", "ja_JP", std::nullopt, "ja"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto l10n = loadAppLocalizations(startupLocale(c.stored, c.system));
    // The returned catalogue, the current catalogue and the current locale must all agree.
    EXPECT_EQ(l10n->localeName(), c.expected);
    EXPECT_EQ(currentAppLocalizations()->localeName(), c.expected);
    EXPECT_EQ(currentLocale().language(), c.expected);
  }
}

TEST_F(LocaleTest, DeprecatedLanguageCodesAreMappedBeforeComparing) {
  const std::map<std::string, std::string> cases = {
      {"iw", "he"}, {"in", "id"}, {"ji", "yi"}, {"mo", "ro"}, {"aam", "aas"},
      {"yuu", "yug"}, {"kzj", "dtp"}, {"en", "en"}, {"zh", "zh"}, {"", ""}};
  for (const auto& [code, current] : cases) {
    SCOPED_TRACE(code);
    EXPECT_EQ(canonicalLanguageCode(code), current);
  }
  EXPECT_FALSE(isSupportedLocale(Locale{"iw", "", "IL"}));
}

TEST_F(LocaleTest, LookupIgnoresScriptAndCountryAndRefusesUnsupportedLanguages) {
  EXPECT_EQ(lookupAppLocalizations(Locale{"zh", "Hant", "TW"})->localeName(), "zh");
  EXPECT_EQ(lookupAppLocalizations(Locale{"en", "", "GB"})->localeName(), "en");
  try {
    lookupAppLocalizations(Locale{"de", "", "DE"});
    FAIL() << "German has no catalogue";
  } catch (const UnsupportedLocaleError& e) {
    // rfind from position 0 equals 0 only when the message starts with this prefix.
    EXPECT_EQ(std::string(e.what()).rfind("AppLocalizations.delegate failed to load unsupported locale \"de_DE\".", 0),
              0u)
        << e.what();
  }
}

TEST_F(LocaleTest, LoadingMakesTheLocaleCurrentAndSetsTheFormattingDefault) {
  loadAppLocalizations(Locale{"fr", "", "CA"});
  EXPECT_EQ(currentLocale(), (Locale{"fr", "", "CA"}));
  // ICU's default keeps the country of the loaded locale.
  EXPECT_STREQ(icu::Locale::getDefault().getLanguage(), "fr");
  EXPECT_STREQ(icu::Locale::getDefault().getCountry(), "CA");

  // An unsupported language moves the current locale and ICU's default back to English.
  const auto l10n = loadAppLocalizations(Locale{"de", "", ""});
  EXPECT_EQ(currentLocale(), (Locale{"en", "", ""}));
  EXPECT_EQ(l10n->localeName(), "en");
  EXPECT_STREQ(icu::Locale::getDefault().getLanguage(), "en");
}

TEST_F(LocaleTest, ScreensResolvePreferredLocalesAndTheCurrentCatalogueFollows) {
  // Unset setting, system prefers German then French: start-up gave English,
  // the screens resolve to French, and loading their catalogue moves
  // currentAppLocalizations along.
  EXPECT_EQ(loadAppLocalizations(startupLocale(std::nullopt, Locale{"de", "", "DE"}))->localeName(), "en");
  const Locale resolved = resolveLocale(std::nullopt, {Locale{"de", "", "DE"}, Locale{"fr", "", "FR"}});
  EXPECT_EQ(resolved, (Locale{"fr", "", ""}));
  ASSERT_TRUE(AppLocalizationsDelegate::isSupported(resolved));
  // Loading through this delegate changes the current locale, so currentAppLocalizations follows
  // to French.
  EXPECT_EQ(AppLocalizationsDelegate::load(resolved)->localeName(), "fr");
  EXPECT_EQ(currentAppLocalizations()->localeName(), "fr");

  // A stored unsupported locale ignores the preferred French.
  EXPECT_EQ(resolveLocale(Locale{"pt", "", "BR"}, {Locale{"fr", "", ""}}), (Locale{"en", "", ""}));
  EXPECT_EQ(resolveLocale(std::nullopt, {}), (Locale{"en", "", ""}));

  // The catalogue's own delegate leaves the current locale alone.
  EXPECT_EQ(CatalogueDelegate::load(Locale{"ja", "", ""})->localeName(), "ja");
  EXPECT_EQ(currentAppLocalizations()->localeName(), "fr");
  EXPECT_FALSE(CatalogueDelegate::shouldReload());
}

TEST_F(LocaleTest, SupportedLocalesCarryLanguageCodesInOrder) {
  std::string codes;
  for (const auto& l : supportedLocales()) codes += l.toString() + " ";
  // Each locale prints as its language code alone, in table order.
  EXPECT_EQ(codes, "en es fr ja ko ru zh ");
  EXPECT_EQ((Locale{"zh", "Hans", "CN"}).toString(), "zh_Hans_CN");
  EXPECT_EQ((Locale{"zh", "", "CN"}).toString(), "zh_CN");
}

TEST_F(LocaleTest, SystemLocaleReadsLcAllThenLcMessagesThenLang) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> env;
    std::optional<Locale> expected;
  };
  const Case cases[] = {
      {"LANG only", {{"LANG", "fr_FR.UTF-8"}}, Locale{"fr", "", "FR"}},
      {"LC_MESSAGES over LANG", {{"LC_MESSAGES", "ja_JP.UTF-8"}, {"LANG", "fr_FR"}}, Locale{"ja", "", "JP"}},
      {"LC_ALL over all", {{"LC_ALL", "ko_KR"}, {"LC_MESSAGES", "ja_JP"}}, Locale{"ko", "", "KR"}},
      {"empty values are skipped", {{"LC_ALL", ""}, {"LANG", "ru_RU.KOI8-R"}}, Locale{"ru", "", "RU"}},
      {"C locale", {{"LC_ALL", "C"}, {"LANG", "fr_FR"}}, std::nullopt},
      {"POSIX", {{"LANG", "POSIX"}}, std::nullopt},
      {"modifier dropped", {{"LANG", "sr_RS@latin"}}, Locale{"sr", "", "RS"}},
      {"language only", {{"LANG", "zh"}}, Locale{"zh", "", ""}},
      {"nothing set", {}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The copy outlives the reader call, so the c_str pointers it returns stay valid.
    const auto env = c.env;
    EXPECT_EQ(systemLocale([&env](const char* name) -> const char* {
                const auto it = env.find(name);
                return it == env.end() ? nullptr : it->second.c_str();
              }),
              c.expected);
  }
}

TEST_F(LocaleTest, KitTextsComeFromTheCatalogue) {
  // The English kit wording comes from the catalogue: "Expand" and "Collapse".
  const AppUiLocalizations en = AppUiLocalizationsDelegate::load(Locale{"en", "", ""});
  EXPECT_EQ(en.showMore(), "Expand");
  EXPECT_EQ(en.showLess(), "Collapse");
  EXPECT_EQ(en.noSearchResults(), "No matching results");
  for (const auto& locale : supportedLocales()) {
    SCOPED_TRACE(locale.toString());
    // Built from its own catalogue, while l10n is a second one of the same language to compare
    // against.
    const AppUiLocalizations ui(lookupAppLocalizations(locale));
    const auto l10n = lookupAppLocalizations(locale);
    const std::pair<std::string, std::string> pairs[] = {
        {ui.close(), l10n->close()},     {ui.select(), l10n->select()},
        {ui.more(), l10n->more()},       {ui.cancel(), l10n->cancel()},
        {ui.search(), l10n->search()},   {ui.sort(), l10n->sort()},
        {ui.back(), l10n->back()},       {ui.hidePassword(), l10n->hidePassword()},
        {ui.showPassword(), l10n->showPassword()}, {ui.submit(), l10n->submit()},
        {ui.noSearchResults(), l10n->noSearchResults()}, {ui.clearSearch(), l10n->clearSearch()},
        {ui.dialog(), l10n->dialog()},   {ui.showMore(), l10n->showMore()},
        {ui.showLess(), l10n->showLess()}};
    for (const auto& [kit, key] : pairs) {
      EXPECT_FALSE(kit.empty());
      EXPECT_EQ(kit, key);
    }
  }
}

}  // namespace
}  // namespace zorvik
