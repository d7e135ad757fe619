// AppUiLocalizations answers the UI kit's fixed texts from the catalogue, and
// the delegates say which locales the application loads and how.
//
// The delegates mirror the toolkit's localization delegates: a support test, a
// load that finishes at once, and no reload for an unchanged locale.
//
//   AppUiLocalizations ui(currentAppLocalizations());
//   ui.showMore();   // "Expand"
#pragma once

#include <memory>
#include <string>

#include "app/l10n/l10n.h"

namespace zorvik {

class AppUiLocalizations {
 public:
  explicit AppUiLocalizations(std::unique_ptr<AppLocalizations> l10n) : l10n_(std::move(l10n)) {}

  const AppLocalizations& catalogue() const { return *l10n_; }

  std::string close() const { return l10n_->close(); }
  std::string select() const { return l10n_->select(); }
  std::string more() const { return l10n_->more(); }
  std::string cancel() const { return l10n_->cancel(); }
  std::string search() const { return l10n_->search(); }
  std::string sort() const { return l10n_->sort(); }
  std::string back() const { return l10n_->back(); }
  std::string hidePassword() const { return l10n_->hidePassword(); }
  std::string showPassword() const { return l10n_->showPassword(); }
  std::string submit() const { return l10n_->submit(); }
  std::string noSearchResults() const { return l10n_->noSearchResults(); }
  std::string clearSearch() const { return l10n_->clearSearch(); }
  std::string dialog() const { return l10n_->dialog(); }
  std::string showMore() const { return l10n_->showMore(); }
  std::string showLess() const { return l10n_->showLess(); }

 private:
  std::unique_ptr<AppLocalizations> l10n_;
};

// The catalogue's own delegate: loads without touching the current locale.
struct CatalogueDelegate {
  static bool isSupported(const Locale& locale) { return isSupportedLocale(locale); }
  static std::unique_ptr<AppLocalizations> load(const Locale& locale) { return lookupAppLocalizations(locale); }
  static bool shouldReload() { return false; }
};

// The application's delegate of the catalogue: loading makes the locale current,
// so code without a view context follows the screens' language.
struct AppLocalizationsDelegate {
  static bool isSupported(const Locale& locale) { return isSupportedLocale(locale); }
  static std::unique_ptr<AppLocalizations> load(const Locale& locale) { return loadAppLocalizations(locale); }
  static bool shouldReload() { return false; }
};

// The delegate of the UI kit's texts.
struct AppUiLocalizationsDelegate {
  static bool isSupported(const Locale& locale) { return isSupportedLocale(locale); }
  static AppUiLocalizations load(const Locale& locale) { return AppUiLocalizations(lookupAppLocalizations(locale)); }
  static bool shouldReload() { return false; }
};

}  // namespace zorvik
