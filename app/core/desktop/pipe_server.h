// The server end of the core pipe as the transport needs it: bind on a pipe
// name, a stream of events (connected with the peer's process id, one
// message per whole frame, disconnected, failed), send one frame, close.
// The native library's pipe server fits behind it; LocalPipeServer is an
// in-process Unix socket server over the same path and frame code. UI
// thread only.
//
//   std::shared_ptr<PipeServer> server = co_await bind(pipeName);
//   auto sub = server->events().listen([](const PipeEvent& e) { ... });
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <cstdint>
#include <optional>

#include "app/enum/enum_traits.h"
#include "platform/runtime/future.h"
#include "platform/runtime/stream.h"

namespace zorvik {

// In the native library's wire order.
ZORVIK_ENUM(PipeEventKind, connected, message, disconnected, failed)

struct PipeEvent {
  PipeEventKind kind = PipeEventKind::connected;
  std::optional<std::uint32_t> pid;
  std::string payload;  // one whole frame, for message
  std::optional<std::string> error;
};

class PipeServer {
 public:
  virtual ~PipeServer() = default;
  // Single subscription; ends (done) after close.
  virtual rt::Stream<PipeEvent> events() = 0;
  // Throws with the reason when no client is connected or the write fails.
  virtual void send(std::string_view frame) = 0;
  // Never fails; harmless after the stream ended.
  virtual rt::Future<void> close() = 0;
};

using PipeServerBind = std::function<rt::Future<std::shared_ptr<PipeServer>>(const std::string& pipeName)>;

}  // namespace zorvik
