// Converts text in a declared character set to UTF-8 with ICU. Safe from any
// thread.
//
//   auto utf8 = transcodeToUtf8(bytes, "gb2312", false);
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace nativeapi {

// Nothing when the label is unknown, or when the bytes do not decode and
// `lossy` is off; with `lossy` undecodable bytes become U+FFFD.
std::optional<std::string> transcodeToUtf8(std::string_view bytes, std::string_view label, bool lossy);

}  // namespace nativeapi
