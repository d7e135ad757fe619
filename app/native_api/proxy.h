// The system proxy setting: point it at the local listener, or put the
// user's own settings back. UI thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/runtime/future.h"

namespace zorvik {

rt::Future<bool> startSystemProxy(std::uint32_t port, const std::vector<std::string>& bypass,
                                  const std::optional<std::string>& pacScript);
rt::Future<bool> stopSystemProxy();

}  // namespace zorvik
