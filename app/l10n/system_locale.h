// The system's preferred locale, read from the environment the way POSIX
// programs read it: LC_ALL, then LC_MESSAGES, then LANG.
//
//   std::optional<Locale> system = systemLocale();
#pragma once

#include <functional>
#include <optional>
#include <string_view>

#include "app/l10n/l10n.h"

namespace zorvik {

// Reads one environment variable; nullptr when it is unset.
using EnvironmentReader = std::function<const char*(const char*)>;

// "fr_FR.UTF-8@euro" -> fr, FR. "C", "POSIX" and empty text give none.
std::optional<Locale> parsePosixLocale(std::string_view value);

// The first of LC_ALL, LC_MESSAGES and LANG that is set and not empty, parsed.
std::optional<Locale> systemLocale(const EnvironmentReader& getenv = {});

}  // namespace zorvik
