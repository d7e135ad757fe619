// The published port of a running helper: a file of 4 little-endian bytes
// (the port in the low 16 bits) in a volatile runtime folder, present only
// while the helper serves. Clients read it to find the helper; a missing file
// means no helper runs. Plain file operations; any thread.
//
//   publishRuntimePort(port);   ...   deleteRuntimePort();
//
// The folder: "<state>/runtime" when CORVANE_HELPER_STATE_DIR names a state
// folder, "/run/CorvaneHelperService" as root, else
// "$XDG_RUNTIME_DIR/CorvaneHelperService".
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace helper {

inline constexpr std::string_view kServiceName = "CorvaneHelperService";
inline constexpr const char* kStateDirVariable = "CORVANE_HELPER_STATE_DIR";

// The state folder given by the setting, if any.
std::optional<std::filesystem::path> stateFolder();

std::filesystem::path runtimeFolder();
std::filesystem::path runtimePortPath();

// Replaces the file atomically; throws Error with the OS error.
void publishRuntimePort(std::uint16_t port);
// Removes the file; the result is ignored.
void deleteRuntimePort();
// The port as a client finds it: in the state folder when the setting is
// given, else that of the system service, else that of a helper of this
// user; nothing when no file holds a valid port.
std::optional<std::uint16_t> readRuntimePort();

}  // namespace helper
