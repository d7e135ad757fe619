// The server end of the core pipe, held in the native library. Bind it, read
// its events (connected with the core's pid, message frames, disconnected,
// failed), send whole frames, close it. UI thread only.
//
//   auto server = co_await IpcServer::bind(pipeName);
//   server.events().listen(onEvent);
#pragma once

#include <string>

#include "app/native_api/handle.h"
#include "app/native_api/records.h"
#include "platform/runtime/future.h"
#include "platform/runtime/stream.h"

namespace zorvik {

class IpcServer {
 public:
  IpcServer() = default;
  explicit IpcServer(NativeHandle handle) : handle_(std::move(handle)) {}

  static rt::Future<IpcServer> bind(const std::string& pipeName);
  rt::Future<void> close() const;
  rt::Stream<IpcEvent> events() const;
  // Throws NativeError when no client is connected or the write fails.
  void send(const std::string& frame) const;

  void dispose() { handle_.dispose(); }
  const NativeHandle& handle() const { return handle_; }

 private:
  NativeHandle handle_;
};

}  // namespace zorvik
