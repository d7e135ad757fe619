// Start at login and URL-scheme registration through XDG desktop entries:
// the autostart entry under $XDG_CONFIG_HOME/autostart, one handler entry per
// scheme under $XDG_DATA_HOME/applications, and the scheme's default in
// $XDG_CONFIG_HOME/mimeapps.list. Each answers false on failure (logged).
#pragma once

#include <cstdint>
#include <string>

namespace nativeapi {

bool setAutostart(const std::string& appName, const std::string& executable, bool enabled);
bool isAutostartEnabled(const std::string& appName, const std::string& executable);
bool registerUrlScheme(const std::string& scheme, const std::string& executable);
std::uint32_t osMajorVersion();

// The Exec value that starts `executable` (quoted and escaped for a desktop entry).
std::string desktopExec(const std::string& executable);

}  // namespace nativeapi
