// Network changes reported by the native library. UI thread.
#pragma once

#include "app/native_api/records.h"
#include "platform/runtime/stream.h"

namespace zorvik {

rt::Stream<NetworkState> networkChanges();

}  // namespace zorvik
