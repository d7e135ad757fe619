/*
 * Stops the services with threads of their own: hot keys first, then the network watcher.
 */
#include "platform/native_api/hotkeys.h"
#include "platform/native_api/internal/dispatch.h"
#include "platform/native_api/network.h"

namespace nativeapi {

void stopServices() {
  stopHotKeys();
  stopNetworkWatcher();
}

}  // namespace nativeapi
