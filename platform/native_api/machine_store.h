// The file-backed store that stands in for machine-wide 32-bit registry
// values (the helper's published port): one file per value holding 4
// little-endian bytes, under a volatile folder. The helper writes, the
// client reads; both map a key path and value name to the same file.
//
//   auto port = machinestore::readDword(R"(SYSTEM\...\Runtime)", "Port");
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace machinestore {

// Folders searched, in order: $ZORVIK_MACHINE_STORE when set, else
// /run/zorvik/machine (written by a privileged helper), then
// $XDG_RUNTIME_DIR/zorvik/machine.
std::vector<std::string> storeFolders();

// The value's file under a folder; nothing for a key path or value name that
// could leave the folder (empty parts, "." or "..").
std::optional<std::string> valuePath(const std::string& folder, std::string_view keyPath,
                                     std::string_view valueName);

// The value, or nothing when no file holds exactly 4 bytes for it.
std::optional<std::uint32_t> readDword(std::string_view keyPath, std::string_view valueName);

// Writes the value atomically under the first folder (creating it, 0755 so
// that unprivileged clients can read what a privileged helper wrote);
// throws std::runtime_error on failure.
void writeDword(std::string_view keyPath, std::string_view valueName, std::uint32_t value);
void removeDword(std::string_view keyPath, std::string_view valueName);

}  // namespace machinestore
