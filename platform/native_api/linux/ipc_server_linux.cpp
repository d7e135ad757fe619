/*
 * Serves the Linux end of a named pipe over a Unix stream socket. bind() creates, binds, restricts
 * and listens on the socket and starts run() on its own thread. run() accepts one client at a
 * time, records its pid and hands it to serveClient(), which decodes frames until the client
 * leaves. Each outcome becomes an event passed to emit(), which buffers until attach() supplies a
 * sink. send() writes to the current client under clientMutex_, and close() signals the eventfd
 * that both poll loops watch, then joins the thread and removes the socket file.
 */
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/native_api/internal/handles.h"
#include "platform/native_api/ipc_server.h"
#include "platform/native_api/native_api.h"
#include "platform/pipe/frame.h"
#include "platform/pipe/pipe_path.h"

namespace nativeapi {
namespace {

using nativewire::IpcEventKind;

std::string errnoText(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// Layout: kind, then pid and error each as boolean true plus a value or as absent, with the
// payload bytes between them; message events carry the frame, the others an empty payload.
Writer event(IpcEventKind kind, std::optional<std::uint32_t> pid, std::string_view payload,
             std::optional<std::string> error) {
  Writer w;
  w.enumeration(static_cast<std::int32_t>(kind));
  if (pid) w.boolean(true).u32(*pid);
  else w.absent();
  w.bytes(payload);
  if (error) w.boolean(true).text(*error);
  else w.absent();
  return w;
}

}  // namespace

Ref<IpcServerHandle> IpcServerHandle::bind(const std::string& pipeName) {
  std::string path;
  try {
    path = pipes::socketPathForPipe(pipeName);
  } catch (const std::exception& e) {
    throw OpFailure(e.what());
  }
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // sun_path must hold the path and its terminating NUL, so a path of sizeof(sun_path) bytes or
  // more is refused.
  if (path.size() >= sizeof(addr.sun_path)) throw OpFailure("pipe path is too long: " + path);
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);

  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw OpFailure(errnoText("cannot create the pipe socket"));
  // An existing socket means the name is in use; never take it over.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
    const auto message = errnoText(("cannot bind " + path).c_str());
    ::close(fd);
    throw OpFailure(message);
  }
  // The folder is private already; the socket is the owner's alone too.
  if (::chmod(path.c_str(), 0600) != 0 || ::listen(fd, 4) != 0) {
    const auto message = errnoText("cannot listen on the pipe");
    ::close(fd);
    ::unlink(path.c_str());
    throw OpFailure(message);
  }
  const int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake < 0) {
    const auto message = errnoText("cannot create the pipe's wake-up");
    ::close(fd);
    ::unlink(path.c_str());
    throw OpFailure(message);
  }
  auto server = Ref<IpcServerHandle>::adopt(new IpcServerHandle(path, fd, wake));
  // The thread holds a raw pointer, not a reference; close(), which the destructor runs, joins it
  // before the handle goes away, unless close() runs on that thread.
  server->thread_ = std::thread([s = server.get()] { s->run(); });
  return server;
}

IpcServerHandle::IpcServerHandle(std::string path, int listenFd, int wakeFd)
    : path_(std::move(path)), listenFd_(listenFd), wakeFd_(wakeFd) {}

IpcServerHandle::~IpcServerHandle() { close(); }

void IpcServerHandle::attach(SinkPtr sink) {
  std::lock_guard lock(eventsMutex_);
  // After close() a new sink is closed at once; otherwise buffered events are replayed in order
  // before live ones.
  if (closed_) {
    sink->close();
    return;
  }
  for (const auto& e : pending_) sink->item(e);
  pending_.clear();
  sink_ = std::move(sink);
}

void IpcServerHandle::emit(const Writer& e) {
  std::lock_guard lock(eventsMutex_);
  if (closed_) return;
  if (sink_) sink_->item(e);
  else pending_.push_back(e);
}

void IpcServerHandle::send(std::string_view frame) {
  std::string bytes;
  try {
    bytes = pipes::encodeFrame(frame);
  } catch (const pipes::FrameError& e) {
    throw OpFailure(e.what());
  }
  // The lock is held for the whole write so concurrent frames do not interleave and dropClient()
  // cannot close the descriptor mid-write.
  std::lock_guard lock(clientMutex_);
  if (clientFd_ < 0) throw OpFailure("no client is connected to the pipe");
  std::size_t done = 0;
  while (done < bytes.size()) {
    // MSG_NOSIGNAL turns a vanished peer into an error instead of SIGPIPE; a partial write loops
    // on the rest, and the 5-second send timeout set in run() ends a stalled write with an error.
    const auto n = ::send(clientFd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw OpFailure(errnoText("pipe write failed"));
    done += static_cast<std::size_t>(n);
  }
}

void IpcServerHandle::dropClient() {
  std::lock_guard lock(clientMutex_);
  if (clientFd_ >= 0) ::close(clientFd_);
  clientFd_ = -1;
}

void IpcServerHandle::run() {
  for (;;) {
    pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    const int n = ::poll(fds, 2, -1);
    if (n < 0 && errno == EINTR) continue;
    // A wake-up means close() was called, and it wins over any waiting connection.
    if (fds[1].revents != 0) return;
    if (n < 0 || (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
      emit(event(IpcEventKind::failed, std::nullopt, {}, errnoText("pipe server cannot wait for clients")));
      return;
    }
    const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      // Transient accept errors go back to waiting; any other error ends the server with a failed
      // event.
      if (errno == EINTR || errno == ECONNABORTED || errno == EAGAIN) continue;
      emit(event(IpcEventKind::failed, std::nullopt, {}, errnoText("pipe server cannot accept")));
      return;
    }
    // A stuck reader must not hold the UI thread in send() for long.
    timeval timeout{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof(timeout));
    std::optional<std::uint32_t> pid;
    ucred cred{};
    socklen_t len = sizeof(cred);
    // The pid is reported only when SO_PEERCRED succeeds with a positive pid; otherwise the
    // connected event carries none.
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.pid > 0) {
      pid = static_cast<std::uint32_t>(cred.pid);
    }
    {
      std::lock_guard lock(clientMutex_);
      clientFd_ = fd;
    }
    emit(event(IpcEventKind::connected, pid, {}, std::nullopt));
    // Clients are served one after another; the next accept happens only after this one leaves.
    if (!serveClient(fd)) return;
  }
}

// Reads frames until the client leaves; false when the server is closing.
bool IpcServerHandle::serveClient(int fd) {
  pipes::FrameDecoder decoder;
  char buffer[65536];
  for (;;) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    const int n = ::poll(fds, 2, -1);
    if (n < 0 && errno == EINTR) continue;
    if (fds[1].revents != 0) {
      dropClient();
      return false;
    }
    const auto got = ::recv(fd, buffer, sizeof(buffer), 0);
    if (got < 0 && errno == EINTR) continue;
    std::optional<std::string> error;
    if (got > 0) {
      decoder.feed(std::string_view(buffer, static_cast<std::size_t>(got)));
      try {
        // One read may complete several frames, each emitted as its own message event; a partial
        // frame stays in the decoder for the next read. A malformed frame ends the connection with
        // the decoder's message as the error.
        while (auto frame = decoder.next()) {
          emit(event(IpcEventKind::message, std::nullopt, *frame, std::nullopt));
        }
        continue;
      } catch (const pipes::FrameError& e) {
        error = e.what();
      }
    } else if (got < 0) {
      error = errnoText("pipe read failed");
    } else if (decoder.buffered() > 0) {
      error = "the client left in the middle of a frame";
    }
    dropClient();
    emit(event(IpcEventKind::disconnected, std::nullopt, {}, error));
    // true sends run() back to accepting the next client.
    return true;
  }
}

void IpcServerHandle::close() {
  SinkPtr sink;
  {
    std::lock_guard lock(eventsMutex_);
    if (closed_) return;
    closed_ = true;
    sink = std::move(sink_);
    pending_.clear();
  }
  const std::uint64_t one = 1;
  [[maybe_unused]] auto w = ::write(wakeFd_, &one, sizeof(one));
  if (thread_.joinable()) {
    // A sink callback on the reader thread may call close(); a thread cannot join itself, so it is
    // detached instead.
    if (thread_.get_id() == std::this_thread::get_id()) thread_.detach();
    else thread_.join();
  }
  dropClient();
  ::close(listenFd_);
  ::close(wakeFd_);
  ::unlink(path_.c_str());
  // The sink is closed last, outside eventsMutex_; emit() already drops events once closed_ is
  // set.
  if (sink) sink->close();
}

void registerIpcOperations(OpTable& t) {
  using nativewire::Op;
  t.async(Op::ipcServerBind, [](Reader& r) {
    return [name = r.text()] {
      Writer w;
      writeHandle(w, IpcServerHandle::bind(name));
      return w.take();
    };
  });
  t.async(Op::ipcServerClose, [](Reader& r) {
    return [server = argRef<IpcServerHandle>(r)] {
      server->close();
      return successReply();
    };
  });
  t.async(Op::ipcServerEvents, [](Reader& r) {
    auto server = argRef<IpcServerHandle>(r);
    auto sink = readSink(r);
    // Unlike the other operations, attaching happens while the request is read, not in the
    // deferred step.
    server->attach(std::move(sink));
    return [] { return successReply(); };
  });
  t.sync(Op::ipcServerSend, [](Reader& r) {
    auto server = argRef<IpcServerHandle>(r);
    server->send(r.bytes());
    return successReply();
  });
}

}  // namespace nativeapi

using namespace nativeapi;

extern "C" {
void nativeapi_ipc_server_retain(void* h) { static_cast<IpcServerHandle*>(h)->retain(); }
void nativeapi_ipc_server_release(void* h) { static_cast<IpcServerHandle*>(h)->release(); }
}
