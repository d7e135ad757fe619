// The core executable and the process started from it. `CoreFile` holds the
// file open so that the bytes that are hashed are the bytes that are run;
// `CoreProcess` is a started core in its own process group that dies with
// the helper. Neither is thread-safe; the managed-core slot serialises them.
//
//   CoreFile file = CoreFile::open(path);
//   if (file.sha256Hex() == expected) auto core = CoreProcess::spawn(file, args...);
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "helper/src/service/error.h"

namespace helper {

class CoreFile {
 public:
  // Opens for reading and keeps writers out while open (a read lease where the
  // file system allows one). A file open for writing elsewhere fails.
  static CoreFile open(const std::filesystem::path& path);

  CoreFile(CoreFile&& other) noexcept;
  CoreFile& operator=(CoreFile&&) = delete;
  ~CoreFile();

  // SHA-256 of the whole file, read in pieces of 4096 bytes, as 64 lowercase
  // hexadecimal characters.
  std::string sha256Hex();

  int fd() const { return fd_; }
  const std::filesystem::path& path() const { return path_; }

 private:
  CoreFile(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
  int fd_;
  std::filesystem::path path_;
};

// Where a spawn failed: before the core's own code could run (confinement) or
// while creating or executing it (launch).
class SpawnError : public Error {
 public:
  enum class Stage { Launch, Confine };
  SpawnError(Stage stage, Error error) : Error(std::move(error)), stage_(stage) {}
  Stage stage() const { return stage_; }

 private:
  Stage stage_;
};

// "exit code: N", "exit code: 0x..." for a code with the top bit set, or the
// signal that ended the process.
std::string exitStatusText(int waitStatus);

class CoreProcess {
 public:
  // Starts `file` with the one argument `argument` in `workingDirectory`, its
  // standard output on a new pipe whose read end is returned in `outputFd`.
  // The child joins its own process group and asks for SIGKILL on the
  // helper's death before it executes the core, so a core never runs
  // unconfined. Throws SpawnError.
  static CoreProcess spawn(const CoreFile& file, const std::string& argument,
                           const std::filesystem::path& workingDirectory, int& outputFd);

  CoreProcess(CoreProcess&& other) noexcept;
  CoreProcess& operator=(CoreProcess&&) = delete;
  // Kills what is left of the group and reaps a core that still runs.
  ~CoreProcess();

  pid_t pid() const { return pid_; }

  // SIGKILL to the whole group; the result is not checked (a group that is
  // already gone refuses it, and `exitStatus` then finds the core gone).
  void terminateGroup();

  // The wait status once the core has exited, without waiting. Throws Error
  // when the check itself fails.
  std::optional<int> exitStatus();

 private:
  explicit CoreProcess(pid_t pid) : pid_(pid) {}
  pid_t pid_;
  std::optional<int> status_;
};

}  // namespace helper
