/*
 * Runs the helper executable under test as a child process and talks to it. HelperProcess copies
 * the helper and the fake core into a TempFolder and binds a datagram socket whose path it passes
 * as NOTIFY_SOCKET. It starts the helper with a private state folder and blocks until READY=1
 * arrives, then reads the published port from that folder. The free functions speak HTTP/1.1 to
 * that port over loopback TCP: one request per connection, or many on one kept-alive connection in
 * logsEventuallyContain. terminate and the destructor stop the helper, and waitForExit and
 * processAlive watch any process through a pidfd and /proc.
 */
#include "helper/tests/helper_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "helper/src/service/peer/account.h"

extern char** environ;

namespace helper::testing {
namespace fs = std::filesystem;

TempFolder::TempFolder() {
  // mkdtemp replaces the trailing XXXXXX in place, so the buffer must be writable and keep its
  // size.
  std::string pattern = (fs::temp_directory_path() / "helper-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
  // mkdtemp creates the folder with owner-only access; this widens it to rwxr-xr-x so other
  // accounts can read and enter it.
  fs::permissions(path_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                             fs::perms::others_read | fs::perms::others_exec);
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

std::string fakeCoreSha256() {
  std::ifstream in(HELPER_FAKE_CORE, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  std::string hex;
  char pair[3];
  for (unsigned int i = 0; i < length; ++i) {
    std::snprintf(pair, sizeof pair, "%02x", digest[i]);
    hex += pair;
  }
  return hex;
}

HelperProcess::HelperProcess(std::optional<std::string> ownerSid) {
  fs::copy_file(HELPER_TEST_SERVICE, helperPath());
  fs::copy_file(HELPER_FAKE_CORE, corePath());
  // Without an explicit owner, the helper serves the account the test runs as, in the
  // S-1-22-1-<uid> form that sidOfUid builds.
  const std::string sid = ownerSid.value_or(sidOfUid(::geteuid()));

  const auto notifyPath = folder() / "notify.sock";
  const int notify = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The copy stops one byte short of sun_path, so the zero-initialized last byte keeps the path
  // terminated.
  std::strncpy(address.sun_path, notifyPath.c_str(), sizeof address.sun_path - 1);
  if (::bind(notify, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    throw std::runtime_error("cannot bind the notify socket");
  }

  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    // Inherited values of these two variables are dropped, so the helper reports only to this
    // socket and keeps state only in this folder; 14 and 25 are the prefix lengths.
    if (std::strncmp(*e, "NOTIFY_SOCKET=", 14) != 0 && std::strncmp(*e, "CORVANE_HELPER_STATE_DIR=", 25) != 0) {
      env.emplace_back(*e);
    }
  }
  env.push_back("NOTIFY_SOCKET=" + notifyPath.string());
  env.push_back("CORVANE_HELPER_STATE_DIR=" + (folder() / "state").string());
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string program = helperPath().string();
  std::string flag = "--owner-sid";
  std::string owner = sid;
  char* argv[] = {program.data(), flag.data(), owner.data(), nullptr};

  // The child becomes the helper; if execve fails it leaves with 127 through _exit, skipping the
  // inherited atexit handlers and stream flushes.
  pid_ = ::fork();
  if (pid_ == 0) {
    ::execve(argv[0], argv, envp.data());
    ::_exit(127);
  }

  // The helper says READY=1 once it listens and has published its port.
  bool ready = false;
  // Waits at most 10 seconds in one-second polls; after a poll times out, an exited helper is
  // reaped and pid_ set to -1, so the destructor does not signal that pid.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!ready && std::chrono::steady_clock::now() < deadline) {
    pollfd p{notify, POLLIN, 0};
    if (::poll(&p, 1, 1000) <= 0) {
      if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        break;
      }
      continue;
    }
    char message[512];
    // One byte of the buffer stays unused; a datagram may hold several newline-separated
    // assignments, so READY=1 is searched for rather than compared.
    const ssize_t n = ::recv(notify, message, sizeof message - 1, 0);
    if (n > 0 && std::string(message, static_cast<std::size_t>(n)).find("READY=1") != std::string::npos) {
      ready = true;
    }
  }
  notify_ = notify;
  if (!ready) throw std::runtime_error("helper did not become ready");
  std::ifstream in(portFile(), std::ios::binary);
  unsigned char bytes[4] = {};
  in.read(reinterpret_cast<char*>(bytes), 4);
  if (in.gcount() != 4) throw std::runtime_error("no port file");
  // The port file holds four little-endian bytes, of which only the first two form the port: EF BE
  // 00 00 gives 0xBEEF.
  port_ = static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
}

HelperProcess::~HelperProcess() {
  // pid_ is -1 once terminate has reaped the helper or startup found it dead, so the helper is
  // signalled at most once.
  if (pid_ > 0) terminate();
  if (notify_ >= 0) ::close(notify_);
}

void HelperProcess::writeCoreScript(const std::string& script) const {
  std::ofstream(folder() / "fake_core_script.txt") << script;
}

int HelperProcess::terminate() {
  if (pid_ <= 0) return -1;
  ::kill(pid_, SIGTERM);
  int status = 0;
  // waitForExit gives up after 10 seconds, but the waitpid after it blocks until the helper has
  // ended and collects its status.
  waitForExit(pid_, std::chrono::seconds(10));
  ::waitpid(pid_, &status, 0);
  char message[512];
  ssize_t n;
  // Non-blocking reads drain every queued notification, so STOPPING=1 is found even when other
  // messages follow it.
  while ((n = ::recv(notify_, message, sizeof message, MSG_DONTWAIT)) > 0) {
    if (std::string(message, static_cast<std::size_t>(n)).find("STOPPING=1") != std::string::npos) {
      reportedStopping_ = true;
    }
  }
  pid_ = -1;
  // A normal exit gives its code and death by a signal gives 128 plus the signal number, so
  // SIGKILL gives 137.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::optional<std::string> Response::header(const std::string& name) const {
  const auto it = headers.find(name);
  if (it == headers.end()) return std::nullopt;
  return it->second;
}

namespace {

int connectTo(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    throw std::runtime_error("cannot connect to the helper");
  }
  // A 10-second receive timeout lets a silent server end the read loops with an error instead of
  // blocking them.
  timeval limit{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  return fd;
}

}  // namespace

std::string rawExchange(std::uint16_t port, const std::string& raw) {
  const int fd = connectTo(port);
  ::send(fd, raw.data(), raw.size(), MSG_NOSIGNAL);
  std::string received;
  char buffer[4096];
  while (true) {
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    received.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return received;
}

namespace {

// One response from `text`; `used` is its length, or 0 when incomplete.
Response parseResponse(const std::string& text, std::size_t& used) {
  // Needs the whole head up to the empty line plus Content-Length body bytes; if either is short,
  // it returns a Response with status 0 and leaves used at 0 so the caller can read more.
  Response response;
  used = 0;
  const auto headEnd = text.find("\r\n\r\n");
  if (headEnd == std::string::npos) return response;
  std::istringstream head(text.substr(0, headEnd));
  std::string line;
  std::getline(head, line);
  // The status code sits at offsets 9 to 11 of the status line: in "HTTP/1.1 200 OK" it is 200.
  response.status = std::stoi(line.substr(9, 3));
  while (std::getline(head, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const auto colon = line.find(':');
    std::string name = line.substr(0, colon);
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Names are lower-cased and the value starts two characters after the colon, skipping ": "; a
    // repeated name keeps its last value.
    response.headers[name] = line.substr(colon + 2);
  }
  const std::size_t length = std::stoul(response.headers["content-length"]);
  // With "Content-Length: 5" and three body bytes received, nothing is consumed; with all five,
  // used is the head length plus 4 plus 5.
  if (text.size() < headEnd + 4 + length) return Response{};
  response.body = text.substr(headEnd + 4, length);
  used = headEnd + 4 + length;
  return response;
}

}  // namespace

Response httpExchange(std::uint16_t port, const std::string& raw) {
  const std::string text = rawExchange(port, raw);
  std::size_t used = 0;
  return parseResponse(text, used);
}

Response get(std::uint16_t port, const std::string& target) {
  // Connection: close makes the server close after answering, which ends rawExchange's read loop.
  return httpExchange(port, "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
}

Response post(std::uint16_t port, const std::string& path, const std::string& body) {
  return httpExchange(port, "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
                        "Content-Type: application/json\r\nContent-Length: " +
                            std::to_string(body.size()) + "\r\n\r\n" + body);
}

std::string logs(std::uint16_t port) { return get(port, "/logs").body; }

::testing::AssertionResult logsEventuallyContain(std::uint16_t port, const std::string& text) {
  // One kept-alive connection, so that polling does not use up local ports.
  const int fd = connectTo(port);
  const std::string request = "GET /logs HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // pending carries bytes past one response into the next parse; last holds the body reported when
  // the text never appears.
  std::string last, pending;
  bool found = false;
  while (!found && std::chrono::steady_clock::now() < deadline) {
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) < 0) break;
    std::size_t used = 0;
    Response response;
    char buffer[4096];
    // The comma expression parses first and then tests used, so reading stops as soon as pending
    // holds one complete response.
    while ((response = parseResponse(pending, used), used == 0)) {
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      pending.append(buffer, static_cast<std::size_t>(n));
    }
    if (used == 0) break;
    // Drops exactly the consumed response, so any following bytes stay at the front of pending.
    pending.erase(0, used);
    last = response.body;
    found = last.find(text) != std::string::npos;
  }
  ::close(fd);
  if (found) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "logs were:\n" << last;
}

bool processAlive(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The state letter follows the last ')' and a space, because the command name in parentheses may
  // itself contain ')'; a missing /proc entry gives empty text and counts as not alive.
  const auto close = text.rfind(')');
  if (close == std::string::npos) return false;
  const char state = text[close + 2];
  return state != 'Z' && state != 'X';
}

bool waitForExit(pid_t pid, std::chrono::milliseconds limit) {
  // pidfd_open is called through syscall; when it fails, for example because no process has that
  // pid, /proc answers directly.
  const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (fd < 0) return !processAlive(pid);
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // A zombie makes the pidfd readable as well.
  while (processAlive(pid) && std::chrono::steady_clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    ::poll(&p, 1, 100);
  }
  ::close(fd);
  return !processAlive(pid);
}

std::string sessionId(char fill) { return std::string(32, fill); }
// The same 32 characters after a named-pipe style prefix; the raw string keeps the backslashes
// literal.
std::string pipeAddress(char fill) { return R"(\\.\pipe\CorvaneCore_)" + std::string(32, fill); }

}  // namespace helper::testing
