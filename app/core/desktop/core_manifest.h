// The expected digest of the core, from "manifest.json" beside the program:
// {"coreSha256": "<64 lowercase hex digits>"}. Pure file read; any thread.
//
//   std::optional<std::string> digest = readCoreSha256(executableDir);
#pragma once

#include <optional>
#include <string>

namespace zorvik {

// Nothing for a missing, unreadable or malformed manifest.
std::optional<std::string> readCoreSha256(const std::string& executableDir);

}  // namespace zorvik
