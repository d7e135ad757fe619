// Script evaluation and charset conversion in the native library, reached
// through two process-wide function values so that callers (and their
// tests) can swap them. UI thread.
//
//   auto json = co_await scriptEvaluator(script, configJson);
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/runtime/future.h"

namespace zorvik {

// Runs `main(config)` of the script; fails with NativeError carrying the reason.
rt::Future<std::string> evaluateScript(const std::string& script, const std::string& configuration);
// The body as UTF-8, or nothing when the library does not convert it.
rt::Future<std::optional<std::string>> transcodeCharset(const std::string& bytes, const std::string& label,
                                                        bool lossy);

using ScriptEvaluator = std::function<rt::Future<std::string>(const std::string&, const std::string&)>;
using CharsetTranscoder =
    std::function<rt::Future<std::optional<std::string>>(const std::string&, const std::string&, bool)>;
extern ScriptEvaluator scriptEvaluator;
extern CharsetTranscoder charsetTranscoder;

}  // namespace zorvik
