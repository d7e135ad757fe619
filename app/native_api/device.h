// System information: machine-wide 32-bit values (the helper's published
// port) and the operating system's major version. UI thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/runtime/future.h"

namespace zorvik {

std::optional<std::uint32_t> readLocalMachineDword(const std::string& keyPath, const std::string& valueName);
rt::Future<std::uint32_t> osMajorVersion();

}  // namespace zorvik
