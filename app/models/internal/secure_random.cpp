#include "app/models/internal/secure_random.h"

#include <stdexcept>
#include <string_view>

#include <openssl/rand.h>

namespace zorvik::secure {

std::vector<unsigned char> randomBytes(std::size_t count) {
  std::vector<unsigned char> bytes(count);
  if (count > 0 && RAND_bytes(bytes.data(), static_cast<int>(count)) != 1) {
    throw std::runtime_error("The secure random source failed");
  }
  return bytes;
}

std::string randomAlphanumeric(std::size_t count) {
  static constexpr std::string_view kAlphabet = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::string out;
  out.reserve(count);
  while (out.size() < count) {
    for (unsigned char byte : randomBytes(count)) {
      // 248 = 4 * 62: bytes above it are dropped so every character is equally likely.
      if (byte >= 248 || out.size() == count) continue;
      out += kAlphabet[byte % kAlphabet.size()];
    }
  }
  return out;
}

}  // namespace zorvik::secure
