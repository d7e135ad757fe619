// The server end of the core pipe as the transport needs it: bind on a pipe
// name, a stream of the native records `IpcEvent` (connected with the
// peer's process id, one message per whole frame, disconnected, failed),
// send one frame, close. Two implementations: the native library's
// `IpcServer` (nativePipeServerBind) and an in-process Unix socket server
// over the same path and frame code (LocalPipeServer). UI thread only.
//
//   std::shared_ptr<PipeServer> server = co_await bind(pipeName);
//   auto sub = server->events().listen([](const IpcEvent& e) { ... });
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "app/native_api/records.h"
#include "platform/runtime/future.h"
#include "platform/runtime/stream.h"

namespace zorvik {

class PipeServer {
 public:
  virtual ~PipeServer() = default;
  // Single subscription; ends (done) after close.
  virtual rt::Stream<IpcEvent> events() = 0;
  // Throws with the reason when no client is connected or the write fails.
  virtual void send(std::string_view frame) = 0;
  // Never fails; harmless after the stream ended.
  virtual rt::Future<void> close() = 0;
};

using PipeServerBind = std::function<rt::Future<std::shared_ptr<PipeServer>>(const std::string& pipeName)>;

// Binds through the native library's pipe server (NativeLib must be up).
rt::Future<std::shared_ptr<PipeServer>> nativePipeServerBind(const std::string& pipeName);

}  // namespace zorvik
