// Constants and once-per-run values shared by the core client and the shell.
#pragma once

#include <string>

#include "platform/runtime/clock.h"

namespace zorvik {

// Height of the window header in logical pixels.
inline constexpr double kHeaderHeight = 32.0;

// Time limit of a core call that runs a probe with its own time-out:
// probe × budgetFactor, plus 5 s.
rt::Duration coreGuardFor(double probeTimeoutMs, double budgetFactor = 2);

// 32 lower-case hexadecimal digits from the secure random source.
std::string randomPipeId();

// "\\.\pipe\CorvaneCore_<32 hex>", fixed for the lifetime of the process.
const std::string& windowsPipeName();

// The 32-digit suffix of windowsPipeName(), which is also the core session id.
std::string pipeSessionId();

}  // namespace zorvik
