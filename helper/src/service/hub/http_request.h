// A strict HTTP/1.x request-head reader and the reply the server writes.
// Pure functions over bytes; no I/O, safe from any thread. Strict where
// general parsers are lenient (no folded or space-before-colon headers, CRLF
// line ends) but it keeps bytes 0x80 and above in values so that the API can
// refuse them with its own answer.
//
//   HttpRequest request;
//   std::size_t used = 0;
//   if (parseRequestHead(buffer, request, used) == ParseStatus::Complete) ...
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace helper {

struct HttpRequest {
  std::string method;
  std::string target;
  std::string path;
  std::optional<std::string> query;  // without "?"; absent when the target has none
  int minorVersion = 1;
  std::vector<std::pair<std::string, std::string>> headers;  // names in lower case

  std::optional<std::string_view> first(std::string_view name) const;
  std::vector<std::string_view> all(std::string_view name) const;
  // HTTP/1.1 unless "connection: close"; HTTP/1.0 only with "keep-alive".
  bool keepAlive() const;
};

enum class ParseStatus { Incomplete, Complete, Malformed, TooLarge };

inline constexpr std::size_t kMaxRequestHead = 16 * 1024;
inline constexpr std::size_t kMaxHeaders = 100;

// Reads one request head from the start of `buffer`; on Complete, `consumed`
// is the length of the head including its blank line.
ParseStatus parseRequestHead(std::string_view buffer, HttpRequest& request, std::size_t& consumed);

struct HttpReply {
  int status = 200;
  std::string contentType;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;  // besides type and length

  bool closes() const;  // carries "connection: close"
};

std::string serializeReply(const HttpReply& reply, bool closeConnection);

}  // namespace helper
