// Text that does not have the expected format (a number, a date, a key).
//
//   throw FormatError("Invalid date format", text);
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace zorvik {

class FormatError : public std::runtime_error {
 public:
  explicit FormatError(const std::string& message) : std::runtime_error(message) {}
  FormatError(std::string_view message, std::string_view source)
      : std::runtime_error(std::string(message) + ": " + std::string(source)) {}
};

}  // namespace zorvik
