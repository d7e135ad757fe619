// What the core stack asks of the helper service: is a helper ready that
// runs the expected core, start a core for a session, stop a session's core.
// HelperClient implements it over the helper's loopback HTTP API.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <stdexcept>
#include <string>

#include "app/enum/enum_traits.h"
#include "platform/runtime/clock.h"
#include "platform/runtime/future.h"

namespace zorvik {

using Json = nlohmann::ordered_json;

ZORVIK_ENUM(HelperReadiness, ready, notReady, manifestMissing)

class HelperException : public std::runtime_error {
 public:
  HelperException(std::string code, std::string message, Json details = nullptr)
      : std::runtime_error("HelperException(" + code + ", " + message + ", " +
                           (details.is_null() ? std::string("null")
                            : details.is_string() ? details.get<std::string>()
                                                  : details.dump()) +
                           ")"),
        code_(std::move(code)),
        message_(std::move(message)),
        details_(std::move(details)) {}
  const std::string& code() const { return code_; }
  const std::string& message() const { return message_; }
  const Json& details() const { return details_; }

 private:
  std::string code_;
  std::string message_;
  Json details_;
};

struct HelperStartResponse {
  std::string sessionId;
  long long pid = 0;
};

struct HelperStopResponse {
  bool stopped = false;
};

class HelperApi {
 public:
  virtual ~HelperApi() = default;
  virtual rt::Future<HelperReadiness> readiness(bool logFailure = true,
                                                std::optional<rt::Duration> timeout = std::nullopt) = 0;
  virtual rt::Future<HelperStartResponse> start(const std::string& address, const std::string& sessionId) = 0;
  virtual rt::Future<HelperStopResponse> stop(const std::string& sessionId) = 0;
};

}  // namespace zorvik
