// The one core the helper runs for its owner, in a process-wide slot behind
// one mutex (`managedCore()`), and the watcher that captures its output.
// Every function that touches the slot runs on a blocking thread, never on
// the server's I/O threads. Lock order: the slot before the log ring.
//
//   std::uint32_t pid = startManagedCore(address, sessionId);   // takes the lock
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "helper/src/service/windows/core_process.h"

namespace helper {

inline constexpr std::string_view kCoreFileName = "CorvaneCore";

struct ManagedCore {
  std::unique_ptr<CoreProcess> process;
  std::string sessionId;
};

class ManagedCoreSlot {
 public:
  std::unique_lock<std::mutex> lock() { return std::unique_lock(mutex_); }
  // Only with the lock held.
  std::optional<ManagedCore>& core() { return core_; }

 private:
  std::mutex mutex_;
  std::optional<ManagedCore> core_;
};

ManagedCoreSlot& managedCore();

// The helper's own running executable.
std::filesystem::path helperExecutablePath();
// "CorvaneCore" beside the helper's executable.
std::filesystem::path coreExecutablePath();

// The digest built into the helper: the core shipped beside it.
std::string_view expectedCoreSha256();

class StartFailure : public std::exception {
 public:
  enum class Kind { Release, Verification, Launch, Confinement };
  StartFailure(Kind kind, std::string message, std::optional<int> osError = std::nullopt)
      : kind_(kind), message_(std::move(message)), osError_(osError) {}
  Kind kind() const { return kind_; }
  const std::string& message() const { return message_; }
  std::optional<int> osError() const { return osError_; }
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  Kind kind_;
  std::string message_;
  std::optional<int> osError_;
};

// Stops whatever core is managed, verifies the core file, starts it for
// `sessionId` with `address` as its one argument and returns its process id.
// Throws StartFailure.
std::uint32_t startManagedCore(const std::string& address, const std::string& sessionId);

// Caller holds the slot's lock. Ends the managed core and empties the slot,
// or returns the failure text and keeps the core.
[[nodiscard]] std::optional<std::string> stopManagedCore(std::optional<ManagedCore>& slot);

// Body of the watcher thread of one core: pushes each output line into the
// log ring, then notices an exit the helper did not cause.
void watchCoreOutput(int outputFd, std::string sessionId);

// Invalid UTF-8 sequences become U+FFFD.
std::string decodeUtf8Lossy(std::string_view bytes);

// Longest output line kept; the rest of a longer line is dropped.
inline constexpr std::size_t kMaxOutputLine = 16 * 1024;

}  // namespace helper
