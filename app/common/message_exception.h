// A failure that carries one user-facing message; its text is the message
// itself, so error views show it word for word.
//
//   throw MessageException("script did not return a configuration object");
#pragma once

#include <stdexcept>
#include <string>

namespace zorvik {

class MessageException : public std::runtime_error {
 public:
  explicit MessageException(const std::string& message) : std::runtime_error(message) {}
  std::string message() const { return what(); }
};

}  // namespace zorvik
