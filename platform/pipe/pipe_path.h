// Maps a pipe name as the client and core write it ("\\.\pipe\CorvaneCore_<hex>")
// to the Unix socket that carries it here. Pure function of the environment;
// safe from any thread.
//
//   std::string path = pipes::socketPathForPipe(R"(\\.\pipe\CorvaneCore_0123...)");
#pragma once

#include <string>
#include <string_view>

namespace pipes {

// The socket folder: $XDG_RUNTIME_DIR/zorvik, or a private per-user folder
// under the temporary folder. Created with mode 0700 when missing; throws
// std::runtime_error when it exists but is not a private folder of this user.
std::string socketFolder();

// The socket path for a pipe name: the folder above and the part of the name
// after its last backslash, with ".sock".
std::string socketPathForPipe(std::string_view pipeName);

}  // namespace pipes
