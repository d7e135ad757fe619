/*
 * Joins string pieces and maps a count to its plural form in a language, for the generated
 * catalogue classes. Plural rules come from ICU and are cached by locale name in a map that all
 * callers share under one mutex. Each name is resolved at most once per process, and a failed
 * resolution is cached too.
 */
#include "app/l10n/internal/text.h"

#include <unicode/locid.h>
#include <unicode/plurrule.h>
#include <unicode/unistr.h>

#include <map>
#include <memory>
#include <mutex>

namespace zorvik::l10n_internal {

std::string concat(std::initializer_list<std::string_view> parts) {
  std::size_t size = 0;
  // Summing the sizes first lets reserve make the one allocation before the appends.
  for (auto p : parts) size += p.size();
  std::string out;
  out.reserve(size);
  for (auto p : parts) out.append(p);
  return out;
}

namespace {

// Rules are built once per language; the catalogue objects themselves stay
// stateless.
const icu::PluralRules* rulesFor(std::string_view localeName) {
  static std::mutex mutex;
  // std::less<> allows lookup by string_view without building a std::string for every call.
  static std::map<std::string, std::unique_ptr<icu::PluralRules>, std::less<>> rules;
  std::lock_guard lock(mutex);
  auto it = rules.find(localeName);
  if (it == rules.end()) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::PluralRules> made(
        icu::PluralRules::forLocale(icu::Locale(std::string(localeName).c_str()), status));
    // A failed lookup is still stored, as a null entry, so the name is not retried and pluralForm
    // answers other for it from then on.
    if (U_FAILURE(status)) made.reset();
    it = rules.emplace(std::string(localeName), std::move(made)).first;
  }
  return it->second.get();
}

}  // namespace

PluralForm pluralForm(std::string_view localeName, std::int64_t count) {
  // Exactly 1 returns one without building or consulting rules. For en, count 0 goes on to ICU,
  // which selects other.
  if (count == 1) return PluralForm::one;
  const icu::PluralRules* rules = rulesFor(localeName);
  if (!rules) return PluralForm::other;
  // The count goes to ICU as a double. A category name not matched below ends in other.
  const icu::UnicodeString category = rules->select(static_cast<double>(count));
  if (category == UNICODE_STRING_SIMPLE("zero")) return PluralForm::zero;
  if (category == UNICODE_STRING_SIMPLE("one")) return PluralForm::one;
  if (category == UNICODE_STRING_SIMPLE("two")) return PluralForm::two;
  if (category == UNICODE_STRING_SIMPLE("few")) return PluralForm::few;
  if (category == UNICODE_STRING_SIMPLE("many")) return PluralForm::many;
  return PluralForm::other;
}

}  // namespace zorvik::l10n_internal
