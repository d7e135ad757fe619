/*
 * Decides whether a text is an http, https or ftp URL with a host and returns it as a QUrl. A
 * plain tolerant Qt parse comes first. If that fails, a second try percent-encodes every "@" of
 * the authority but the last, so the host is taken after the last one. redactedUrl uses that parse
 * when it succeeds, and otherwise strips whatever Qt made of the raw text.
 */
#include "app/common/web_uri.h"

#include <string>

namespace zorvik {
namespace {

std::optional<QUrl> parseWeb(const std::string& text) {
  QUrl url(QString::fromStdString(text), QUrl::TolerantMode);
  if (!url.isValid()) return std::nullopt;
  const QString scheme = url.scheme();
  if (scheme != "http" && scheme != "https" && scheme != "ftp") return std::nullopt;
  if (url.host().isEmpty()) return std::nullopt;
  return url;
}

// Escapes every "@" of the authority but the last, so it splits there.
std::optional<QUrl> parseWithBareAtInUserInfo(std::string_view text) {
  const auto marker = text.find("://");
  if (marker == std::string_view::npos) return std::nullopt;
  const auto start = marker + 3;
  auto end = text.find_first_of("/?#", start);
  if (end == std::string_view::npos) end = text.size();
  const auto lastAt = text.substr(0, end).rfind('@');
  // The last "@" must sit after the "://", inside the authority; an "@" only in the path or before
  // the scheme gives no retry.
  if (lastAt == std::string_view::npos || lastAt < start || lastAt <= start) return std::nullopt;
  std::string rebuilt(text.substr(0, start));
  for (auto i = start; i < lastAt; ++i) {
    if (text[i] == '@') {
      rebuilt += "%40";
    } else {
      rebuilt += text[i];
    }
  }
  rebuilt += text.substr(lastAt);
  return parseWeb(rebuilt);
}

}  // namespace

std::optional<QUrl> webUri(std::string_view text) {
  if (auto url = parseWeb(std::string(text))) return url;
  return parseWithBareAtInUserInfo(text);
}

bool isUrl(std::string_view text) { return webUri(text).has_value(); }

std::string redactedUrl(std::string_view text) {
  QUrl url(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
  if (auto web = webUri(text)) url = *web;
  url.setUserInfo(QString());
  url.setQuery(QString());
  url.setFragment(QString());
  return url.toString(QUrl::FullyEncoded).toStdString();
}

}  // namespace zorvik
