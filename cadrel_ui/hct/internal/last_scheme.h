// The dynamic scheme that seededColorScheme built last, for tests of palette
// reuse. Not for use outside the hct folder.
#pragma once

#include <optional>

#include "cadrel_ui/hct/dynamic_scheme.h"

namespace cadrel::internal {

std::optional<DynamicScheme> lastSeededDynamicScheme();

}  // namespace cadrel::internal
