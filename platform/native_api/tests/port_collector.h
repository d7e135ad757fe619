// Collects the messages the library posts, per port, for tests that run the
// library in-process or through dlopen. Waits are bounded.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>

namespace nativeapi::testing {

class PortCollector {
 public:
  static bool post(std::int64_t port, const std::uint8_t* data, std::int32_t length, void* self) {
    auto* c = static_cast<PortCollector*>(self);
    std::lock_guard lock(c->mutex_);
    c->messages_[port].emplace_back(reinterpret_cast<const char*>(data), static_cast<std::size_t>(length));
    c->changed_.notify_all();
    return true;
  }
  // The next message on a port, or "" after the timeout.
  std::string next(std::int64_t port, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, timeout, [&] { return !messages_[port].empty(); })) return {};
    auto m = std::move(messages_[port].front());
    messages_[port].pop_front();
    return m;
  }
  bool empty(std::int64_t port) {
    std::lock_guard lock(mutex_);
    return messages_[port].empty();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::int64_t, std::deque<std::string>> messages_;
};

}  // namespace nativeapi::testing
