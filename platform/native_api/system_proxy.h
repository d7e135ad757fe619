// The desktop's proxy setting (GNOME's, through GSettings). start() remembers
// the user's settings the first time it changes them; stop() puts exactly
// those back. Serialised internally; callable from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace nativeapi {

bool startSystemProxy(std::uint32_t port, const std::vector<std::string>& bypass,
                      const std::optional<std::string>& pacScript);
bool stopSystemProxy();

// Bypass entries in the desktop's form: "<local>" becomes the local hosts.
std::vector<std::string> ignoreHostsFor(const std::vector<std::string>& bypass);

}  // namespace nativeapi
