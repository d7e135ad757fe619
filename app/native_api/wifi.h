// The connected Wi-Fi network's name and the permission to read it. UI thread.
#pragma once

#include <optional>
#include <string>

#include "app/native_api/records.h"
#include "platform/runtime/future.h"

namespace zorvik {

// Nothing when not on Wi-Fi; fails with NativeError when it cannot be read.
rt::Future<std::optional<std::string>> currentWifiSsid();
rt::Future<WifiSsidPermission> checkWifiSsidPermission();
rt::Future<WifiSsidPermission> requestWifiSsidPermission();

}  // namespace zorvik
