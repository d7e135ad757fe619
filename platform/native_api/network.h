// Network state for the client: a watcher of the kernel's route, address and
// link notifications that reports {wifi, vpn} after each burst of changes,
// and the Wi-Fi network's name from NetworkManager when it runs.
#pragma once

#include <optional>
#include <string>

namespace nativeapi {

struct NetworkState {
  bool wifi = false;
  bool vpn = false;
};

// From the interfaces under /sys/class/net (a folder parameter for tests).
NetworkState currentNetworkState(const std::string& sysClassNet = "/sys/class/net");

// The connected Wi-Fi network's SSID, nothing when none; throws OpFailure
// when it cannot be read (no NetworkManager).
std::optional<std::string> currentWifiSsid();

void stopNetworkWatcher();

}  // namespace nativeapi
