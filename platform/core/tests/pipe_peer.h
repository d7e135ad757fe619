// Test-side server of the core's pipe: binds the Unix socket for a fresh pipe
// name with the shared frame code, starts the real CorvaneCore on it, and
// speaks requests and events synchronously with bounded waits. One per test.
//
//   PipePeer peer;
//   peer.launch();
//   ASSERT_TRUE(peer.accept());
//   auto answer = peer.call("core.initialized", nullptr);
#pragma once

#include "platform/pipe/frame.h"

#include <nlohmann/json.hpp>

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace corvane::testing {

using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;

std::string randomPipeName();
// A loopback port that nothing listens on right now.
int freeLoopbackPort();

class PipePeer {
 public:
  PipePeer();
  ~PipePeer();
  PipePeer(const PipePeer&) = delete;
  PipePeer& operator=(const PipePeer&) = delete;

  const std::string& pipeName() const { return pipeName_; }
  const std::string& socketPath() const { return socketPath_; }

  // Starts the core; a fault fixture is written to a file and named in the
  // environment when given.
  void launch(const Json& faults = nullptr, const std::string& binary = CORVANE_CORE_BIN);
  bool accept(std::chrono::milliseconds limit = 10s);
  pid_t corePid() const { return corePid_; }
  pid_t peerPid() const { return peerPid_; }

  void sendRaw(const std::string& payload);
  std::string send(const std::string& method, const Json& args);  // the id
  // The next frame, or nullopt at the limit or when the pipe closed.
  std::optional<std::string> readFrame(std::chrono::milliseconds limit);
  // Frames until the response of the id; events seen meanwhile are kept.
  std::optional<Json> awaitResponse(const std::string& id, std::chrono::milliseconds limit = 10s);
  Json call(const std::string& method, const Json& args, std::chrono::milliseconds limit = 10s);
  // The first event of the type, reading more frames while needed.
  std::optional<Json> awaitEvent(const std::string& type, std::chrono::milliseconds limit = 10s);

  void closePipe();
  // The exit status (or 128 + signal), or nullopt at the limit.
  std::optional<int> waitExit(std::chrono::milliseconds limit = 10s);
  bool pipeClosed() const { return closed_; }

  std::vector<Json> events;
  std::string home;  // a temporary data directory, removed with the peer

 private:
  std::string pipeName_;
  std::string socketPath_;
  std::string faultsPath_;
  int listenFd_ = -1;
  int fd_ = -1;
  pid_t corePid_ = -1;
  pid_t peerPid_ = -1;
  bool closed_ = false;
  bool exited_ = false;
  int exitStatus_ = 0;
  long long nextId_ = 0;
  pipes::FrameDecoder decoder_;
};

}  // namespace corvane::testing
