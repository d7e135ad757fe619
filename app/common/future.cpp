/*
 * Formats TimeoutException's limit for its message: 180000 ms gives "180 s", 1500 ms gives "1500
 * ms".
 */
#include "app/common/future.h"

namespace zorvik {

std::string TimeoutException::describe(rt::Duration d) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
  if (ms % 1000 == 0) return std::to_string(ms / 1000) + " s";
  return std::to_string(ms) + " ms";
}

}  // namespace zorvik
