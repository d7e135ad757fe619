/*
 * Holds the process-wide scramble table behind a mutex and converts the WebDAV password to and
 * from its stored text form. Encoding mixes the bytes with a fresh 16-byte nonce and the table,
 * then writes both parts as padded URL-safe Base64. Decoding reverses the mix and checks that the
 * result is well-formed UTF-8. DAVProps reads and writes its JSON through these two calls.
 */
#include "app/models/dav.h"

#include <mutex>
#include <vector>

#include "app/models/internal/secure_random.h"
#include "app/models/internal/section_read.h"

namespace zorvik {

using namespace section;

namespace {

// tableMutex guards currentTable; callers get a copy, so a later set never changes a table already
// in use.
std::mutex tableMutex;
DavScrambleTable currentTable = defaultDavScrambleTable();

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

std::string base64Url(const std::vector<unsigned char>& bytes) {
  std::string out;
  // Each three bytes become four characters, and a short final group pads with "=". Example: the
  // 16-byte nonce is five full groups plus one byte, so 20 + 2 characters and "==", 24 in all.
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    std::uint32_t chunk = bytes[i] << 16;
    if (i + 1 < bytes.size()) chunk |= bytes[i + 1] << 8;
    if (i + 2 < bytes.size()) chunk |= bytes[i + 2];
    out += kAlphabet[(chunk >> 18) & 63];
    out += kAlphabet[(chunk >> 12) & 63];
    out += i + 1 < bytes.size() ? kAlphabet[(chunk >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? kAlphabet[chunk & 63] : '=';
  }
  return out;
}

// Padded URL-safe Base64 only; none for anything else.
std::optional<std::vector<unsigned char>> fromBase64Url(std::string_view text) {
  // Unpadded text fails here.
  if (text.size() % 4 != 0) return std::nullopt;
  std::vector<unsigned char> out;
  for (std::size_t i = 0; i < text.size(); i += 4) {
    std::uint32_t chunk = 0;
    int padding = 0;
    for (std::size_t j = 0; j < 4; ++j) {
      char c = text[i + j];
      std::uint32_t value = 0;
      if (c == '=') {
        // Fill only at the end of the last group, at most two.
        if (i + 4 != text.size() || j < 2) return std::nullopt;
        ++padding;
      } else {
        // A letter after "=" in the same group is rejected, so "ab=c" fails.
        if (padding > 0) return std::nullopt;
        auto at = kAlphabet.find(c);
        if (at == std::string_view::npos) return std::nullopt;
        value = static_cast<std::uint32_t>(at);
      }
      // A "=" adds six zero bits, which keeps the later shifts aligned; one pad drops the last
      // byte of the group, two drop the last two.
      chunk = (chunk << 6) | value;
    }
    out.push_back(static_cast<unsigned char>(chunk >> 16));
    if (padding < 2) out.push_back(static_cast<unsigned char>(chunk >> 8));
    if (padding < 1) out.push_back(static_cast<unsigned char>(chunk));
  }
  return out;
}

bool validUtf8(const std::vector<unsigned char>& bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    unsigned char c = bytes[i];
    std::size_t extra;
    std::uint32_t cp;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      extra = 1;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3;
      cp = c & 0x07;
    } else {
      return false;
    }
    // A sequence cut off by the end of the data fails.
    if (i + extra >= bytes.size()) return false;
    for (std::size_t k = 1; k <= extra; ++k) {
      if ((bytes[i + k] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (bytes[i + k] & 0x3F);
    }
    static constexpr std::uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    // Rejects overlong forms, values past U+10FFFF and surrogates. Example: C0 80 decodes to 0,
    // below the two-byte minimum 0x80.
    if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += extra + 1;
  }
  return true;
}

}  // namespace

const DavScrambleTable& defaultDavScrambleTable() {
  static const DavScrambleTable table{0x5a, 0x6f, 0x72, 0x76, 0x69, 0x6b, 0x2d, 0x44,
                                      0x41, 0x56, 0x1f, 0x93, 0xc4, 0x07, 0xe8, 0x3b};
  return table;
}

DavScrambleTable davScrambleTable() {
  std::lock_guard lock(tableMutex);
  return currentTable;
}

void setDavScrambleTable(const DavScrambleTable& table) {
  std::lock_guard lock(tableMutex);
  currentTable = table;
}

namespace dav_detail {

std::string encodeDavPassword(std::string_view password) {
  if (password.empty()) return "";
  auto table = davScrambleTable();
  auto nonce = secure::randomBytes(16);
  std::vector<unsigned char> data(password.begin(), password.end());
  // XOR is its own inverse, so decode recovers the bytes by applying the same nonce and table
  // bytes.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] ^= nonce[i % 16] ^ table[i % 16];
  return "v1." + base64Url(nonce) + "." + base64Url(data);
}

std::string decodeDavPassword(const std::optional<std::string>& stored) {
  if (!stored || stored->empty()) return "";
  const std::string& s = *stored;
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    auto dot = s.find('.', start);
    parts.emplace_back(std::string_view(s).substr(start, dot == std::string::npos ? std::string::npos : dot - start));
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  // Anything not split into exactly three dot-separated parts led by "v1" is returned as it is,
  // for example "a.b" or "v1.x.y.z".
  if (parts.size() != 3 || parts[0] != "v1") return s;
  auto nonce = fromBase64Url(parts[1]);
  auto data = fromBase64Url(parts[2]);
  // Bad Base64, or a nonce of any length other than 16 bytes, reads as empty.
  if (!nonce || !data || nonce->size() != 16) return "";
  auto table = davScrambleTable();
  for (std::size_t i = 0; i < data->size(); ++i) (*data)[i] ^= (*nonce)[i % 16] ^ table[i % 16];
  // Bytes that are not valid UTF-8 after unmixing, as when a different table was used, read as
  // empty.
  if (!validUtf8(*data)) return "";
  return std::string(data->begin(), data->end());
}

}  // namespace dav_detail

DAVProps DAVProps::fromJson(const Json& json) {
  auto uri = readOptionalText(json, "uri");
  auto user = readOptionalText(json, "user");
  if (!uri) throw FormatError("WebDAV settings need a \"uri\" text");
  if (!user) throw FormatError("WebDAV settings need a \"user\" text");
  DAVProps d;
  d.uri = *uri;
  d.user = *user;
  // An absent password reaches decode as none and reads as empty.
  d.password = dav_detail::decodeDavPassword(readOptionalText(json, "password"));
  d.fileName = readText(json, "fileName", "backup.zip");
  return d;
}

Json DAVProps::toJson() const {
  Json out = Json::object();
  out["uri"] = uri;
  out["user"] = user;
  out["password"] = dav_detail::encodeDavPassword(password);
  out["fileName"] = fileName;
  return out;
}

}  // namespace zorvik
