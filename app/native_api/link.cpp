/*
 * Turns the library's stream of raw link texts into URLs, keeping only texts that parse in strict
 * mode and have a scheme.
 */
#include "app/native_api/link.h"

#include "app/native_api/native_api.h"

namespace zorvik {
namespace {

std::optional<QUrl> parse(const std::string& text) {
  QUrl url(QString::fromStdString(text), QUrl::StrictMode);
  if (!url.isValid() || url.scheme().isEmpty()) return std::nullopt;
  return url;
}

}  // namespace

rt::Stream<std::string> linkStream() { return NativeLib::instance().api().linkStream(); }

rt::Stream<QUrl> parseLinks(const rt::Stream<std::string>& texts) {
  // Each kept text is parsed twice, once by the filter and once by the map, so the dereference
  // never meets nullopt.
  return texts.where([](const std::string& t) { return parse(t).has_value(); })
      .map([](const std::string& t) { return *parse(t); });
}

rt::Stream<QUrl> desktopLinks() { return parseLinks(linkStream()); }

}  // namespace zorvik
