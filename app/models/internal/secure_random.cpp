/*
 * Fills a vector of the requested size from OpenSSL's RAND_bytes and throws when it reports
 * failure.
 */
#include "app/models/internal/secure_random.h"

#include <stdexcept>

#include <openssl/rand.h>

namespace zorvik::secure {

std::vector<unsigned char> randomBytes(std::size_t count) {
  std::vector<unsigned char> bytes(count);
  // A count of zero returns an empty vector without calling OpenSSL.
  if (count > 0 && RAND_bytes(bytes.data(), static_cast<int>(count)) != 1) {
    throw std::runtime_error("The secure random source failed");
  }
  return bytes;
}

}  // namespace zorvik::secure
