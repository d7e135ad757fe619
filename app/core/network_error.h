// The user-facing text of a failed HTTP request, made by the client's own
// HTTP client or by the core on the client's behalf (its codes
// "request_bad_response" and "request_error"). Pure; UI thread by habit.
//
//   if (auto text = networkErrorMessage(failure, l10n)) banner(*text);
#pragma once

#include <exception>
#include <optional>
#include <string>

#include "app/enum/enum_traits.h"
#include "app/l10n/app_localizations.h"

namespace zorvik {

ZORVIK_ENUM(NetworkFailureKind, timeout, hostLookup, connection, tls, httpStatus, cancelled, unknown)

struct NetworkFailure {
  NetworkFailureKind kind = NetworkFailureKind::unknown;
  std::optional<int> statusCode;
  std::optional<std::string> detail;
};

// Nothing when the failure is not one of a network request.
std::optional<NetworkFailure> classifyNetworkFailure(const std::exception_ptr& failure);
std::optional<std::string> networkErrorMessage(const std::exception_ptr& failure, const AppLocalizations& l10n);

}  // namespace zorvik
