/*
 * Derives a time limit for probe calls and makes a random pipe name once per process, whose
 * hexadecimal suffix also serves as the session id.
 */
#include "app/common/constant.h"

#include <openssl/rand.h>

#include <stdexcept>

namespace zorvik {

rt::Duration coreGuardFor(double probeTimeoutMs, double budgetFactor) {
  const double micros = probeTimeoutMs * 1000.0 * budgetFactor;
  // A 3000 ms probe with factor 2 gives 6 s, plus 5 s: 11 s in all.
  return rt::Duration(static_cast<rt::Duration::rep>(micros)) + std::chrono::seconds(5);
}

std::string randomPipeId() {
  unsigned char bytes[16];
  if (RAND_bytes(bytes, sizeof bytes) != 1) {
    throw std::runtime_error("secure random source unavailable");
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(32);
  for (unsigned char b : bytes) {
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 0xf]);
  }
  return out;
}

const std::string& windowsPipeName() {
  static const std::string name = std::string(R"(\\.\pipe\CorvaneCore_)") + randomPipeId();
  return name;
}

// The name ends with the 32 digits of randomPipeId, so the last 32 characters are the id.
std::string pipeSessionId() { return windowsPipeName().substr(windowsPipeName().size() - 32); }

}  // namespace zorvik
