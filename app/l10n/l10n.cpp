/*
 * Chooses which of seven catalogues serves a locale and keeps the process-wide current locale.
 * Languages are compared after deprecated codes are replaced, and script and country never take
 * part. Stored settings and POSIX environment values are parsed into Locale. startupLocale picks
 * one and loadAppLocalizations makes it current. Loading also sets ICU's default locale, and
 * currentAppLocalizations later reads the stored locale back.
 */
#include "app/l10n/l10n.h"

#include <unicode/locid.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <utility>

#include "app/l10n/system_locale.h"

namespace zorvik {
namespace {

// Deprecated language codes and their current forms, sorted for lookup.
constexpr std::array<std::pair<std::string_view, std::string_view>, 78> kDeprecatedLanguages = {{
    {"aam", "aas"}, {"adp", "dz"},  {"aue", "ktz"}, {"ayx", "nun"}, {"bgm", "bcg"}, {"bjd", "drl"},
    {"ccq", "rki"}, {"cjr", "mom"}, {"cka", "cmr"}, {"cmk", "xch"}, {"coy", "pij"}, {"cqu", "quh"},
    {"drh", "khk"}, {"drw", "prs"}, {"gav", "dev"}, {"gfx", "vaj"}, {"ggn", "gvr"}, {"gti", "nyc"},
    {"guv", "duz"}, {"hrr", "jal"}, {"ibi", "opa"}, {"ilw", "gal"}, {"in", "id"},   {"iw", "he"},
    {"jeg", "oyb"}, {"ji", "yi"},   {"jw", "jv"},   {"kgc", "tdf"}, {"kgh", "kml"}, {"koj", "kwv"},
    {"krm", "bmf"}, {"ktr", "dtp"}, {"kvs", "gdj"}, {"kwq", "yam"}, {"kxe", "tvd"}, {"kzj", "dtp"},
    {"kzt", "dtp"}, {"lii", "raq"}, {"lmm", "rmx"}, {"meg", "cir"}, {"mo", "ro"},   {"mst", "mry"},
    {"mwj", "vaj"}, {"myt", "mry"}, {"nad", "xny"}, {"ncp", "kdz"}, {"nnx", "ngv"}, {"nts", "pij"},
    {"oun", "vaj"}, {"pcr", "adx"}, {"pmc", "huw"}, {"pmu", "phr"}, {"ppa", "bfy"}, {"ppr", "lcq"},
    {"pry", "prt"}, {"puz", "pub"}, {"sca", "hle"}, {"skk", "oyb"}, {"tdu", "dtp"}, {"thc", "tpo"},
    {"thx", "oyb"}, {"tie", "ras"}, {"tkk", "twm"}, {"tlw", "weo"}, {"tmp", "tyj"}, {"tne", "kak"},
    {"tnf", "prs"}, {"tsf", "taj"}, {"uok", "ema"}, {"xba", "cax"}, {"xia", "acn"}, {"xkh", "waw"},
    {"xsj", "suj"}, {"ybd", "rki"}, {"yma", "lrr"}, {"ymt", "mtm"}, {"yos", "zom"}, {"yuu", "yug"},
}};

// canonicalLanguageCode binary-searches this table, so an entry added out of order fails the build
// rather than making lookups miss.
static_assert(std::is_sorted(kDeprecatedLanguages.begin(), kDeprecatedLanguages.end()));

using Factory = std::unique_ptr<AppLocalizations> (*)();

// Pairs a language code, compared against Locale::language(), with the factory that builds its
// catalogue.
struct Catalogue {
  std::string_view language;
  Factory make;
};

// The order here is the order of supportedLocales(). Its first entry, English, is also
// resolveLocale's fallback.
constexpr std::array<Catalogue, 7> kCatalogues = {{
    {"en", &makeAppLocalizationsEn},
    {"es", &makeAppLocalizationsEs},
    {"fr", &makeAppLocalizationsFr},
    {"ja", &makeAppLocalizationsJa},
    {"ko", &makeAppLocalizationsKo},
    {"ru", &makeAppLocalizationsRu},
    {"zh", &makeAppLocalizationsZh},
}};

// A linear, case-sensitive scan on the canonical language: "ZH" matches nothing, and "iw" becomes
// "he", which has no catalogue.
const Catalogue* catalogueFor(const Locale& locale) {
  const std::string language = locale.language();
  for (const auto& c : kCatalogues)
    if (c.language == language) return &c;
  return nullptr;
}

// A function-local static, so it exists on first use and holds English until loadAppLocalizations
// replaces it.
Locale& currentLocaleSlot() {
  static Locale current{"en", "", ""};
  return current;
}

}  // namespace

// The language is always written first, even when empty. So {"", "", "CN"} gives "_CN", while
// {"zh", "", "CN"} gives "zh_CN".
std::string Locale::toString() const {
  std::string out = languageCode;
  for (const std::string* part : {&scriptCode, &countryCode})
    if (!part->empty()) out += "_" + *part;
  return out;
}

std::string Locale::language() const { return canonicalLanguageCode(languageCode); }

std::string canonicalLanguageCode(std::string_view code) {
  // lower_bound compares only the first code of each pair. "iw" lands on {"iw", "he"} and matches.
  // "en" or "" lands on a different code and falls through unchanged.
  const auto it = std::lower_bound(kDeprecatedLanguages.begin(), kDeprecatedLanguages.end(), code,
                                   [](const auto& entry, std::string_view c) { return entry.first < c; });
  if (it != kDeprecatedLanguages.end() && it->first == code) return std::string(it->second);
  return std::string(code);
}

const std::vector<Locale>& supportedLocales() {
  // Built once, on first call, from kCatalogues in table order, with language codes only.
  static const std::vector<Locale> locales = [] {
    std::vector<Locale> out;
    for (const auto& c : kCatalogues) out.push_back(Locale{std::string(c.language), "", ""});
    return out;
  }();
  return locales;
}

bool isSupportedLocale(const Locale& locale) { return catalogueFor(locale) != nullptr; }

std::unique_ptr<AppLocalizations> lookupAppLocalizations(const Locale& locale) {
  // Each call builds a new catalogue through the factory. An unsupported language throws with the
  // locale's full text, such as "de_DE".
  if (const Catalogue* c = catalogueFor(locale)) return c->make();
  throw UnsupportedLocaleError("AppLocalizations.delegate failed to load unsupported locale \"" + locale.toString() +
                               "\". The application has no catalogue for this language.");
}

std::unique_ptr<AppLocalizations> loadAppLocalizations(const Locale& locale) {
  // An unsupported locale becomes plain English. A supported one keeps its script and country, so
  // fr_CA stays fr_CA as the current locale.
  Locale chosen = isSupportedLocale(locale) ? locale : Locale{"en", "", ""};
  // Dates and numbers follow the chosen language too.
  UErrorCode status = U_ZERO_ERROR;
  // ICU gets the canonical form of the chosen text, such as "fr_CA". The returned status is not
  // read.
  icu::Locale::setDefault(icu::Locale::createCanonical(chosen.toString().c_str()), status);
  // The slot is updated before the lookup, so the returned catalogue and later
  // currentAppLocalizations calls agree.
  currentLocaleSlot() = std::move(chosen);
  return lookupAppLocalizations(currentLocaleSlot());
}

std::unique_ptr<AppLocalizations> currentAppLocalizations() { return lookupAppLocalizations(currentLocaleSlot()); }

const Locale& currentLocale() { return currentLocaleSlot(); }

// Splits at every underscore: "zh_Hans_CN" gives three parts, "zh" one. An empty string still
// yields one empty part and so an all-empty Locale, not none.
std::optional<Locale> getLocaleForString(const std::optional<std::string>& stored) {
  if (!stored) return std::nullopt;
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (true) {
    const auto us = stored->find('_', start);
    parts.push_back(stored->substr(start, us == std::string::npos ? std::string::npos : us - start));
    if (us == std::string::npos) break;
    start = us + 1;
  }
  switch (parts.size()) {
    case 1: return Locale{parts[0], "", ""};
    case 2: return Locale{parts[0], "", parts[1]};
    case 3: return Locale{parts[0], parts[1], parts[2]};
    default: return std::nullopt;
  }
}

Locale startupLocale(const std::optional<std::string>& stored, const std::optional<Locale>& systemPrimary) {
  // A parsed setting wins even when empty or unsupported. Only an unset value or one with four or
  // more parts goes on to the system locale.
  if (auto fromSetting = getLocaleForString(stored)) return *fromSetting;
  if (systemPrimary) return *systemPrimary;
  return Locale{"en", "", ""};
}

Locale resolveLocale(const std::optional<Locale>& stored, const std::vector<Locale>& preferred) {
  // A stored locale replaces the preferred list entirely: stored pt_BR with French preferred still
  // ends in English.
  const std::vector<Locale> wanted = stored ? std::vector<Locale>{*stored} : preferred;
  for (const Locale& w : wanted)
    if (const Catalogue* c = catalogueFor(w)) return Locale{std::string(c->language), "", ""};
  return supportedLocales().front();
}

// ---- system locale ----

std::optional<Locale> parsePosixLocale(std::string_view value) {
  // Everything from the first '.' or '@' is cut: "sr_RS@latin" becomes "sr_RS" and "fr_FR.UTF-8"
  // becomes "fr_FR".
  value = value.substr(0, value.find_first_of(".@"));
  if (value.empty() || value == "C" || value == "POSIX") return std::nullopt;
  const auto us = value.find('_');
  Locale locale;
  locale.languageCode = std::string(value.substr(0, us));
  if (us != std::string_view::npos) locale.countryCode = std::string(value.substr(us + 1));
  // A value starting with '_', such as "_FR", leaves the language empty and gives none.
  if (locale.languageCode.empty()) return std::nullopt;
  return locale;
}

std::optional<Locale> systemLocale(const EnvironmentReader& getenv) {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    // An empty reader falls back to std::getenv, which lets tests pass their own environment.
    const char* value = getenv ? getenv(name) : std::getenv(name);
    // The first set, non-empty variable decides alone: LC_ALL=C gives none even when LANG names a
    // language.
    if (value && *value) return parsePosixLocale(value);
  }
  return std::nullopt;
}

}  // namespace zorvik
