// The one line of text a user sees for a failure.
//
// This library sits below the model and core-control layers, so it does not
// know their exception types. An exception with a text of its own names
// itself through NamedError ("CoreMethodException" with its code,
// "AgeSecretKeyRequiredException", "ReleaseNotVerifiedException"), and core
// control installs its network-failure text and launch-error readers with
// setErrorTextSources at start-up. Everything else shows its what() text, so a
// MessageException reads word for word.
//
//   class CoreMethodException : public std::runtime_error, public NamedError {...};
//   banner(userFacingErrorMessage(std::current_exception(), *l10n));
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/l10n/app_localizations.h"

namespace zorvik {

// Mixed into exceptions whose text depends on what they are.
class NamedError {
 public:
  virtual ~NamedError() = default;
  // The exception type's name, such as "CoreMethodException".
  virtual std::string_view errorName() const noexcept = 0;
  // The failure code where the type has one ("rule_set_empty"), else empty.
  virtual std::string_view errorCode() const noexcept { return {}; }
  // The message as the core or the transport gave it, where it differs from
  // what(); none means what().
  virtual std::optional<std::string_view> errorMessage() const noexcept { return std::nullopt; }
};

// What core control tells about its failures; each part may stay unset.
struct ErrorTextSources {
  // The network failure text (timeouts, TLS, HTTP status...), or none.
  std::function<std::optional<std::string>(const std::exception_ptr&, const AppLocalizations&)> networkErrorMessage;
  // The Windows error code of a failed core start, or none.
  std::function<std::optional<std::int64_t>(const std::exception_ptr&)> launchOsError;
  // Smart App Control's state by name: "off", "on", "evaluation" or "unknown".
  std::function<std::string()> smartAppControlState;
};

// Installed once at start-up, on the UI thread.
void setErrorTextSources(ErrorTextSources sources);

// The text of any failure; an empty pointer gives an empty text.
std::string userFacingErrorMessage(const std::exception_ptr& error, const AppLocalizations& l10n);

// The text for a core start that a Windows policy refused, else none.
std::optional<std::string> coreLaunchBlockedMessage(const std::exception_ptr& error, const AppLocalizations& l10n);

// The same from the error code and Smart App Control's state name.
std::optional<std::string> coreLaunchBlockedText(std::int64_t osError, std::string_view smartAppControlState,
                                                 const AppLocalizations& l10n);

// The crash text when the session with the core is lost.
std::string coreSessionLostMessage(const std::exception_ptr& error, const AppLocalizations& l10n);

// The text in place of a failed delay test's milliseconds (-1 is a time-out).
std::string delayFailureText(std::int64_t delay, const AppLocalizations& l10n);

}  // namespace zorvik
