// Helpers of the generated catalogue classes; nothing else should need them.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace zorvik::l10n_internal {

std::string concat(std::initializer_list<std::string_view> parts);

enum class PluralForm { zero, one, two, few, many, other };

// The form a count takes in a language: exactly 1 is always one (a key
// without a one form falls back to other), every other count takes its CLDR
// plural category.
PluralForm pluralForm(std::string_view localeName, std::int64_t count);

}  // namespace zorvik::l10n_internal
