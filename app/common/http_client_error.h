// The failure of a request made by the application's HTTP client: what went
// wrong (its kind), the requested URL and, when a response arrived, its status.
//
//   throw HttpClientError(HttpErrorKind::badResponse, url, "Not Found", 404);
#pragma once

#include <optional>
#include <stdexcept>
#include <string>

#include "app/enum/enum_traits.h"

namespace zorvik {

ZORVIK_ENUM(HttpErrorKind, connectionTimeout, sendTimeout, receiveTimeout, badCertificate,
            badResponse, cancel, connectionError, unknown)

class HttpClientError : public std::runtime_error {
 public:
  HttpClientError(HttpErrorKind kind, std::string url, const std::string& message,
                  std::optional<int> statusCode = std::nullopt)
      : std::runtime_error(message),
        kind_(kind),
        url_(std::move(url)),
        statusCode_(statusCode) {}

  HttpErrorKind kind() const { return kind_; }
  const std::string& url() const { return url_; }
  // The response's status, when a response arrived.
  std::optional<int> statusCode() const { return statusCode_; }

 private:
  HttpErrorKind kind_;
  std::string url_;
  std::optional<int> statusCode_;
};

}  // namespace zorvik
