// A private virtual X display for one test: Xvfb picks a free display number
// and reports it on a pipe, so nothing waits on a guess. Killed and reaped
// on destruction.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

namespace nativeapi::testing {

class Xvfb {
 public:
  // Nothing when Xvfb is missing or does not start within a few seconds.
  static std::optional<Xvfb> start();
  Xvfb(Xvfb&& o) noexcept : pid_(o.pid_), display_(std::move(o.display_)) { o.pid_ = -1; }
  ~Xvfb();
  const std::string& display() const { return display_; }

 private:
  Xvfb(pid_t pid, std::string display) : pid_(pid), display_(std::move(display)) {}
  pid_t pid_;
  std::string display_;
};

}  // namespace nativeapi::testing
