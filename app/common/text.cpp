/*
 * Implements the text helpers declared in text.h on top of private routines for trimming, ASCII
 * lower-casing, UTF-8 sequence lengths, percent decoding, URI path extraction and strict Base64.
 * Character counts take a four-byte UTF-8 sequence as two UTF-16 units and every other sequence or
 * stray byte as one, so utf16Length and takeChars agree. toMd5 and generateRandomSecret use
 * OpenSSL and throw std::runtime_error when it fails.
 */
#include "app/common/text.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cctype>
#include <cmath>
#include <regex>
#include <stdexcept>

#include "app/common/print.h"

namespace zorvik {

namespace {

bool isBlankChar(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && isBlankChar(s.front())) s.remove_prefix(1);
  while (!s.empty() && isBlankChar(s.back())) s.remove_suffix(1);
  return s;
}

std::string lower(std::string_view s) {
  std::string out(s);
  // The unsigned char cast is needed because std::tolower is undefined for negative values other
  // than EOF.
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Bytes in the UTF-8 sequence that starts with b (1 for stray bytes).
std::size_t sequenceLength(unsigned char b) {
  // Lead bytes 0xF5 to 0xFF, 0xC0, 0xC1 and continuation bytes all fall through as one-byte
  // strays; the bytes that follow a lead are not checked.
  if (b >= 0xF0 && b <= 0xF4) return 4;
  if (b >= 0xE0) return b <= 0xEF ? 3 : 1;
  if (b >= 0xC2) return 2;
  return 1;
}

std::optional<std::string> percentDecode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out += s[i];
      continue;
    }
    // An escape needs two hex digits after the %, so "a%20b" gives "a b", while a short or non-hex
    // escape such as "a%2" rejects the whole text.
    if (i + 2 >= s.size() || !std::isxdigit(static_cast<unsigned char>(s[i + 1])) ||
        !std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
      return std::nullopt;
    }
    out += static_cast<char>(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16));
    i += 2;
  }
  return out;
}

// The path of a URI reference: after the scheme and authority, before the
// query and fragment; nothing when the text cannot be a URI.
std::optional<std::string_view> uriPath(std::string_view text) {
  std::string_view rest = text;
  auto colon = rest.find(':');
  if (colon != std::string_view::npos && colon > 0 && std::isalpha(static_cast<unsigned char>(rest[0]))) {
    bool scheme = true;
    for (std::size_t i = 1; i < colon; ++i) {
      char c = rest[i];
      if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') scheme = false;
    }
    if (scheme) rest.remove_prefix(colon + 1);
  }
  if (rest.substr(0, 2) == "//") {
    rest.remove_prefix(2);
    auto end = rest.find_first_of("/?#");
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end);
  }
  auto end = rest.find_first_of("?#");
  auto path = rest.substr(0, end);
  for (char c : path) {
    if (c == ' ' || c == '"' || c == '<' || c == '>' || c == '\\' || c == '^' || c == '`' || c == '{' ||
        c == '|' || c == '}' || static_cast<unsigned char>(c) < 0x20) {
      return std::nullopt;
    }
  }
  return path;
}

std::optional<std::string> decodeBase64(std::string_view data) {
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  std::size_t length = data.size();
  std::size_t padding = 0;
  while (length > 0 && data[length - 1] == '=' && padding < 2) --length, ++padding;
  // At most two '=' are stripped, and with padding the characters plus padding must fill whole
  // groups of four; a group with a single character can never make a byte.
  if (padding > 0 && (length + padding) % 4 != 0) return std::nullopt;
  if (length % 4 == 1) return std::nullopt;
  std::string out;
  out.reserve(length * 3 / 4);
  std::uint32_t buffer = 0;
  int bits = 0;
  for (std::size_t i = 0; i < length; ++i) {
    int v = value(data[i]);
    if (v < 0) return std::nullopt;
    buffer = (buffer << 6) | static_cast<std::uint32_t>(v);
    bits += 6;
    // Every four characters give 24 bits and three bytes; a final group of two or three characters
    // gives one or two bytes and its leftover bits are dropped.
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((buffer >> bits) & 0xFF);
    }
  }
  return out;
}

}  // namespace

std::string takeFirstValid(std::optional<std::string_view> text,
                           std::initializer_list<std::optional<std::string_view>> candidates) {
  if (text && !trim(*text).empty()) return std::string(trim(*text));
  for (const auto& candidate : candidates) {
    if (candidate && !trim(*candidate).empty()) return std::string(trim(*candidate));
  }
  return "";
}

std::size_t utf16Length(std::string_view text) {
  std::size_t units = 0;
  for (std::size_t at = 0; at < text.size();) {
    // A sequence cut off by the end of the text is clamped to the bytes left; two three-byte
    // characters count 2, two four-byte characters count 4.
    std::size_t length = std::min(sequenceLength(static_cast<unsigned char>(text[at])), text.size() - at);
    units += length == 4 ? 2 : 1;
    at += length;
  }
  return units;
}

std::string takeChars(std::string_view text, std::size_t n) {
  std::size_t units = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t length = std::min(sequenceLength(static_cast<unsigned char>(text[at])), text.size() - at);
    std::size_t step = length == 4 ? 2 : 1;
    // Stops before a four-byte character that would pass n, so a pair is never split: with two
    // such characters and n = 3 only the first is kept.
    if (units + step > n) break;
    units += step;
    at += length;
  }
  return std::string(text.substr(0, at));
}

std::string uniqueLabelFor(std::string_view label, std::string_view fallback,
                           const std::function<bool(const std::string&)>& exists) {
  constexpr std::size_t kMax = 64;
  // The cut comes after choosing label or fallback, and the result is trimmed again because the
  // cut may end on a blank.
  std::string base(trim(takeChars(takeFirstValid(trim(label), {fallback}), kMax)));
  if (!exists(base)) return base;
  static const std::regex counter(R"(\((\d{1,9})\)$)");
  std::smatch match;
  std::int64_t n = 0;
  // An existing "(n)" suffix of up to nine digits is removed and counting resumes after n, so a
  // taken "Home(2)" leads to "Home(3)", not "Home(2)(1)"; nine digits keep stoll and n + 1 in
  // range.
  if (std::regex_search(base, match, counter)) {
    n = std::stoll(match[1].str());
    base = base.substr(0, static_cast<std::size_t>(match.position(0)));
  }
  for (std::int64_t i = n + 1;; ++i) {
    std::string suffix = "(" + std::to_string(i) + ")";
    // The head is shortened so that head plus suffix stays within 64 units; the suffix is ASCII,
    // so its byte size equals its unit count.
    std::string head = utf16Length(base) > kMax - suffix.size() ? takeChars(base, kMax - suffix.size()) : base;
    std::string candidate = head + suffix;
    if (!exists(candidate)) return candidate;
  }
}

std::optional<std::vector<std::string>> splitByMultipleSeparators(std::string_view text) {
  std::vector<std::string> pieces;
  std::string piece;
  for (char c : text) {
    // Runs of separators yield no empty pieces: "a, b;c" gives three pieces, while "a,," gives one
    // and so nothing.
    if (c == ',' || c == ' ' || c == ';') {
      if (!piece.empty()) pieces.push_back(std::move(piece));
      piece.clear();
    } else {
      piece += c;
    }
  }
  if (!piece.empty()) pieces.push_back(std::move(piece));
  if (pieces.size() < 2) return std::nullopt;
  return pieces;
}

std::string fileStem(std::string_view text) {
  auto dot = text.rfind('.');
  // A leading dot stays part of the name: ".env" is unchanged and "a.tar.gz" becomes "a.tar".
  if (dot == std::string_view::npos || dot == 0) return std::string(text);
  return std::string(text.substr(0, dot));
}

std::string toMd5(std::string_view text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(text.data(), text.size(), digest, &length, EVP_md5(), nullptr) != 1) {
    throw std::runtime_error("MD5 digest failed");
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  // Each byte becomes two digits, high nibble first, so MD5's 16 bytes give 32 characters.
  for (unsigned int i = 0; i < length; ++i) {
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 0xF];
  }
  return out;
}

std::string urlFileName(std::string_view text) {
  auto path = uriPath(text);
  if (!path) return "";
  std::string last;
  std::size_t start = 0;
  while (start <= path->size()) {
    auto end = path->find('/', start);
    auto segment = path->substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (!segment.empty()) {
      auto decoded = percentDecode(segment);
      if (!decoded) return "";
      if (!decoded->empty()) last = *decoded;
    }
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return last;
}

bool isShareLink(std::string_view text) {
  auto separator = text.find("://");
  // The scheme must be non-empty, something must follow "://" and multi-line text never counts;
  // the scheme is compared with the list in any case.
  if (separator == std::string_view::npos || separator == 0 || separator + 3 >= text.size()) return false;
  if (text.find('\n') != std::string_view::npos) return false;
  static constexpr std::string_view kSchemes[] = {
      "hysteria", "hysteria2", "hy2",    "hysteria2+realm", "hy2+realm", "tuic",   "trojan", "vless",
      "vmess",    "ss",        "ssr",    "socks",           "socks5",    "socks5h", "anytls", "mierus"};
  auto scheme = lower(text.substr(0, separator));
  for (auto known : kSchemes) {
    if (scheme == known) return true;
  }
  return false;
}

bool isSvg(std::string_view text) {
  // Data URIs are judged only by their media type. Anything else is judged by its path, or by the
  // whole text when it is not a URI, ending in .svg in any case, so "a.SVG?x=1" counts.
  if (text.substr(0, 5) == "data:") return text.substr(0, 18) == "data:image/svg+xml";
  auto path = uriPath(text).value_or(text);
  auto lowered = lower(path);
  return lowered.size() >= 4 && lowered.compare(lowered.size() - 4, 4, ".svg") == 0;
}

std::string countryFlagEmoji(std::string_view text) {
  if (text.size() != 2) return std::string(text);
  std::string out;
  for (char c : text) {
    char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (upper < 'A' || upper > 'Z') return std::string(text);
    // Lower-case letters are accepted through toupper, and each shifted letter lands above 0xFFFF,
    // so it is written as four UTF-8 bytes. A non-letter returns the input unchanged and drops the
    // bytes already built.
    char32_t cp = static_cast<char32_t>(upper) + 127397;
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
  return out;
}

std::optional<std::string> getBase64(std::string_view text) {
  auto marker = text.find("base64,");
  if (marker == std::string_view::npos) return std::nullopt;
  auto data = text.substr(marker + 7);
  // Only the rest of the marker's line is decoded, and an empty rest returns nothing without
  // logging.
  data = data.substr(0, data.find_first_of("\r\n"));
  if (data.empty()) return std::nullopt;
  auto decoded = decodeBase64(data);
  if (!decoded) commonPrint().log("invalid base64 data Invalid character or length", LogLevel::debug);
  return decoded;
}

std::string generateRandomSecret() {
  static constexpr std::string_view kAlphabet = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::string out;
  // Bytes come in batches of 64 until 32 characters are accepted; a failing RAND_bytes throws
  // rather than returning a shorter secret.
  while (out.size() < 32) {
    unsigned char bytes[64];
    if (RAND_bytes(bytes, sizeof bytes) != 1) throw std::runtime_error("secure random source failed");
    for (unsigned char b : bytes) {
      // 248 = 4 * 62: rejecting the rest keeps every character equally likely.
      if (b < 248 && out.size() < 32) out += kAlphabet[b % 62];
    }
  }
  return out;
}

std::string getDateStringLast2(std::int64_t n) {
  // n = 5 gives "05" and n = 42 gives "42"; longer numbers keep only their last two characters.
  std::string text = "0" + std::to_string(n);
  return text.substr(text.size() - 2);
}

std::string getTimeText(std::optional<std::int64_t> milliseconds) {
  if (!milliseconds) return "00:00:00";
  double seconds = static_cast<double>(*milliseconds) / 1000;
  // Example: 3723000 ms is 3723 s, which gives 1 hour, 62 % 60 = 2 minutes and 3723 % 60 = 3
  // seconds, so "01:02:03"; hours from 100 to 999 show three digits.
  auto hours = static_cast<std::int64_t>(std::trunc(seconds / 3600));
  if (hours > 999) return "999:59:59";
  auto minutes = static_cast<std::int64_t>(std::trunc(seconds / 60)) % 60;
  auto rest = static_cast<std::int64_t>(std::trunc(seconds)) % 60;
  std::string h = std::to_string(hours);
  if (h.size() < 2) h = "0" + h;
  return h + ":" + getDateStringLast2(minutes) + ":" + getDateStringLast2(rest);
}

}  // namespace zorvik
