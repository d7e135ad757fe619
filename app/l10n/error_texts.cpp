/*
 * Turns any exception_ptr into one line of user text. userFacingErrorMessage tries these in order:
 * the installed network-text hook, the launch-blocked check, the NamedError names and codes, and
 * finally what() or the localized unknown text. The hooks sit in one function-local static that
 * setErrorTextSources replaces as a whole, and unset hooks are skipped.
 */
#include "app/l10n/error_texts.h"

#include <utility>

namespace zorvik {
namespace {

ErrorTextSources& sources() {
  // Default-constructed with every hook empty until setErrorTextSources runs.
  static ErrorTextSources installed;
  return installed;
}

// Exceptions not derived from std::exception have no what(), so they show l10n.unknown().
std::string textForm(const std::exception_ptr& error, const AppLocalizations& l10n) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return l10n.unknown();
  }
}

}  // namespace

// Replaces all three hooks at once; any field left empty in s disables that hook.
void setErrorTextSources(ErrorTextSources s) { sources() = std::move(s); }

std::optional<std::string> coreLaunchBlockedText(std::int64_t osError, std::string_view smartAppControlState,
                                                 const AppLocalizations& l10n) {
  // Only these three codes count as a blocked start; any other code gives none, so the caller
  // falls through.
  if (osError != 225 && osError != 577 && osError != 1260) return std::nullopt;
  // For example, code 1260 with state "off" or "unknown" gives coreBlockedByPolicyTip(1260).
  if (smartAppControlState == "on" || smartAppControlState == "evaluation")
    return l10n.coreBlockedBySmartAppControlTip();
  return l10n.coreBlockedByPolicyTip(osError);
}

std::optional<std::string> coreLaunchBlockedMessage(const std::exception_ptr& error, const AppLocalizations& l10n) {
  if (!error || !sources().launchOsError) return std::nullopt;
  const auto code = sources().launchOsError(error);
  if (!code) return std::nullopt;
  // Without a state reader the state counts as "unknown", which leads to the policy tip.
  const std::string state = sources().smartAppControlState ? sources().smartAppControlState() : "unknown";
  return coreLaunchBlockedText(*code, state, l10n);
}

std::string userFacingErrorMessage(const std::exception_ptr& error, const AppLocalizations& l10n) {
  if (!error) return {};
  // A network text, when the hook gives one, wins over every later rule.
  if (sources().networkErrorMessage)
    if (auto text = sources().networkErrorMessage(error, l10n)) return *std::move(text);
  if (auto text = coreLaunchBlockedMessage(error, l10n)) return *std::move(text);
  try {
    std::rethrow_exception(error);
  } catch (const NamedError& named) {
    const std::string_view name = named.errorName();
    if (name == "AgeSecretKeyRequiredException") return l10n.ageSecretKeyRequiredTip();
    if (name == "ReleaseNotVerifiedException") return l10n.updateNotVerified();
    if (name == "CoreMethodException") {
      const std::string_view code = named.errorCode();
      if (code == "rule_set_empty") return l10n.ruleSetEmptyTip();
      if (code == "rule_set_mixed") return l10n.ruleSetMixedTip();
      if (code == "rule_set_invalid") return l10n.ruleSetInvalidTip();
      // A CoreMethodException with another code shows its errorMessage if it has one; otherwise it
      // falls through to what().
      if (const auto message = named.errorMessage()) return std::string(*message);
    }
  } catch (...) {
  }
  return textForm(error, l10n);
}

std::string coreSessionLostMessage(const std::exception_ptr& error, const AppLocalizations& l10n) {
  const std::string reason = error ? userFacingErrorMessage(error, l10n) : std::string();
  // A null error, or one whose text comes out empty, gives the generic stopped text.
  return reason.empty() ? l10n.coreStoppedDesc() : l10n.coreStoppedWithReason(reason);
}

std::string delayFailureText(std::int64_t delay, const AppLocalizations& l10n) {
  // Only -1 is a time-out; any other value, including 0, shows delayFailed.
  return delay == -1 ? l10n.timeout() : l10n.delayFailed();
}

}  // namespace zorvik
