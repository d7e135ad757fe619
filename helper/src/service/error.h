// Failure values of the helper: a message with an ordered chain of causes,
// outermost first, and the OS error code when one is at the root.
// Plain value type; safe to copy between threads.
//
//   throw Error::os(errno).context("bind helper server");
#pragma once

#include <exception>
#include <optional>
#include <string>
#include <vector>

namespace helper {

// "<system text> (os error <code>)".
std::string osErrorText(int code);

class Error : public std::exception {
 public:
  explicit Error(std::string message);

  // The OS error `code` with its system text.
  static Error os(int code);
  // The OS error in errno right now.
  static Error lastOs();

  // A new error whose message is `outer` and whose causes are this error's
  // message followed by its causes.
  [[nodiscard]] Error context(std::string outer) const;

  const std::string& message() const { return chain_.front(); }
  // The causes below the message, outermost first.
  std::vector<std::string> causes() const { return {chain_.begin() + 1, chain_.end()}; }
  std::optional<int> osCode() const { return osCode_; }

  // The message, then a blank line, "Caused by:" and the causes, indented or
  // numbered as the command line prints them.
  std::string report() const;

  const char* what() const noexcept override { return chain_.front().c_str(); }

 private:
  std::vector<std::string> chain_;
  std::optional<int> osCode_;
};

}  // namespace helper
