// Bytes from the operating system's secure random source (through
// OpenSSL). Throws std::runtime_error when the source fails. Any thread.
#pragma once

#include <cstddef>
#include <vector>

namespace zorvik::secure {

std::vector<unsigned char> randomBytes(std::size_t count);

}  // namespace zorvik::secure
