// Start at login and URL-scheme registration. UI thread.
#pragma once

#include <string>

#include "platform/runtime/future.h"

namespace zorvik {

rt::Future<bool> setAutostart(const std::string& appName, const std::string& secondName, const std::string& executable,
                              bool enabled);
rt::Future<bool> isAutostartEnabled(const std::string& appName, const std::string& executable);
rt::Future<bool> registerUrlScheme(const std::string& scheme, const std::string& executable);

}  // namespace zorvik
