/*
 * An Error holds its message and causes in one vector, outermost first, plus an optional OS code.
 * context builds a new Error with the outer text in front and copies the old chain and code behind
 * it; report turns the chain into the printed text.
 */
#include "helper/src/service/error.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace helper {

std::string osErrorText(int code) {
  char buffer[256];
  // GNU strerror_r may return a static text instead of filling the buffer.
  const char* text = ::strerror_r(code, buffer, sizeof buffer);
  return std::string(text) + " (os error " + std::to_string(code) + ")";
}

Error::Error(std::string message) { chain_.push_back(std::move(message)); }

Error Error::os(int code) {
  Error error(osErrorText(code));
  error.osCode_ = code;
  return error;
}

Error Error::lastOs() { return os(errno); }

Error Error::context(std::string outer) const {
  Error wrapped(std::move(outer));
  wrapped.chain_.insert(wrapped.chain_.end(), chain_.begin(), chain_.end());
  // The OS code travels up through every wrapper, so osCode() on the outermost error still gives
  // the root code.
  wrapped.osCode_ = osCode_;
  return wrapped;
}

namespace {

// Writes one cause; lines after its first get `indent` spaces.
void appendCause(std::string& out, std::string_view cause, std::size_t indent) {
  std::size_t start = 0;
  while (true) {
    const std::size_t end = cause.find('\n', start);
    out += cause.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (end == std::string_view::npos) return;
    out += '\n';
    out.append(indent, ' ');
    start = end + 1;
  }
}

}  // namespace

std::string Error::report() const {
  std::string out = chain_.front();
  if (chain_.size() == 1) return out;
  out += "\n\nCaused by:";
  if (chain_.size() == 2) {
    // A single cause is printed unnumbered on a four-space indent, e.g. "Caused by:" then "
    // Permission denied (os error 13)".
    out += "\n    ";
    appendCause(out, chain_[1], 4);
    return out;
  }
  for (std::size_t i = 1; i < chain_.size(); ++i) {
    char number[32];
    // "%5zu: " is seven characters wide ("    0: "), which is why continuation lines get an indent
    // of 7.
    std::snprintf(number, sizeof number, "%5zu: ", i - 1);
    out += "\n";
    out += number;
    appendCause(out, chain_[i], 7);
  }
  return out;
}

}  // namespace helper
