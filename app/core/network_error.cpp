/*
 * Sorts a failed request into a NetworkFailure and turns that into a localized message.
 * classifyNetworkFailure rethrows the stored exception and reads either the HTTP client's error
 * kind or a core failure's code, details and message. networkErrorMessage then picks an l10n text
 * by kind and, for HTTP statuses, by status range. A null pointer, or an exception of any other
 * type, classifies as nothing and gets no message.
 */
#include "app/core/network_error.h"

#include <charconv>

#include "app/common/http_client_error.h"
#include "app/core/exception.h"

namespace zorvik {
namespace {

// Strips spaces, tabs and line breaks at both ends; text made only of those characters gives an
// empty string.
std::string trim(std::string s) {
  const auto b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

// Reads the first space-separated word as an int only if the whole word parses. "503 Service
// Unavailable" gives 503, while "503x" or an out-of-range number gives nullopt.
std::optional<int> leadingNumber(const std::string& message) {
  const std::string word = message.substr(0, message.find(' '));
  int value = 0;
  auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
  if (ec != std::errc() || end != word.data() + word.size() || word.empty()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<NetworkFailure> classifyNetworkFailure(const std::exception_ptr& failure) {
  if (!failure) return std::nullopt;
  try {
    std::rethrow_exception(failure);
  } catch (const HttpClientError& e) {
    switch (e.kind()) {
      case HttpErrorKind::connectionTimeout:
      case HttpErrorKind::sendTimeout:
      case HttpErrorKind::receiveTimeout:
        return NetworkFailure{NetworkFailureKind::timeout, std::nullopt, std::nullopt};
      case HttpErrorKind::badCertificate:
        return NetworkFailure{NetworkFailureKind::tls, std::nullopt, std::nullopt};
      case HttpErrorKind::cancel:
        return NetworkFailure{NetworkFailureKind::cancelled, std::nullopt, std::nullopt};
      case HttpErrorKind::badResponse:
        // A bad response without a status code classifies as unknown, with no detail.
        if (e.statusCode()) return NetworkFailure{NetworkFailureKind::httpStatus, e.statusCode(), std::nullopt};
        return NetworkFailure{NetworkFailureKind::unknown, std::nullopt, std::nullopt};
      case HttpErrorKind::connectionError:
      case HttpErrorKind::unknown: {
        const std::string message = trim(e.what());
        // The client error carries its inner socket failure as its text.
        if (message.rfind("Failed host lookup", 0) == 0) {
          return NetworkFailure{NetworkFailureKind::hostLookup, std::nullopt, std::nullopt};
        }
        // The trimmed text becomes the detail only when non-empty; connection errors keep the kind
        // connection and unknown ones the kind unknown.
        std::optional<std::string> detail;
        if (!message.empty()) detail = message;
        return NetworkFailure{e.kind() == HttpErrorKind::connectionError ? NetworkFailureKind::connection
                                                                         : NetworkFailureKind::unknown,
                              std::nullopt, detail};
      }
    }
  } catch (const CoreMethodException& e) {
    std::optional<std::string> reason;
    std::optional<int> status;
    if (e.details().is_object()) {
      if (e.details().contains("reason") && e.details()["reason"].is_string()) reason = e.details()["reason"];
      if (e.details().contains("statusCode") && e.details()["statusCode"].is_number_integer()) {
        status = e.details()["statusCode"].get<int>();
      }
    }
    // An integer "statusCode" in the details wins; otherwise the message's first word is tried. So
    // "request_bad_response" with the message "502 Bad Gateway" becomes httpStatus 502.
    if (!status) status = leadingNumber(e.message());
    if (e.code() == "request_bad_response" && status) {
      return NetworkFailure{NetworkFailureKind::httpStatus, status, std::nullopt};
    }
    // Without a status, both request codes map the details' "reason" to a kind, any other reason
    // staying unknown, and keep the core's message as the detail. Every other core code gives
    // nullopt.
    if (e.code() == "request_error" || e.code() == "request_bad_response") {
      NetworkFailureKind kind = NetworkFailureKind::unknown;
      if (reason == "timeout") kind = NetworkFailureKind::timeout;
      else if (reason == "dns") kind = NetworkFailureKind::hostLookup;
      else if (reason == "tls") kind = NetworkFailureKind::tls;
      else if (reason == "connection") kind = NetworkFailureKind::connection;
      return NetworkFailure{kind, std::nullopt, e.message()};
    }
    return std::nullopt;
  } catch (...) {
    return std::nullopt;
  }
  return std::nullopt;
}

std::optional<std::string> networkErrorMessage(const std::exception_ptr& failure, const AppLocalizations& l10n) {
  auto f = classifyNetworkFailure(failure);
  if (!f) return std::nullopt;
  switch (f->kind) {
    case NetworkFailureKind::timeout: return l10n.networkTimeoutError();
    case NetworkFailureKind::hostLookup: return l10n.networkHostLookupError();
    case NetworkFailureKind::connection: return l10n.networkConnectionError();
    case NetworkFailureKind::tls: return l10n.networkTlsError();
    case NetworkFailureKind::cancelled: return l10n.networkCancelledError();
    case NetworkFailureKind::httpStatus: {
      // A missing status reads as 0 and falls to the bad-response text. For example, 407 gives
      // access denied, 410 not found, 503 a server error, and 418 a bad response.
      const int s = f->statusCode.value_or(0);
      if (s == 401 || s == 403 || s == 407) return l10n.networkAccessDeniedError(s);
      if (s == 404 || s == 410) return l10n.networkNotFoundError(s);
      if (s == 429) return l10n.networkRateLimitedError();
      if (s >= 500 && s <= 599) return l10n.networkServerError(s);
      return l10n.networkBadResponseError(s);
    }
    case NetworkFailureKind::unknown:
      // An unknown failure shows its detail text when there is one, else the generic unknown-error
      // text.
      if (f->detail && !f->detail->empty()) return l10n.networkRequestFailed(*f->detail);
      return l10n.unknownNetworkError();
  }
  return std::nullopt;
}

}  // namespace zorvik
