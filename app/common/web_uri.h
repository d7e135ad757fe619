// Which texts count as web URLs: an http, https or ftp URL with a host. A
// user name or password may hold a bare "@" (common in pasted subscription
// links); the host is what follows the last "@" of the authority.
//
//   webUri("https://user:p@ss@example.com/sub")->host() == "example.com"
//   isUrl("file:///etc/hosts") == false
#pragma once

#include <QUrl>

#include <optional>
#include <string_view>

namespace zorvik {

std::optional<QUrl> webUri(std::string_view text);
bool isUrl(std::string_view text);

// The text of a URL fit for a log line: no user information, no query, no
// fragment (subscription links carry their tokens there).
std::string redactedUrl(std::string_view text);

}  // namespace zorvik
