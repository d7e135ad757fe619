/*
 * Runs a child core process for tests and talks to it over a Unix stream socket. The constructor
 * creates a temporary home directory and binds and listens on the socket path derived from a
 * random pipe name. launch forks and execs the binary with that name, and accept takes the
 * connection it makes. Requests go out as encoded frames with increasing string ids, and readFrame
 * feeds received bytes to the decoder until a whole payload is ready. awaitResponse and awaitEvent
 * both put frames carrying a "method" key into events, so an event seen while waiting for a
 * response is still found by a later awaitEvent.
 */
#include "platform/core/tests/pipe_peer.h"

#include "platform/core/protocol/wire.h"
#include "platform/pipe/pipe_path.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>

namespace corvane::testing {
namespace {

using Clock = std::chrono::steady_clock;

// Clamped at zero once the deadline has passed, so poll never gets a negative timeout, which would
// wait without limit.
int remainingMs(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left < 0 ? 0 : static_cast<int>(left);
}

}  // namespace

std::string randomPipeName() {
  std::random_device rd;
  static const char* hex = "0123456789abcdef";
  std::string name = R"(\\.\pipe\CorvaneCore_)";
  for (int i = 0; i < 32; ++i) name.push_back(hex[rd() % 16]);
  return name;
}

// Binding to port 0 lets the kernel choose a port, which getsockname reads back; the socket is
// closed before returning, so another process can take the port afterwards.
int freeLoopbackPort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

PipePeer::PipePeer() {
  pipeName_ = randomPipeName();
  socketPath_ = pipes::socketPathForPipe(pipeName_);
  // mkdtemp rewrites the XXXXXX in place, so the template must be a writable array.
  char tmpl[] = "/tmp/corvane-home-XXXXXX";
  if (::mkdtemp(tmpl) == nullptr) throw std::runtime_error("mkdtemp failed");
  home = tmpl;
  listenFd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // strncpy copies at most one byte less than sun_path, and the zeroed addr keeps the path
  // terminated.
  std::strncpy(addr.sun_path, socketPath_.c_str(), sizeof addr.sun_path - 1);
  if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listenFd_, 4) != 0) {
    throw std::runtime_error("cannot bind " + socketPath_);
  }
  ::chmod(socketPath_.c_str(), 0600);
}

PipePeer::~PipePeer() {
  // Only a child that waitExit has not yet reaped is killed, and waitpid then reaps it.
  if (corePid_ > 0 && !exited_) {
    ::kill(corePid_, SIGKILL);
    ::waitpid(corePid_, nullptr, 0);
  }
  if (fd_ >= 0) ::close(fd_);
  if (listenFd_ >= 0) ::close(listenFd_);
  ::unlink(socketPath_.c_str());
  std::error_code ec;
  // The error_code overloads keep cleanup from throwing out of the destructor.
  std::filesystem::remove_all(home, ec);
  if (!faultsPath_.empty()) std::filesystem::remove(faultsPath_, ec);
}

void PipePeer::launch(const Json& faults, const std::string& binary) {
  if (!faults.is_null()) {
    // The fixture sits beside the home directory rather than inside it, so the destructor removes
    // it separately.
    faultsPath_ = home + "-faults.json";
    std::ofstream(faultsPath_) << faults.dump();
  }
  corePid_ = ::fork();
  // In the child, the faults variable is set or cleared so no inherited value applies, stdout goes
  // to /dev/null, and the binary gets the pipe name as its only argument; _exit(127) runs only if
  // execl returns.
  if (corePid_ == 0) {
    if (!faultsPath_.empty()) {
      ::setenv(std::string(protocol::kFaultsVariable).c_str(), faultsPath_.c_str(), 1);
    } else {
      ::unsetenv(std::string(protocol::kFaultsVariable).c_str());
    }
    int devnull = ::open("/dev/null", O_WRONLY);
    ::dup2(devnull, STDOUT_FILENO);
    ::execl(binary.c_str(), binary.c_str(), pipeName_.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
}

bool PipePeer::accept(std::chrono::milliseconds limit) {
  pollfd p{listenFd_, POLLIN, 0};
  if (::poll(&p, 1, static_cast<int>(limit.count())) <= 0) return false;
  fd_ = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd_ < 0) return false;
  ucred cred{};
  socklen_t len = sizeof cred;
  // SO_PEERCRED reports the connecting process's pid; if the query fails, peerPid_ keeps its old
  // value (-1 at first).
  if (::getsockopt(fd_, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0) peerPid_ = cred.pid;
  return true;
}

void PipePeer::sendRaw(const std::string& payload) {
  std::string frame = pipes::encodeFrame(payload);
  std::size_t off = 0;
  while (off < frame.size()) {
    // A partial send is resumed from off; a zero or error return silently abandons the rest.
    // MSG_NOSIGNAL gives an error instead of SIGPIPE when the peer has gone.
    ssize_t n = ::send(fd_, frame.data() + off, frame.size() - off, MSG_NOSIGNAL);
    if (n <= 0) return;
    off += static_cast<std::size_t>(n);
  }
}

std::string PipePeer::send(const std::string& method, const Json& args) {
  // The first call sends {"id":"1","method":...,"arguments":...} and returns "1".
  std::string id = std::to_string(++nextId_);
  sendRaw(Json{{"id", id}, {"method", method}, {"arguments", args}}.dump());
  return id;
}

std::optional<std::string> PipePeer::readFrame(std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  for (;;) {
    // Decoded payloads are returned before closed_ is checked, so frames that arrived before a
    // hangup are still delivered.
    if (auto payload = decoder_.next()) return payload;
    if (closed_) return std::nullopt;
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, remainingMs(deadline)) <= 0) return std::nullopt;
    char buf[65536];
    ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    // End of stream or a recv error marks the pipe closed; continuing lets the loop drain complete
    // frames left in the decoder before it returns nullopt.
    if (n <= 0) {
      closed_ = true;
      continue;
    }
    decoder_.feed(std::string_view(buf, static_cast<std::size_t>(n)));
  }
}

std::optional<Json> PipePeer::awaitResponse(const std::string& id, std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  // Each read gets only the time left, so the whole wait stays within limit.
  while (auto frame = readFrame(std::chrono::milliseconds(remainingMs(deadline)))) {
    Json obj = Json::parse(*frame);
    if (obj.contains("method")) {
      const Json& args = obj["arguments"];
      // Array arguments are flattened, so each element becomes its own entry in events.
      if (args.is_array()) {
        for (const auto& e : args) events.push_back(e);
      } else {
        events.push_back(args);
      }
      continue;
    }
    // Frames with neither a method nor this id are dropped; a payload that is not JSON makes
    // Json::parse throw.
    if (obj.value("id", std::string()) == id) return obj;
  }
  return std::nullopt;
}

Json PipePeer::call(const std::string& method, const Json& args, std::chrono::milliseconds limit) {
  auto response = awaitResponse(send(method, args), limit);
  if (!response) throw std::runtime_error("no answer to " + method);
  return *response;
}

std::optional<Json> PipePeer::awaitEvent(const std::string& type, std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  for (;;) {
    // A match is returned without being removed, so the same event can be found again.
    for (const auto& e : events) {
      if (e.value("type", std::string()) == type) return e;
    }
    auto frame = readFrame(std::chrono::milliseconds(remainingMs(deadline)));
    if (!frame) return std::nullopt;
    Json obj = Json::parse(*frame);
    if (obj.contains("method")) events.push_back(obj["arguments"]);
  }
}

// Setting closed_ makes later readFrame calls only drain decoded frames, and waitExit falls back
// to plain sleeps.
void PipePeer::closePipe() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  closed_ = true;
}

std::optional<int> PipePeer::waitExit(std::chrono::milliseconds limit) {
  // The cached status is returned because the pid has already been reaped.
  if (exited_) return exitStatus_;
  const auto deadline = Clock::now() + limit;
  // Bounded polling of a child's exit: waitpid has no time limit of its own.
  for (;;) {
    int status = 0;
    pid_t r = ::waitpid(corePid_, &status, WNOHANG);
    if (r == corePid_) {
      exited_ = true;
      // A signal death maps to 128 plus the signal, e.g. SIGKILL (9) gives 137.
      exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return exitStatus_;
    }
    if (Clock::now() >= deadline) return std::nullopt;
    // Wait on the pipe instead of sleeping: it closes when the core dies.
    if (fd_ >= 0 && !closed_) {
      pollfd p{fd_, POLLIN, 0};
      ::poll(&p, 1, std::min(remainingMs(deadline), 20));
      // A hangup or error stops later rounds from polling the pipe; readable data just ends the
      // poll early before waitpid is checked again.
      if (p.revents & (POLLHUP | POLLERR)) closed_ = true;
    } else {
      // poll with no descriptors serves as a sleep of at most 20 ms.
      pollfd none{-1, 0, 0};
      ::poll(&none, 0, std::min(remainingMs(deadline), 20));
    }
  }
}

}  // namespace corvane::testing
