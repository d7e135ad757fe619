// The message catalogue and the choice of its language.
//
// Every text the application shows is a key of AppLocalizations, available in
// seven languages. The language comes from the stored locale setting, else the
// system locale, else English. Code with a view context gets its catalogue from
// the screen's localization scope; code without one (actions, banners, the
// tray, labels, error texts) calls currentAppLocalizations().
//
// Everything here runs on the UI thread; catalogue objects are immutable and
// made afresh by every lookup.
//
//   auto l10n = loadAppLocalizations(startupLocale(settings.locale, systemLocale()));
//   banner(currentAppLocalizations()->daysAgo(3));
#pragma once

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "app/l10n/app_localizations.h"

namespace zorvik {

// A language code with an optional script and country, as the UI toolkit
// keeps it; empty codes are absent.
struct Locale {
  std::string languageCode;
  std::string scriptCode;
  std::string countryCode;

  // The present codes joined by "_" in that order, such as zh_Hans_CN.
  std::string toString() const;
  // The language code with a deprecated code replaced by its current one
  // (iw -> he); every comparison of languages uses this.
  std::string language() const;

  friend bool operator==(const Locale&, const Locale&) = default;
};

// The current form of a deprecated language code, or the code itself.
std::string canonicalLanguageCode(std::string_view code);

// en, es, fr, ja, ko, ru, zh, each with a language code only, in this order.
const std::vector<Locale>& supportedLocales();

// True when the locale's language is one of the seven catalogues'.
bool isSupportedLocale(const Locale& locale);

// Thrown by lookupAppLocalizations for a language without a catalogue.
class UnsupportedLocaleError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// A new catalogue of the locale's language; script and country do not matter.
std::unique_ptr<AppLocalizations> lookupAppLocalizations(const Locale& locale);

// Makes the locale current (English when unsupported), sets the default
// locale of date and number formatting, and returns the current catalogue.
std::unique_ptr<AppLocalizations> loadAppLocalizations(const Locale& locale);

// The catalogue of the current locale, for code without a view context.
std::unique_ptr<AppLocalizations> currentAppLocalizations();

// The current locale: English until the first load, always a supported one.
const Locale& currentLocale();

// The stored locale setting read as a locale: "zh" is a language, "zh_CN"
// language and country, "zh_Hans_CN" language, script and country. No value,
// or four parts and more, gives none. Parts are taken as they are.
std::optional<Locale> getLocaleForString(const std::optional<std::string>& stored);

// The language chosen at start-up, before the first screen: the stored
// setting, else the system's primary locale, else English. Pass the result to
// loadAppLocalizations, which also turns an unsupported one into English.
Locale startupLocale(const std::optional<std::string>& stored, const std::optional<Locale>& systemPrimary);

// How the screens' locale is resolved: the stored locale when there is one,
// else the preferred locales in order; the first of them whose language has a
// catalogue gives that supported locale, none gives English.
Locale resolveLocale(const std::optional<Locale>& stored, const std::vector<Locale>& preferred);

}  // namespace zorvik
