// Global hot keys in the native library: replace the registered set, and
// the stream of pressed ids. UI thread.
#pragma once

#include <vector>

#include "app/native_api/records.h"
#include "platform/runtime/stream.h"

namespace zorvik {

// Replaces every registered combination; returns those that failed.
std::vector<HotKeyFailure> setHotKeys(const std::vector<HotKeySpec>& specs);
rt::Stream<std::uint32_t> hotKeyEvents();

}  // namespace zorvik
