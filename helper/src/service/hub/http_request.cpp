/*
 * Parses one HTTP/1.0 or 1.1 request head out of a byte buffer and writes replies back as bytes.
 * parseRequestHead skips leading blank lines, finds the blank line that ends the head and checks
 * the size limit, then splits the request line into method, target and version and each header
 * line into a lower-cased name and trimmed value. parseTarget fills path and query from origin,
 * asterisk or absolute targets. HttpRequest's lookups and keepAlive read the stored headers, and
 * serializeReply writes status line, type, length, extra headers and body.
 */
#include "helper/src/service/hub/http_request.h"

#include <algorithm>

namespace helper {
namespace {

bool isTokenChar(unsigned char c) {
  if (c >= '0' && c <= '9') return true;
  // OR with 0x20 maps 'A'..'Z' onto 'a'..'z'; non-letters such as '@' (to '`') or '[' (to '{')
  // land outside that range.
  if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

bool isToken(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(),
                                      [](char c) { return isTokenChar(static_cast<unsigned char>(c)); });
}

// Accepts tab and every byte from 0x20 up except DEL, including 0x80–0xFF.
bool isValueByte(unsigned char c) { return c == '\t' || (c >= 0x20 && c != 0x7f); }

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return out;
}

bool equalsIgnoreCase(std::string_view a, std::string_view b) { return lower(a) == lower(b); }

std::string_view trimOws(std::string_view value) {
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  return value;
}

bool parseTarget(std::string_view target, HttpRequest& request) {
  if (target.empty()) return false;
  for (char c : target) {
    const auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u >= 0x7f) return false;
  }
  std::string_view rest = target;
  if (rest.front() != '/' && rest != "*") {
    // Absolute form: the authority in it is not used for anything.
    const auto scheme = rest.find("://");
    if (scheme == std::string_view::npos || scheme == 0) return false;
    rest.remove_prefix(scheme + 3);
    const auto pathStart = rest.find_first_of("/?");
    rest = pathStart == std::string_view::npos ? std::string_view("/") : rest.substr(pathStart);
    if (rest.front() == '?') {
      request.path = "/";
      request.query = std::string(rest.substr(1));
      return true;
    }
  }
  const auto question = rest.find('?');
  // "*" passes through as the path itself; "/a?b" splits into "/a" and "b", and "/a?" gives an
  // empty but present query.
  request.path = std::string(rest.substr(0, question));
  if (question != std::string_view::npos) request.query = std::string(rest.substr(question + 1));
  return true;
}

const char* reasonPhrase(int status) {
  switch (status) {
    case 100: return "Continue";
    case 200: return "OK";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 409: return "Conflict";
    case 411: return "Length Required";
    case 413: return "Payload Too Large";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    default: return "Unknown";
  }
}

}  // namespace

std::optional<std::string_view> HttpRequest::first(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (key == name) return std::string_view(value);
  }
  return std::nullopt;
}

std::vector<std::string_view> HttpRequest::all(std::string_view name) const {
  std::vector<std::string_view> values;
  for (const auto& [key, value] : headers) {
    if (key == name) values.emplace_back(value);
  }
  return values;
}

bool HttpRequest::keepAlive() const {
  bool close = false, keep = false;
  for (auto value : all("connection")) {
    std::size_t start = 0;
    // Options are matched case-insensitively after trimming, so "Keep-Alive, Close" makes this
    // return false; a trailing comma yields one last empty option.
    while (start <= value.size()) {
      const auto comma = value.find(',', start);
      const auto option = trimOws(value.substr(start, comma == std::string_view::npos ? value.npos : comma - start));
      if (equalsIgnoreCase(option, "close")) close = true;
      if (equalsIgnoreCase(option, "keep-alive")) keep = true;
      if (comma == std::string_view::npos) break;
      start = comma + 1;
    }
  }
  // close wins over keep-alive whatever their order.
  if (close) return false;
  return minorVersion == 1 || keep;
}

ParseStatus parseRequestHead(std::string_view buffer, HttpRequest& request, std::size_t& consumed) {
  // Empty lines before a request are allowed and skipped.
  std::size_t pos = 0;
  while (buffer.substr(pos, 2) == "\r\n") pos += 2;
  const auto end = buffer.find("\r\n\r\n", pos);
  if (end == std::string_view::npos) {
    // Without the terminator the head may still be arriving; it counts as too large only once the
    // bytes after the skipped blank lines exceed 16 KiB.
    return buffer.size() - pos > kMaxRequestHead ? ParseStatus::TooLarge : ParseStatus::Incomplete;
  }
  // The limit counts from the first non-blank byte through the terminating blank line.
  if (end + 4 - pos > kMaxRequestHead) return ParseStatus::TooLarge;

  // Cleared before any field is filled, so a Malformed or TooLarge result can leave a partly
  // filled request.
  request = HttpRequest{};
  // The head keeps the CRLF of its last line but not the blank line, so nextLine always finds a
  // CRLF.
  std::string_view head = buffer.substr(pos, end + 2 - pos);
  auto nextLine = [&](std::string_view& line) {
    const auto crlf = head.find("\r\n");
    line = head.substr(0, crlf);
    head.remove_prefix(crlf + 2);
  };

  std::string_view line;
  nextLine(line);
  const auto sp1 = line.find(' ');
  const auto sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
  // The request line must have exactly two spaces; "GET  / HTTP/1.1" with a doubled space is
  // Malformed.
  if (sp2 == std::string_view::npos || line.find(' ', sp2 + 1) != std::string_view::npos) {
    return ParseStatus::Malformed;
  }
  const auto method = line.substr(0, sp1);
  const auto target = line.substr(sp1 + 1, sp2 - sp1 - 1);
  const auto version = line.substr(sp2 + 1);
  if (!isToken(method) || !parseTarget(target, request)) return ParseStatus::Malformed;
  if (version == "HTTP/1.1") {
    request.minorVersion = 1;
  } else if (version == "HTTP/1.0") {
    request.minorVersion = 0;
  } else {
    return ParseStatus::Malformed;
  }
  request.method = std::string(method);
  request.target = std::string(target);

  while (!head.empty()) {
    nextLine(line);
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) return ParseStatus::Malformed;
    const auto name = line.substr(0, colon);
    if (!isToken(name)) return ParseStatus::Malformed;  // also refuses folded lines
    const auto value = trimOws(line.substr(colon + 1));
    for (char c : value) {
      if (!isValueByte(static_cast<unsigned char>(c))) return ParseStatus::Malformed;
    }
    // The 101st header returns TooLarge.
    if (request.headers.size() >= kMaxHeaders) return ParseStatus::TooLarge;
    request.headers.emplace_back(lower(name), std::string(value));
  }
  // consumed is measured from the start of buffer, so it also covers the skipped leading blank
  // lines.
  consumed = end + 4;
  return ParseStatus::Complete;
}

bool HttpReply::closes() const {
  for (const auto& [name, value] : headers) {
    // Only the exact lower-case pair connection: close counts.
    if (name == "connection" && value == "close") return true;
  }
  return false;
}

std::string serializeReply(const HttpReply& reply, bool closeConnection) {
  std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " " + reasonPhrase(reply.status) + "\r\n";
  if (!reply.contentType.empty()) out += "content-type: " + reply.contentType + "\r\n";
  out += "content-length: " + std::to_string(reply.body.size()) + "\r\n";
  bool saidClose = false;
  for (const auto& [name, value] : reply.headers) {
    out += name + ": " + value + "\r\n";
    // Any connection header, whatever its value, stops the extra close line below.
    if (name == "connection") saidClose = true;
  }
  if (closeConnection && !saidClose) out += "connection: close\r\n";
  out += "\r\n";
  out += reply.body;
  return out;
}

}  // namespace helper
