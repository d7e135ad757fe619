// The helper's only log: the last 100 lines, oldest first, stored exactly as
// pushed. Thread-safe; one process-wide ring (`logRing()`), taken after the
// managed-core lock whenever both are held.
//
//   logRing().push("Helper ping rejected a Core SHA256 mismatch");
#pragma once

#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace helper {

class LogRing {
 public:
  static constexpr std::size_t kCapacity = 100;

  void push(std::string line);
  std::vector<std::string> snapshot() const;

 private:
  mutable std::mutex mutex_;
  std::deque<std::string> lines_;
};

LogRing& logRing();

inline void pushLogLine(std::string line) { logRing().push(std::move(line)); }

}  // namespace helper
