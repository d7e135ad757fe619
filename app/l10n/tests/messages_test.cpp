/*
 * Checks the text that the localisation catalogue gives for each language. The first test runs a
 * table of exact expectations through `in`: plural choice, argument order, empty arguments and
 * non-text arguments. The second test asks every supported locale, for a fixed set of counts,
 * whether each counted message shows its count's decimal digits. The third test checks that
 * stopDownload matches stop in every supported locale except Japanese. Each check builds its own
 * catalogue with lookupAppLocalizations, so no test depends on another's locale.
 */
#include <gtest/gtest.h>

#include <functional>

#include "app/l10n/l10n.h"

namespace zorvik {
namespace {

// Builds a Locale from the language code alone, with its other two fields empty. Each call returns
// a fresh catalogue that the caller owns.
std::unique_ptr<AppLocalizations> in(const char* language) { return lookupAppLocalizations(Locale{language, "", ""}); }

TEST(MessagesTest, PluralAndArgumentForms) {
  // One table row: a language, a lambda that calls a single message, and the exact text it must
  // produce. The lambda lets messages with different parameter lists share one table.
  struct Case {
    const char* language;
    std::function<std::string(const AppLocalizations&)> text;
    std::string expected;
  };
  using L = const AppLocalizations&;
  // Expectations compare whole strings byte for byte, including the French no-break space before
  // "?" and the double space that nullTip("") leaves. This shows placeholders are filled verbatim
  // and never trimmed. For the compact counts such as proxyGroupsCount(1, "whatever"), English
  // shows the number from the integer, not the text argument. coreBlockedByPolicyTip is compared
  // only on its first 56 bytes.
  const Case cases[] = {
      // English: exactly 1 takes the one form, everything else the other.
      {"en", [](L l) { return l.daysAgo(0); }, "0 days ago"},
      {"en", [](L l) { return l.daysAgo(1); }, "1 day ago"},
      {"en", [](L l) { return l.daysAgo(2); }, "2 days ago"},
      {"en", [](L l) { return l.daysAgoShort(1); }, "1d ago"},
      {"en", [](L l) { return l.settingsCount(21); }, "21 settings"},
      {"en", [](L l) { return l.proxyGroupsCount(0, "0"); }, "0 proxy groups"},
      {"en", [](L l) { return l.proxyGroupsCount(1, "whatever"); }, "1 proxy group"},
      {"en", [](L l) { return l.rulesCount(5, "5"); }, "5 rules"},
      {"en", [](L l) { return l.groupCount(1); }, "1 group"},
      {"en", [](L l) { return l.mitmModulesTurnedOffDesc(1); },
       "1 modules got updates with scripts or network changes you have not agreed to"},
      {"en", [](L l) { return l.profileExpiresIn("2027-01-01", 1); }, "Expires 2027-01-01, 1 day left"},
      {"en", [](L l) { return l.profileExpiresIn("2027-01-01", 5); }, "Expires 2027-01-01, 5 days left"},
      {"en", [](L l) { return l.proxiesProfileLabel("HK", 1); }, "HK and others (1 proxies)"},
      // Russian: one, few and many.
      {"ru", [](L l) { return l.daysAgo(1); }, "1 день назад"},
      {"ru", [](L l) { return l.daysAgo(2); }, "2 дня назад"},
      {"ru", [](L l) { return l.daysAgo(5); }, "5 дней назад"},
      {"ru", [](L l) { return l.daysAgo(21); }, "21 день назад"},
      {"ru", [](L l) { return l.daysAgo(22); }, "22 дня назад"},
      {"ru", [](L l) { return l.settingsCount(11); }, "11 настроек"},
      {"ru", [](L l) { return l.rulesCount(25, "25"); }, "25 правил"},
      {"ru", [](L l) { return l.itemsCount(21); }, "21 элемент"},
      {"ru", [](L l) { return l.yearsAgoShort(5); }, "5 л. назад"},
      {"ru", [](L l) { return l.groupCount(3); }, "Групп: 3"},
      // French counts 0 as one; the form shows the count.
      {"fr", [](L l) { return l.daysAgo(0); }, "il y a 0 jour"},
      {"fr", [](L l) { return l.daysAgo(1); }, "il y a 1 jour"},
      {"fr", [](L l) { return l.daysAgo(2); }, "il y a 2 jours"},
      {"fr", [](L l) { return l.groupCount(0); }, "0 groupe"},
      {"fr", [](L l) { return l.profileDaysLeft(0); }, "0 jour restant"},
      {"fr", [](L l) { return l.deleteTip("règle"); }, "Voulez-vous vraiment supprimer cet élément (règle)\u00A0?"},
      {"fr", [](L l) { return l.mitmFileTooLarge(0); }, "Le fichier dépasse 0 Mo"},
      // Spanish.
      {"es", [](L l) { return l.profileDaysLeft(1); }, "Queda 1 día"},
      {"es", [](L l) { return l.profileDaysLeft(3); }, "Quedan 3 días"},
      {"es", [](L l) { return l.trafficTotal("3GB"); }, "Total: 3GB"},
      // Languages without plural forms.
      {"ko", [](L l) { return l.groupCount(1); }, "그룹 1개"},
      {"ja", [](L l) { return l.proxiesCount(5, "5"); }, "プロキシ 5 件"},
      {"zh", [](L l) { return l.daysAgo(1); }, "1 天前"},
      // Argument order differs by language.
      {"en", [](L l) { return l.liveStatusPosition(3, 10); }, "3 of 10"},
      {"ja", [](L l) { return l.liveStatusPosition(3, 10); }, "10 件中 3 件目"},
      {"ko", [](L l) { return l.liveStatusPosition(3, 10); }, "10개 중 3번째"},
      {"zh", [](L l) { return l.liveStatusPosition(3, 10); }, "第 3 项，共 10 项"},
      {"ja", [](L l) { return l.customIssueDialerLoop("A", "B"); },
       "A は B 経由で接続しますが、B から再び A に戻るため、ループになります"},
      {"en", [](L l) { return l.customIssueDialerLoop("A", "B"); }, "A dials through B, which leads back to A, so the dial loops"},
      // Empty and non-text arguments.
      {"en", [](L l) { return l.details(""); }, " details"},
      {"en", [](L l) { return l.nullTip(""); }, "No  yet"},
      {"en", [](L l) { return l.createProfileFromUrlTip(""); }, "Do you want to create a profile from ?"},
      {"ja", [](L l) { return l.createProfileFromUrlTip(""); }, " からプロファイルを作成しますか？"},
      {"en", [](L l) { return l.mitmChangeAppend(""); }, "Adds "},
      {"ja", [](L l) { return l.mitmChangeAppend(""); }, " を追加"},
      {"ru", [](L l) { return l.addedToLocalProxies(""); }, "«» добавлен в локальные прокси"},
      {"en", [](L l) { return l.invalidProxy(42); }, "42 is an invalid proxy"},
      {"en", [](L l) { return l.mixedPortReset("abc", 7890); }, "The mixed port cannot be abc, so it was set back to 7890"},
      {"en", [](L l) { return l.numberRangeTip("Port", "1", "65535"); }, "Port must be between 1 and 65535"},
      {"en", [](L l) { return l.coreBlockedByPolicyTip(1260).substr(0, 56); },
       "Windows refused to run CorvaneCore.exe (error 1260). An "},
      {"ja", [](L l) { return l.safeModeAppTitle("Zorvik"); }, "Zorvik（セーフモード）"},
      {"zh", [](L l) { return l.safeModeAppTitle("Zorvik"); }, "Zorvik（安全模式）"},
      {"zh", [](L l) { return l.networkNotFoundError(404); }, "此地址下未找到内容（HTTP 404）。请检查 URL 是否正确"},
      {"ja", [](L l) { return l.stopDownload(); }, "中止"},
      {"en", [](L l) { return l.settingEntries(); }, "settings"},
      {"en", [](L l) { return l.delete_(); }, "Delete"},
  };
  // The catalogue returned by in() is a temporary that lives until the end of the EXPECT_EQ full
  // expression. That keeps the reference passed to the lambda valid while the text is built.
  for (const auto& c : cases) {
    // Labels any failure with the language and the expected text, because the table rows have no
    // names of their own.
    SCOPED_TRACE(std::string(c.language) + ": " + c.expected);
    EXPECT_EQ(c.text(*in(c.language)), c.expected);
  }
}

// A plural form must never show another number than the count it was given.
TEST(MessagesTest, CountedTextsShowTheirCountInEveryLanguage) {
  // Messages that take only a count. Each is called through std::invoke with the catalogue and n.
  const CountMessage counted[] = {
      &AppLocalizations::minutesAgo,      &AppLocalizations::hoursAgo,       &AppLocalizations::daysAgo,
      &AppLocalizations::monthsAgo,       &AppLocalizations::yearsAgo,       &AppLocalizations::minutesAgoShort,
      &AppLocalizations::hoursAgoShort,   &AppLocalizations::daysAgoShort,   &AppLocalizations::monthsAgoShort,
      &AppLocalizations::yearsAgoShort,   &AppLocalizations::settingsCount,  &AppLocalizations::groupCount,
      &AppLocalizations::profileDaysLeft, &AppLocalizations::itemsCount,     &AppLocalizations::serviceAbnormalCount,
      &AppLocalizations::mitmModulesTurnedOffDesc};
  using CompactMessage = std::string (AppLocalizations::*)(std::int64_t, std::string_view) const;
  // Messages that take a count plus a preformatted text. The loop passes the count's own digits as
  // that text, as the first test does with rulesCount(5, "5").
  const CompactMessage compact[] = {&AppLocalizations::proxiesCount, &AppLocalizations::proxyGroupsCount,
                                    &AppLocalizations::rulesCount, &AppLocalizations::customImportDroppedSubRules};
  // Runs over every locale the catalogue reports as supported, so a newly added language is
  // checked without editing this test.
  for (const auto& locale : supportedLocales()) {
    const auto l10n = lookupAppLocalizations(locale);
    // These counts reach the plural boundaries that languages such as Russian split on: 1, 2 to 4,
    // 5 and up, the teens 11, numbers ending in 1 or 2 above twenty (21, 22), the hundreds (101,
    // 111) and a large value.
    for (std::int64_t n : {0, 1, 2, 3, 5, 11, 21, 22, 25, 101, 111, 1000000}) {
      SCOPED_TRACE(locale.toString() + " " + std::to_string(n));
      // std::to_string gives plain ASCII digits with no grouping, so 1000000 must appear as
      // "1000000". A message that grouped thousands would fail here.
      const std::string digits = std::to_string(n);
      for (auto key : counted) {
        const std::string text = std::invoke(key, *l10n, n);
        EXPECT_NE(text.find(digits), std::string::npos) << text;
      }
      for (auto key : compact) {
        const std::string text = std::invoke(key, *l10n, n, digits);
        EXPECT_NE(text.find(digits), std::string::npos) << text;
      }
      // The date argument is "D", which has no digits, so any digits found in the text must come
      // from the count.
      const std::string expires = l10n->profileExpiresIn("D", n);
      EXPECT_NE(expires.find(digits), std::string::npos) << expires;
    }
  }
}

// Japanese is skipped because its stopDownload has its own wording ("中止" in the first test). Every
// other locale must reuse the stop text exactly.
TEST(MessagesTest, StopDownloadReadsLikeStopExceptInJapanese) {
  for (const auto& locale : supportedLocales()) {
    SCOPED_TRACE(locale.toString());
    const auto l10n = lookupAppLocalizations(locale);
    if (locale.languageCode == "ja") continue;
    EXPECT_EQ(l10n->stopDownload(), l10n->stop());
  }
}

}  // namespace
}  // namespace zorvik
