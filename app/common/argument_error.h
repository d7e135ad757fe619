// A bad argument given to a parser or a constructor: which argument, why, and
// the value that was refused. Thrown, never returned.
//
//   throw ArgumentError("value", "Invalid geo resource", text);
//   // what(): Invalid argument (value): Invalid geo resource: "GeoIP"
#pragma once

#include <optional>
#include <stdexcept>
#include <string>

namespace zorvik {

class ArgumentError : public std::invalid_argument {
 public:
  ArgumentError(std::string name, std::string message,
                std::optional<std::string> invalidValue = std::nullopt)
      : std::invalid_argument(describe(name, message, invalidValue)),
        name_(std::move(name)),
        message_(std::move(message)),
        invalidValue_(std::move(invalidValue)) {}

  const std::string& name() const { return name_; }
  const std::string& message() const { return message_; }
  const std::optional<std::string>& invalidValue() const { return invalidValue_; }

 private:
  static std::string describe(const std::string& name, const std::string& message,
                              const std::optional<std::string>& value) {
    std::string out = name.empty() ? "Invalid argument(s)" : "Invalid argument (" + name + ")";
    out += ": " + message;
    if (value) out += ": \"" + *value + "\"";
    return out;
  }

  std::string name_;
  std::string message_;
  std::optional<std::string> invalidValue_;
};

}  // namespace zorvik
