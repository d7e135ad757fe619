// One listening pipe server with at most one connected client, as the native
// library provides it: bind on a pipe name, a stream of events (connected
// with the peer's process id, one message per whole frame, disconnected,
// failed), send one frame, close. UI thread only.
//
//   std::shared_ptr<IpcServer> server = co_await bind(pipeName);
//   auto sub = server->events().listen([](const IpcEvent& e) { ... });
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/enum/enum_traits.h"
#include "platform/runtime/future.h"
#include "platform/runtime/stream.h"

namespace zorvik {

ZORVIK_ENUM(IpcEventKind, connected, message, disconnected, failed)

struct IpcEvent {
  IpcEventKind kind = IpcEventKind::connected;
  std::optional<std::uint32_t> pid;
  std::string payload;
  std::optional<std::string> error;
};

class IpcServer {
 public:
  virtual ~IpcServer() = default;
  // Single subscription; ends (done) after close.
  virtual rt::Stream<IpcEvent> events() = 0;
  // Throws std::runtime_error with the reason when no client is connected or
  // the write fails.
  virtual void send(std::string_view frame) = 0;
  // Never fails; harmless after the stream ended.
  virtual rt::Future<void> close() = 0;
};

using IpcServerBind = std::function<rt::Future<std::shared_ptr<IpcServer>>(const std::string& pipeName)>;

}  // namespace zorvik
