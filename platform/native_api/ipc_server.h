// The server end of one core pipe: a Unix socket named after the pipe name,
// one client at a time, whole frames in both directions. Events (connected
// with the peer's pid, message, disconnected, failed) are kept in order until
// the client binding attaches its stream. Threads: one reader thread per
// server; send() and close() may be called from any thread.
//
//   auto server = IpcServerHandle::bind(R"(\\.\pipe\CorvaneCore_...)");
//   server->attach(sink);
//   server->send(frame);
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/native_api/internal/dispatch.h"
#include "platform/native_api/internal/ref_counted.h"

namespace nativeapi {

class IpcServerHandle : public RefCounted {
 public:
  // Throws OpFailure when the socket cannot be created or the name is taken.
  static Ref<IpcServerHandle> bind(const std::string& pipeName);
  ~IpcServerHandle() override;

  void attach(SinkPtr sink);
  // Throws OpFailure when no client is connected or the write fails.
  void send(std::string_view frame);
  // Stops the server, drops the client and ends the event stream; idempotent.
  void close();

  const std::string& socketPath() const { return path_; }

 private:
  IpcServerHandle(std::string path, int listenFd, int wakeFd);
  void run();
  bool serveClient(int fd);
  void emit(const Writer& event);
  void dropClient();

  const std::string path_;
  int listenFd_;
  int wakeFd_;
  std::thread thread_;

  std::mutex clientMutex_;
  int clientFd_ = -1;

  std::mutex eventsMutex_;
  SinkPtr sink_;
  std::vector<Writer> pending_;
  bool closed_ = false;
};

}  // namespace nativeapi
