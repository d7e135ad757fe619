// Links handed to the running application, raw and parsed. UI thread.
//
//   desktopLinks().listen([](const QUrl& link) { open(link); });
#pragma once

#include <QUrl>

#include <string>

#include "platform/runtime/stream.h"

namespace zorvik {

rt::Stream<std::string> linkStream();
// Texts that parse as a URI (with a scheme); others are dropped silently.
rt::Stream<QUrl> desktopLinks();
// The same filter over any stream of link texts.
rt::Stream<QUrl> parseLinks(const rt::Stream<std::string>& texts);

}  // namespace zorvik
