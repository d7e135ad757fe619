/*
 * Serves the helper's HTTP API on a loopback TCP port the kernel picks and that is then published
 * for clients. runHelperServer binds and publishes the port, then Server accepts on the runtime
 * loop, keeps only peers that peerIsOwner matches, and gives each one a Connection on its own
 * strand of the worker pool. A Connection reads a head, plans it with planRequest, reads a body
 * when needed, and runs the handlers on the blocking pool before replying on its strand. The
 * shutdown signal closes the acceptor and drains every registered Connection; serve returns once
 * the loop has no work and the registry is empty, and the managed core is stopped last.
 */
#include "helper/src/service/hub/server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/write.hpp>

#include <array>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <unordered_map>

#include "helper/src/service/error.h"
#include "helper/src/service/hub/http_request.h"
#include "helper/src/service/hub/log_ring.h"
#include "helper/src/service/hub/managed_core.h"
#include "helper/src/service/hub/routes.h"
#include "helper/src/service/peer/owner_check.h"
#include "helper/src/service/windows/runtime_port.h"
#include "helper/src/service/windows/service_status.h"

namespace helper {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using boost::system::error_code;

// Makes sure a refused non-owner peer is logged at most once per process, however many arrive.
std::atomic<bool> refusalLogged{false};

class Connection;

// Every admitted connection, so that shutdown can end them and wait for them.
class ConnectionRegistry {
 public:
  void add(const std::shared_ptr<Connection>& connection);
  // Called from the Connection destructor, so the pointer serves only as a key and is never
  // dereferenced; the last removal wakes waitEmpty.
  void remove(Connection* connection) {
    std::lock_guard lock(mutex_);
    live_.erase(connection);
    if (live_.empty()) empty_.notify_all();
  }
  void drainAll();
  // Returns only once every Connection has been destroyed, which happens after its last pending
  // handler lets go of it.
  void waitEmpty() {
    std::unique_lock lock(mutex_);
    empty_.wait(lock, [&] { return live_.empty(); });
  }

 private:
  std::mutex mutex_;
  std::condition_variable empty_;
  // The weak_ptr lets drainAll reach connections without keeping them alive; the raw pointer key
  // is what the destructor can still supply.
  std::unordered_map<Connection*, std::weak_ptr<Connection>> live_;
};

// One admitted connection on its own strand. Requests on it are answered one
// after another; a request is "busy" from its complete head to its reply.
class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(tcp::socket socket, asio::thread_pool& blocking, ConnectionRegistry& registry)
      : socket_(std::move(socket)), blocking_(blocking), registry_(registry), lingerTimer_(socket_.get_executor()) {}
  ~Connection() { registry_.remove(this); }

  void start() {
    // Posting puts the first read on the strand; shared_from_this requires that a shared_ptr
    // already owns the object, which Server's make_shared provides.
    asio::post(socket_.get_executor(), [self = shared_from_this()] { self->readHead(); });
  }

  // Idle connections close now; one with a request in progress answers it
  // first.
  void drain() {
    asio::post(socket_.get_executor(), [self = shared_from_this()] {
      self->draining_ = true;
      if (!self->busy_) self->closeSocket();
    });
  }

 private:
  void readMore(std::function<void()> next) {
    // Each handler captures self, which keeps the Connection alive until the read completes; a
    // read error or end of stream closes the socket without a reply.
    socket_.async_read_some(asio::buffer(chunk_), [self = shared_from_this(), next = std::move(next)](
                                                      error_code ec, std::size_t n) {
      if (ec) {
        self->closeSocket();
        return;
      }
      // Bytes accumulate in buffer_, so body bytes or a pipelined request read together with a
      // head survive to the next step.
      self->buffer_.append(self->chunk_.data(), n);
      next();
    });
  }

  void readHead() {
    if (closed_) return;
    HttpRequest request;
    std::size_t used = 0;
    switch (parseRequestHead(buffer_, request, used)) {
      case ParseStatus::Complete:
        // Only the head is consumed; any body or following request stays in buffer_.
        buffer_.erase(0, used);
        // busy_ tells drain to let this request finish before closing.
        busy_ = true;
        onHead(request);
        return;
      case ParseStatus::Malformed:
        busy_ = true;
        // After a malformed or oversized head the position in the stream is unknown, so these
        // replies always close.
        respond(plainReply(400, "malformed HTTP request"), true);
        return;
      case ParseStatus::TooLarge:
        busy_ = true;
        respond(plainReply(431, "request head too large"), true);
        return;
      case ParseStatus::Incomplete:
        // A drain that finds only part of a head closes at once, since no request is in progress.
        if (draining_) {
          closeSocket();
          return;
        }
        readMore([self = shared_from_this()] { self->readHead(); });
        return;
    }
  }

  static HttpReply plainReply(int status, std::string text) {
    HttpReply reply;
    reply.status = status;
    reply.contentType = "text/plain; charset=utf-8";
    reply.body = std::move(text);
    return reply;
  }

  // A body this connection will not read leaves the stream unframed.
  static bool leavesBodyUnread(const HttpRequest& request) {
    // Any Transfer-Encoding, or any Content-Length other than "0" or "+0", means body bytes sit in
    // the stream that would be parsed as the next head, so such a request closes after its reply:
    // GET /logs with Content-Length: 5 is answered and then closed.
    if (!request.all("transfer-encoding").empty()) return true;
    for (auto value : request.all("content-length")) {
      if (value != "0" && value != "+0") return true;
    }
    return false;
  }

  void onHead(const HttpRequest& request) {
    const bool keepAlive = request.keepAlive();
    RequestPlan plan = planRequest(request);
    switch (plan.kind) {
      case RequestPlan::Kind::Reply:
        respond(std::move(plan.reply), !keepAlive || leavesBodyUnread(request));
        return;
      case RequestPlan::Kind::Logs:
        respond(logsReply(), !keepAlive || leavesBodyUnread(request));
        return;
      case RequestPlan::Kind::Ping:
        // The digest is copied into the task because plan does not outlive this call.
        runBlocking([digest = plan.coreSha256] { return handlePing(digest); }, pingTaskFailedReply,
                    !keepAlive || leavesBodyUnread(request));
        return;
      case RequestPlan::Kind::ReadBody: {
        // A Content-Length body is read below, so only Transfer-Encoding or a request without
        // keep-alive forces a close.
        const bool close = !keepAlive || !request.all("transfer-encoding").empty();
        const auto expect = request.first("expect");
        // The interim 100 Continue goes out only while the body is not fully buffered; the
        // expectation is matched against these two spellings only.
        if (expect && buffer_.size() < plan.bodyLength && (*expect == "100-continue" || *expect == "100-Continue")) {
          // out_ holds the bytes until async_write completes; respond reuses it only after this
          // write's handler has run.
          out_ = "HTTP/1.1 100 Continue\r\n\r\n";
          asio::async_write(socket_, asio::buffer(out_),
                            [self = shared_from_this(), route = plan.route, length = plan.bodyLength, close](
                                error_code ec, std::size_t) {
                              if (ec) {
                                self->closeSocket();
                                return;
                              }
                              self->readBody(route, length, close);
                            });
          return;
        }
        readBody(plan.route, plan.bodyLength, close);
        return;
      }
    }
  }

  void readBody(Route route, std::size_t length, bool close) {
    // Reads until at least length bytes are buffered; bytes past length stay in buffer_ for the
    // next request.
    if (buffer_.size() < length) {
      readMore([self = shared_from_this(), route, length, close] { self->readBody(route, length, close); });
      return;
    }
    const std::string body = buffer_.substr(0, length);
    buffer_.erase(0, length);
    if (route == Route::Start) {
      auto params = decodeStartParams(body);
      // A body that does not decode is answered 400 without touching the managed core.
      if (!params) return respond(invalidBodyReply(), close);
      runBlocking([params = std::move(*params)] { return handleStart(params); }, startTaskFailedReply, close);
    } else {
      auto params = decodeStopParams(body);
      if (!params) return respond(invalidBodyReply(), close);
      runBlocking([params = std::move(*params)] { return handleStop(params); }, stopTaskFailedReply, close);
    }
  }

  // work runs on the blocking pool, off the strand, and any exception becomes onFailure's reply,
  // so each planned request gets an answer. The reply is posted back to the strand because respond
  // touches state that only the strand may use.
  void runBlocking(std::function<HttpReply()> work, HttpReply (*onFailure)(const std::string&), bool close) {
    asio::post(blocking_, [self = shared_from_this(), work = std::move(work), onFailure, close] {
      HttpReply reply;
      try {
        reply = work();
      } catch (const std::exception& error) {
        reply = onFailure(std::string("task failed abnormally: ") + error.what());
      } catch (...) {
        reply = onFailure("task failed abnormally");
      }
      asio::post(self->socket_.get_executor(), [self, reply = std::move(reply), close]() mutable {
        self->respond(std::move(reply), close);
      });
    });
  }

  void respond(HttpReply reply, bool close) {
    // A socket closed in the meantime, for example by a drain, drops the reply.
    if (closed_) return;
    // A drain during a busy request still lets this reply out, then forces the close.
    close = close || reply.closes() || draining_;
    // out_ keeps the serialized reply alive for the whole asynchronous write.
    out_ = serializeReply(reply, close);
    asio::async_write(socket_, asio::buffer(out_), [self = shared_from_this(), close](error_code ec, std::size_t) {
      // The request stops being busy once its reply is written, so a later drain closes the
      // connection directly.
      self->busy_ = false;
      if (ec) {
        self->closeSocket();
      } else if (close || self->draining_) {
        self->lingeringClose();
      } else {
        // Keep-alive: parse the next head, which may already be waiting in buffer_.
        self->readHead();
      }
    });
  }

  // Closing with unread bytes pending would reset the connection and could
  // destroy the reply in flight: stop sending, drop what still arrives for a
  // moment, then close.
  void lingeringClose() {
    error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_send, ignored);
    // Two seconds bound the linger; closeSocket cancels the timer, so a timer that fires late sees
    // an error and does nothing.
    lingerTimer_.expires_after(std::chrono::seconds(2));
    lingerTimer_.async_wait([self = shared_from_this()](error_code ec) {
      if (!ec) self->closeSocket();
    });
    discard();
  }

  void discard() {
    socket_.async_read_some(asio::buffer(chunk_), [self = shared_from_this()](error_code ec, std::size_t n) {
      self->discarded_ += n;
      // End of stream, a read error or more than 64 KiB of trailing input ends the linger early.
      if (ec || self->discarded_ > 64 * 1024) {
        self->closeSocket();
        return;
      }
      self->discard();
    });
  }

  void closeSocket() {
    // Idempotent, since read errors, the linger timer, drain and discard can each reach it.
    if (closed_) return;
    closed_ = true;
    error_code ignored;
    lingerTimer_.cancel();
    socket_.shutdown(tcp::socket::shutdown_both, ignored);
    socket_.close(ignored);
  }

  tcp::socket socket_;
  asio::thread_pool& blocking_;
  ConnectionRegistry& registry_;
  asio::steady_timer lingerTimer_;
  std::array<char, 4096> chunk_{};
  std::string buffer_;
  std::string out_;
  std::size_t discarded_ = 0;
  bool busy_ = false;
  bool draining_ = false;
  bool closed_ = false;
};

void ConnectionRegistry::add(const std::shared_ptr<Connection>& connection) {
  std::lock_guard lock(mutex_);
  live_.emplace(connection.get(), connection);
}

void ConnectionRegistry::drainAll() {
  std::vector<std::shared_ptr<Connection>> live;
  {
    std::lock_guard lock(mutex_);
    for (auto& [raw, weak] : live_) {
      if (auto connection = weak.lock()) live.push_back(std::move(connection));
    }
  }
  for (auto& connection : live) connection->drain();
}

// Removes the published port however serving ends.
class RuntimePortGuard {
 public:
  // On a normal return release() disarms it and the port is deleted explicitly; an exception from
  // building the Server, reporting status or serving still deletes it during unwinding.
  ~RuntimePortGuard() {
    if (armed_) deleteRuntimePort();
  }
  void release() { armed_ = false; }

 private:
  bool armed_ = true;
};

class Server {
 public:
  Server(const std::string& ownerSid, HelperRuntime& runtime, int listenerFd)
      : ownerSid_(ownerSid), runtime_(runtime), acceptor_(runtime.loop), retry_(runtime.loop) {
    // The acceptor takes over the listening descriptor from here on.
    acceptor_.assign(tcp::v4(), listenerFd);
  }

  void serve() {
    // With the acceptor closed and the retry cancelled by beginShutdown, loop.run returns once no
    // other work remains on the loop.
    runtime_.shutdown.async_wait([this](error_code ec, int) {
      if (!ec) beginShutdown();
    });
    accept();
    runtime_.loop.run();
    // Connections run on the workers, not on the loop, so some may still be answering; this blocks
    // until all are destroyed.
    registry_.waitEmpty();
  }

 private:
  void accept() {
    // Each accepted socket gets a fresh strand on the workers, so connections run in parallel
    // while each one's handlers never overlap.
    acceptor_.async_accept(asio::make_strand(runtime_.workers), [this](error_code ec, tcp::socket socket) {
      // Once shutdown has begun, a late accept drops its socket and does not start another accept.
      if (stopping_) return;
      if (ec) {
        // operation_aborted comes from closing the acceptor; other errors are logged and retried
        // after one second rather than in a tight loop.
        if (ec == asio::error::operation_aborted) return;
        pushLogLine("Helper could not accept a connection: " + osErrorText(ec.value()));
        retry_.expires_after(std::chrono::seconds(1));
        retry_.async_wait([this](error_code waitError) {
          if (!waitError && !stopping_) accept();
        });
        return;
      }
      // Peers that do not match ownerSid_ are closed before any byte is read from them.
      if (!peerIsOwner(socket.native_handle(), ownerSid_)) {
        error_code ignored;
        socket.close(ignored);
        if (!refusalLogged.exchange(true)) {
          pushLogLine("Helper refused a connection from an account other than its owner");
        }
        accept();
        return;
      }
      auto connection = std::make_shared<Connection>(std::move(socket), runtime_.blocking, registry_);
      // Registering before start means drainAll already sees the connection by the time its first
      // read is posted.
      registry_.add(connection);
      connection->start();
      accept();
    });
  }

  void beginShutdown() {
    stopping_ = true;
    try {
      // Best effort: a failed status report does not stop the shutdown.
      reportServiceStatus(ServiceReport::StopPending);
    } catch (const Error&) {
      // The shutdown goes on without the report.
    }
    error_code ignored;
    acceptor_.close(ignored);
    retry_.cancel();
    // Idle connections close now; busy ones send their reply first and then close.
    registry_.drainAll();
  }

  const std::string& ownerSid_;
  HelperRuntime& runtime_;
  tcp::acceptor acceptor_;
  asio::steady_timer retry_;
  ConnectionRegistry registry_;
  bool stopping_ = false;
};

}  // namespace

void runHelperServer(const std::string& ownerSid, HelperRuntime& runtime) {
  // Nonblocking and close-on-exec from creation, so the listener is not inherited across exec by a
  // launched process.
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (listener < 0) throw Error("bind helper server: " + osErrorText(errno));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  // Loopback with port 0: the kernel picks a free port that is reachable only from this machine.
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener, 128) != 0) {
    const int error = errno;
    ::close(listener);
    throw Error("bind helper server: " + osErrorText(error));
  }
  socklen_t length = sizeof address;
  // getsockname reveals the port the kernel chose.
  if (::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    const int error = errno;
    ::close(listener);
    throw Error("read helper server port: " + osErrorText(error));
  }
  const auto port = ntohs(address.sin_port);
  try {
    // Until the Server owns the descriptor, each failure path closes the listener itself.
    publishRuntimePort(port);
  } catch (const Error& error) {
    ::close(listener);
    throw Error("publish helper server port: " + error.message());
  }
  // From here the guard deletes the published port if anything throws.
  RuntimePortGuard guard;
  Server server(ownerSid, runtime, listener);
  try {
    // Running is reported only after the port is published and the Server exists.
    reportServiceStatus(ServiceReport::Running);
  } catch (const Error& error) {
    throw error.context("report helper service running");
  }
  server.serve();
  guard.release();
  deleteRuntimePort();

  auto& managed = managedCore();
  // Every connection, and with it every handler task that held it, has ended by now; the remaining
  // core is stopped under the slot's lock, and a failure is only logged.
  auto lock = managed.lock();
  if (auto failure = stopManagedCore(managed.core())) {
    pushLogLine("Helper could not stop the managed Core on shutdown: " + *failure);
  }
}

}  // namespace helper
