// The failure of a core call: a code, a message and optional details, as the
// core or the client produced them. Thrown, never returned.
//
//   throw CoreMethodException("empty_result", "Core answered proxy.list with nothing");
#pragma once

#include <nlohmann/json.hpp>

#include <stdexcept>
#include <string>
#include <optional>
#include <string_view>

#include "app/l10n/error_texts.h"

namespace zorvik {

using Json = nlohmann::ordered_json;

class CoreMethodException : public std::runtime_error, public NamedError {
 public:
  CoreMethodException(std::string code, std::string message, Json details = nullptr)
      : std::runtime_error(describe(code, message, details)),
        code_(std::move(code)),
        message_(std::move(message)),
        details_(std::move(details)) {}

  const std::string& code() const { return code_; }
  const std::string& message() const { return message_; }
  const Json& details() const { return details_; }
  std::string_view errorName() const noexcept override { return "CoreMethodException"; }
  std::string_view errorCode() const noexcept override { return code_; }
  // Users see the core's message, logs the text form.
  std::optional<std::string_view> errorMessage() const noexcept override { return message_; }

  // The codes that mean the core is not there to answer.
  bool isCoreUnavailable() const {
    return code_ == "transport_disconnected" || code_ == "transport_error" ||
           code_ == "core_unavailable";
  }

 private:
  static std::string describe(const std::string& code, const std::string& message,
                              const Json& details) {
    return "CoreMethodException(" + code + ", " + message + ", " +
           (details.is_null() ? std::string("null")
            : details.is_string() ? details.get<std::string>()
                                  : details.dump()) +
           ")";
  }

  std::string code_;
  std::string message_;
  Json details_;
};

// A call that ran out of time; the message names the method.
class CoreTimeoutException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace zorvik
