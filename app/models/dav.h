// WebDAV backup settings. The password is held as typed; its JSON form is a
// versioned text ("v1.<nonce>.<data>") that mixes it with a fresh random
// nonce and a 16-byte scramble table, so the file never holds it as typed.
// The table is a process-wide setting: texts written with one table read
// back only with the same table. The same form keeps the listener password
// and the controller secret out of the settings file as typed; it hides them
// from a casual look, it is no encryption. The password never appears in a debugging
// text.
//
//   DAVProps dav{"https://dav.example/", "me", "pw"};
//   DAVProps::fromJson(dav.toJson()) == dav   // the stored text differs each time
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/common/record.h"

namespace zorvik {

using DavScrambleTable = std::array<std::uint8_t, 16>;

// The table in use; the built-in default until one is set at start-up.
DavScrambleTable davScrambleTable();
void setDavScrambleTable(const DavScrambleTable& table);
const DavScrambleTable& defaultDavScrambleTable();

struct DAVProps {
  std::string uri;
  std::string user;
  std::string password;
  std::string fileName = "backup.zip";

  static constexpr std::string_view kMaskedFields[] = {"password"};
  ZORVIK_RECORD(DAVProps, uri, user, password, fileName)

  // "uri" and "user" are required texts; throws FormatError otherwise.
  static DAVProps fromJson(const Json& json);
  Json toJson() const;
};

namespace dav_detail {
std::string encodeDavPassword(std::string_view password);
// Never fails: a damaged text form reads as the empty password, a text that
// is not in the form as the password typed by an older document.
std::string decodeDavPassword(const std::optional<std::string>& stored);
}  // namespace dav_detail

}  // namespace zorvik
