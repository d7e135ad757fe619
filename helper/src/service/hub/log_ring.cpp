#include "helper/src/service/hub/log_ring.h"

namespace helper {

void LogRing::push(std::string line) {
  std::lock_guard lock(mutex_);
  while (lines_.size() >= kCapacity) lines_.pop_front();
  lines_.push_back(std::move(line));
}

std::vector<std::string> LogRing::snapshot() const {
  std::lock_guard lock(mutex_);
  return {lines_.begin(), lines_.end()};
}

LogRing& logRing() {
  // Never destroyed: detached output watchers may still push while the
  // process exits.
  static LogRing* ring = new LogRing;
  return *ring;
}

}  // namespace helper
