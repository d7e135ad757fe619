// The client's end of the pipe to the core: binds a pipe server on the run's
// pipe name, turns its events into transport events and whole frames, sends
// frames, and is reset between core runs and closed at exit. Frames of a
// connection are held back until its peer is known to be the started core
// (expectPeer), so nothing a foreign process sends is acted on and nothing
// is sent to it. UI thread only; owned by the lifecycle.
//
//   IpcCoreTransport transport(windowsPipeName(), &LocalPipeServer::bind);
//   co_await transport.open();
//   auto connected = co_await transport.waitUntilConnected(10s);
#pragma once

#include <deque>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "app/core/desktop/pipe_server.h"
#include "app/enum/enum_traits.h"
#include "platform/runtime/clock.h"
#include "platform/runtime/future.h"
#include "platform/runtime/stream.h"

namespace zorvik {

ZORVIK_ENUM(DesktopTransportState, idle, starting, ready, connected, failed, closed)

// A misuse of the transport or a failure of its pipe server.
class TransportStateError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct TransportReady {};
struct TransportConnected {
  std::optional<long long> pid;
  long long generation = 0;
};
struct TransportDisconnected {
  long long generation = 0;
  std::exception_ptr error;
};
struct TransportFailed {
  std::exception_ptr error;
  std::string stackTrace;
};
using DesktopTransportEvent =
    std::variant<TransportReady, TransportConnected, TransportDisconnected, TransportFailed>;

class IpcCoreTransport {
 public:
  IpcCoreTransport(std::string pipeName, PipeServerBind bind);
  ~IpcCoreTransport();
  IpcCoreTransport(const IpcCoreTransport&) = delete;
  IpcCoreTransport& operator=(const IpcCoreTransport&) = delete;

  const std::string& pipeName() const { return pipeName_; }
  DesktopTransportState state() const { return state_; }
  const std::optional<TransportConnected>& connection() const { return connection_; }

  rt::Future<void> open();
  rt::Future<TransportConnected> waitUntilConnected(rt::Duration limit);
  void send(std::string_view frame);
  rt::Future<void> reset();
  rt::Future<void> close();

  // The process id the next (or current) connection must have for its
  // frames to pass; cleared by reset.
  void expectPeer(std::optional<long long> pid);

  rt::Stream<DesktopTransportEvent> events() const { return events_.stream(); }
  rt::Stream<std::string> frames() const { return frames_.stream(); }

 private:
  struct Current {
    std::shared_ptr<PipeServer> server;
    rt::StreamSubscription subscription;
  };
  enum class Trust { pending, trusted, refused };

  rt::Future<void> doOpen();
  void onServerEvent(const std::shared_ptr<PipeServer>& server, const PipeEvent& event);
  void disconnect(std::exception_ptr error);
  void fail(std::exception_ptr error, std::string stackTrace);
  rt::Future<void> dropServer();
  rt::Future<void> doReset();
  rt::Future<void> doClose();
  void judgePeer();
  void emitEvent(DesktopTransportEvent e);

  std::string pipeName_;
  PipeServerBind bind_;
  rt::BroadcastStreamController<DesktopTransportEvent> events_;
  rt::BroadcastStreamController<std::string> frames_;
  DesktopTransportState state_ = DesktopTransportState::idle;
  std::optional<Current> current_;
  std::optional<TransportConnected> connection_;
  std::optional<TransportFailed> lastFailure_;
  std::optional<rt::Future<void>> opening_;
  std::optional<rt::Future<void>> closing_;
  rt::Future<void> dropChain_;
  long long generation_ = 0;
  long long openEpoch_ = 0;
  std::optional<long long> expectedPid_;
  Trust trust_ = Trust::pending;
  std::deque<std::string> heldFrames_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace zorvik
