// Recognises a core start that an application control policy refused, and
// reads the Smart App Control state, so the user can be told how to allow
// the core. Installs these readers and the network texts for the failure
// texts of the localization layer. UI thread.
//
//   installCoreErrorTexts();   // once at start-up
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <optional>

#include "app/enum/enum_traits.h"

namespace zorvik {

ZORVIK_ENUM(SmartAppControlState, off, on, evaluation, unknown)

// From the policy value 0, 1 or 2; anything else or nothing is unknown.
SmartAppControlState smartAppControlStateOf(std::optional<std::uint32_t> value);
// There is no such policy here, so this reads as unknown.
SmartAppControlState readSmartAppControlState();
// The reader used, replaceable in tests.
extern std::function<SmartAppControlState()> smartAppControlStateReader;

// The system error code of a refused core start, if that is what failed.
std::optional<std::int64_t> launchOsError(const std::exception_ptr& failure);
// The code is one of the policy refusals 225, 577 and 1260.
bool isPolicyBlockedLaunch(const std::exception_ptr& failure);

// Hands the network texts and the launch readers to the failure texts.
void installCoreErrorTexts();

}  // namespace zorvik
