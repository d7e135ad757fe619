// Small file helpers of the desktop services: XDG folders and atomic writes.
#pragma once

#include <optional>
#include <string>

namespace nativeapi {

std::string xdgConfigHome();
std::string xdgDataHome();
// Creates the folder and its parents (mode 0700 for new ones).
void makeFolders(const std::string& path);
// Temporary file, flush, rename; throws std::runtime_error.
void writeFileAtomic(const std::string& path, const std::string& content);
std::optional<std::string> readFile(const std::string& path);

}  // namespace nativeapi
