/*
 * Binds a pipe server through bind_, subscribes to its events, and turns them into transport
 * events and frames. open and doOpen walk the state from idle through starting to ready;
 * onServerEvent moves it to connected and back, and fail moves it to failed. Frames of each
 * connection wait in heldFrames_ until judgePeer compares the peer's pid with the one given to
 * expectPeer. reset and close bump openEpoch_, so a doOpen still awaiting learns it was
 * superseded. The shared alive_ flag stops callbacks and coroutines that outlive the object.
 * Servers are closed one after another through dropChain_.
 */
#include "app/core/desktop/transport.h"

#include "app/common/future.h"
#include "app/common/print.h"
#include "platform/runtime/timer.h"

namespace zorvik {
namespace {

// Limit on frames kept while a connection's peer is still unjudged; frames past it are dropped,
// not queued.
constexpr std::size_t kMaxHeldFrames = 1024;

// Gives the message for log lines: empty for a null pointer, what() for std::exception, and a
// fixed text otherwise.
std::string textOf(std::exception_ptr e) {
  if (!e) return {};
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& x) {
    return x.what();
  } catch (...) {
    return "unknown error";
  }
}

// Closes the server once everything before it in the chain is done; the
// subscription is cancelled even when closing fails.
rt::Future<void> closeAfter(rt::Future<void> previous, std::shared_ptr<PipeServer> server,
                            rt::StreamSubscription subscription) {
  co_await previous;  // the chain never fails
  std::exception_ptr failure;
  try {
    co_await server->close();
  } catch (...) {
    failure = std::current_exception();
  }
  subscription.cancel();
  if (failure) std::rethrow_exception(failure);
}

// Completes normally whatever f does, so a failed close can't break the links chained after it in
// dropChain_.
rt::Future<void> swallow(rt::Future<void> f) {
  try {
    co_await f;
  } catch (...) {
  }
}

}  // namespace

// dropChain_ starts as an already completed future, so the first open and the first drop do not
// wait.
IpcCoreTransport::IpcCoreTransport(std::string pipeName, PipeServerBind bind)
    : pipeName_(std::move(pipeName)), bind_(std::move(bind)), dropChain_(rt::Future<void>::value()) {}

// alive_ is cleared first, so server callbacks and pending coroutines holding the flag return
// without touching this object. The close future is ignored because nothing is left to await it.
IpcCoreTransport::~IpcCoreTransport() {
  *alive_ = false;
  if (current_) {
    current_->subscription.cancel();
    current_->server->close().ignore();
  }
}

void IpcCoreTransport::emitEvent(DesktopTransportEvent e) {
  if (!events_.isClosed()) events_.add(std::move(e));
}

// open is closed → fails; ready or connected → done at once. While starting, callers share the
// running open, so there is only one bind. idle, failed, or starting without a stored open begin a
// new doOpen.
rt::Future<void> IpcCoreTransport::open() {
  switch (state_) {
    case DesktopTransportState::closed:
      return rt::Future<void>::failed(TransportStateError("IPC transport is closed"));
    case DesktopTransportState::ready:
    case DesktopTransportState::connected:
      return rt::Future<void>::value();
    case DesktopTransportState::starting:
      if (opening_) return *opening_;
      [[fallthrough]];
    default:
      opening_ = doOpen();
      return *opening_;
  }
}

rt::Future<void> IpcCoreTransport::doOpen() {
  // epoch belongs to this attempt. reset and close increment openEpoch_, so a mismatch after any
  // await means this attempt was superseded.
  const long long epoch = ++openEpoch_;
  state_ = DesktopTransportState::starting;
  lastFailure_.reset();
  auto alive = alive_;
  std::exception_ptr failure;
  try {
    // Binding begins only after the close of every earlier server has settled.
    co_await dropChain_;
    // The transport was destroyed while waiting, so no member may be touched.
    if (!*alive) co_return;
    if (epoch != openEpoch_) throw TransportStateError("IPC transport stopped listening while binding");
    std::shared_ptr<PipeServer> server = co_await bind_(pipeName_);
    // A server bound after destruction or after a reset is closed at once, so it does not stay
    // listening unowned.
    if (!*alive) {
      server->close().ignore();
      co_return;
    }
    if (epoch != openEpoch_) {
      server->close().ignore();
      throw TransportStateError("IPC transport stopped listening while binding");
    }
    // The callbacks hold only a weak pointer, so the subscription does not keep the server alive.
    // The error and done callbacks also require s to be current_->server, so a dropped server
    // can't fail its successor.
    std::weak_ptr<PipeServer> weak = server;
    auto sub = server->events().listen(
        [this, alive, weak](const PipeEvent& e) {
          if (auto s = weak.lock(); s && *alive) onServerEvent(s, e);
        },
        [this, alive, weak](std::exception_ptr error) {
          auto s = weak.lock();
          if (!s || !*alive || !current_ || current_->server != s) return;
          fail(error, "");
        },
        [this, alive, weak] {
          auto s = weak.lock();
          if (!s || !*alive || !current_ || current_->server != s) return;
          fail(std::make_exception_ptr(TransportStateError("IPC server stopped unexpectedly")), "");
        });
    current_ = Current{server, sub};
    state_ = DesktopTransportState::ready;
    commonPrint().log("IPC Ready");
    emitEvent(TransportReady{});
  } catch (...) {
    failure = std::current_exception();
  }
  // Only the current, live attempt reports through fail, but the caller of open always gets the
  // exception.
  if (failure) {
    if (*alive && epoch == openEpoch_) fail(failure, "");
    std::rethrow_exception(failure);
  }
}

void IpcCoreTransport::onServerEvent(const std::shared_ptr<PipeServer>& server, const PipeEvent& e) {
  if (!current_ || current_->server != server) return;  // a dropped server
  switch (e.kind) {
    case PipeEventKind::connected: {
      commonPrint().log(e.pid ? "IPC Connected: " + std::to_string(*e.pid) : std::string("IPC Connected"));
      // generation_ rises with each connection. TransportDisconnected repeats the number, so
      // listeners can tell which connection ended.
      connection_ = TransportConnected{e.pid ? std::optional<long long>(*e.pid) : std::nullopt, ++generation_};
      state_ = DesktopTransportState::connected;
      // Each connection starts unjudged with an empty hold list, so no frame from an earlier peer
      // can pass.
      trust_ = Trust::pending;
      heldFrames_.clear();
      emitEvent(*connection_);
      // If expectPeer was already called, the new peer is judged right away.
      judgePeer();
      break;
    }
    case PipeEventKind::message:
      // Trusted peers' frames go straight out and pending ones are held up to kMaxHeldFrames, so
      // the 1025th held frame is dropped. A refused peer's frames are discarded.
      if (trust_ == Trust::trusted) {
        frames_.add(e.payload);
      } else if (trust_ == Trust::pending && heldFrames_.size() < kMaxHeldFrames) {
        heldFrames_.push_back(e.payload);
      }
      break;
    case PipeEventKind::disconnected:
      disconnect(e.error ? std::make_exception_ptr(TransportStateError("IPC error: " + *e.error)) : nullptr);
      break;
    case PipeEventKind::failed:
      fail(std::make_exception_ptr(TransportStateError("IPC error: " + e.error.value_or(""))), "");
      break;
  }
}

// Without a connection the pid waits and is judged when the next connection arrives.
void IpcCoreTransport::expectPeer(std::optional<long long> pid) {
  expectedPid_ = pid;
  if (connection_) judgePeer();
}

void IpcCoreTransport::judgePeer() {
  // A connection is judged only once: it needs a connection, an expected pid, and trust still
  // pending. Later expectPeer calls can't change a verdict.
  if (!connection_ || !expectedPid_ || trust_ != Trust::pending) return;
  // With 42 expected, a peer with pid 42 is trusted and its held frames are released in arrival
  // order. Pid 7 or an unknown pid is refused.
  if (connection_->pid && *connection_->pid == *expectedPid_) {
    trust_ = Trust::trusted;
    auto held = std::move(heldFrames_);
    // A moved-from deque is only valid, not surely empty, so it is cleared explicitly.
    heldFrames_.clear();
    for (auto& f : held) frames_.add(std::move(f));
  } else {
    trust_ = Trust::refused;
    heldFrames_.clear();
    commonPrint().log("IPC peer " + (connection_->pid ? std::to_string(*connection_->pid) : std::string("unknown")) +
                          " is not the started Core " + std::to_string(*expectedPid_) + "; its frames are ignored",
                      LogLevel::warning);
  }
}

// Does nothing when there is no connection. The server is kept and the state returns to ready, so
// the next client can connect without rebinding.
void IpcCoreTransport::disconnect(std::exception_ptr error) {
  if (!connection_) return;
  if (error) {
    commonPrint().log("IPC Disconnected: " + textOf(error), LogLevel::warning);
  } else {
    commonPrint().log("IPC Disconnected");
  }
  const long long generation = connection_->generation;
  connection_.reset();
  trust_ = Trust::pending;
  heldFrames_.clear();
  state_ = DesktopTransportState::ready;
  emitEvent(TransportDisconnected{generation, error});
}

// Only the first failure counts; repeats, and failures after close, are ignored, so
// TransportFailed is emitted once. lastFailure_ stays, so waitUntilConnected fails fast, and a
// later open starts over from the failed state.
void IpcCoreTransport::fail(std::exception_ptr error, std::string stackTrace) {
  if (state_ == DesktopTransportState::failed || state_ == DesktopTransportState::closed) return;
  commonPrint().log("IPC error: " + textOf(error), LogLevel::debug);
  connection_.reset();
  trust_ = Trust::pending;
  heldFrames_.clear();
  lastFailure_ = TransportFailed{error, std::move(stackTrace)};
  state_ = DesktopTransportState::failed;
  dropServer().ignore();
  emitEvent(*lastFailure_);
}

// With no server, returns the current chain, so callers still wait for pending closes. The chain
// stores the swallowed step, so later links never fail, while the returned step passes this
// close's failure on to the caller.
rt::Future<void> IpcCoreTransport::dropServer() {
  if (!current_) return dropChain_;
  Current taken = std::move(*current_);
  current_.reset();
  rt::Future<void> step = closeAfter(dropChain_, taken.server, taken.subscription);
  dropChain_ = swallow(step);
  return step;
}

// Answers at once from the current connection, the last failure, or a closed state. Otherwise it
// waits for the next Connected or Failed event, the end of the stream, or the timer, whichever
// comes first.
rt::Future<TransportConnected> IpcCoreTransport::waitUntilConnected(rt::Duration limit) {
  if (connection_) return rt::Future<TransportConnected>::value(*connection_);
  if (lastFailure_) return rt::Future<TransportConnected>::failed(lastFailure_->error);
  if (state_ == DesktopTransportState::closed) {
    return rt::Future<TransportConnected>::failed(TransportStateError("IPC transport is closed"));
  }
  struct Wait {
    rt::Completer<TransportConnected> done;
    rt::StreamSubscription sub;
    rt::Timer timer;
  };
  auto w = std::make_shared<Wait>();
  // The listener holds Wait weakly because Wait owns the subscription; a strong capture would make
  // a cycle.
  std::weak_ptr<Wait> weak = w;
  w->sub = events_.stream().listen(
      [weak](const DesktopTransportEvent& e) {
        auto w = weak.lock();
        // The three completion paths may race, so each checks isCompleted. Ready and Disconnected
        // events leave the wait running.
        if (!w || w->done.isCompleted()) return;
        if (auto* c = std::get_if<TransportConnected>(&e)) {
          w->timer.cancel();
          w->sub.cancel();
          w->done.complete(*c);
        } else if (auto* f = std::get_if<TransportFailed>(&e)) {
          w->timer.cancel();
          w->sub.cancel();
          w->done.completeError(f->error);
        }
      },
      {},
      [weak] {
        auto w = weak.lock();
        if (!w || w->done.isCompleted()) return;
        w->timer.cancel();
        w->done.completeError(TransportStateError("IPC transport is closed"));
      });
  // After limit with no result, the wait fails with TimeoutException.
  w->timer = rt::Timer::once(limit, [w, limit] {
    if (w->done.isCompleted()) return;
    w->sub.cancel();
    w->done.completeError(TimeoutException(limit));
  });
  return w->done.future();
}

// Throws when no server is bound. It also refuses while a connected peer is pending or refused, so
// no frame reaches an unverified process.
void IpcCoreTransport::send(std::string_view frame) {
  if (!current_) {
    throw TransportStateError(state_ == DesktopTransportState::closed ? "IPC transport is closed"
                                                                      : "IPC transport is not open");
  }
  if (connection_ && trust_ != Trust::trusted) {
    throw TransportStateError("IPC peer is not the started Core");
  }
  current_->server->send(frame);
}

rt::Future<void> IpcCoreTransport::reset() {
  if (state_ == DesktopTransportState::closed) {
    return rt::Future<void>::failed(TransportStateError("IPC transport is closed"));
  }
  return doReset();
}

// opening_ is captured before the epoch bump so the abandoned open can be awaited. The bump makes
// that open give up. disconnect emits TransportDisconnected with a reset error if a client was
// connected. The idle state lets open start again, and the cleared pid means the next run must
// call expectPeer. The current server is dropped last.
rt::Future<void> IpcCoreTransport::doReset() {
  std::optional<rt::Future<void>> inProgress;
  if (state_ == DesktopTransportState::starting) inProgress = opening_;
  ++openEpoch_;
  disconnect(std::make_exception_ptr(TransportStateError("IPC transport was reset")));
  state_ = DesktopTransportState::idle;
  lastFailure_.reset();
  expectedPid_.reset();
  if (inProgress) co_await swallow(*inProgress);
  co_await dropServer();
}

// Memoised, so repeated calls share a single close.
rt::Future<void> IpcCoreTransport::close() {
  if (!closing_) closing_ = doClose();
  return *closing_;
}

// The state is set to closed before awaiting, so open, reset and fail reject during the close.
// Both streams close even if dropping fails; closing events_ ends pending waitUntilConnected calls
// with a closed error.
rt::Future<void> IpcCoreTransport::doClose() {
  ++openEpoch_;
  state_ = DesktopTransportState::closed;
  connection_.reset();
  std::exception_ptr failure;
  try {
    co_await dropServer();
  } catch (...) {
    failure = std::current_exception();
  }
  events_.close();
  frames_.close();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace zorvik
