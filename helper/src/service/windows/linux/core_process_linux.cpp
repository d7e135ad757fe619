#include "helper/src/service/windows/core_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

extern char** environ;

namespace helper {
namespace {

#ifndef CLOSE_RANGE_CLOEXEC
#define CLOSE_RANGE_CLOEXEC (1U << 2)
#endif

void closeQuietly(int fd) {
  if (fd >= 0) ::close(fd);
}

// What the child reports through its error pipe before it dies.
struct ChildFailure {
  int stage;  // 0 launch, 1 confine
  int error;
};

[[noreturn]] void childFail(int pipeFd, int stage) {
  ChildFailure failure{stage, errno};
  ssize_t ignored = ::write(pipeFd, &failure, sizeof failure);
  (void)ignored;
  ::_exit(127);
}

}  // namespace

CoreFile CoreFile::open(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw Error::lastOs();
  // A read lease cannot be taken while anyone has the file open for writing,
  // and while it is held a writer's open waits until we let go. Without
  // lease support (or the right to one) the open handle alone must do.
  if (::fcntl(fd, F_SETLEASE, F_RDLCK) != 0 && errno == EAGAIN) {
    const int error = errno;
    ::close(fd);
    throw Error::os(error);
  }
  return CoreFile(fd, path);
}

CoreFile::CoreFile(CoreFile&& other) noexcept : fd_(other.fd_), path_(std::move(other.path_)) {
  other.fd_ = -1;
}

CoreFile::~CoreFile() {
  if (fd_ >= 0) {
    ::fcntl(fd_, F_SETLEASE, F_UNLCK);
    ::close(fd_);
  }
}

std::string CoreFile::sha256Hex() {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) {
    throw Error("SHA-256 is not available");
  }
  unsigned char buffer[4096];
  off_t offset = 0;
  while (true) {
    const ssize_t n = ::pread(fd_, buffer, sizeof buffer, offset);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw Error::lastOs();
    }
    if (n == 0) break;
    EVP_DigestUpdate(ctx.get(), buffer, static_cast<std::size_t>(n));
    offset += n;
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(ctx.get(), digest, &length);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 0xf];
  }
  return hex;
}

std::string exitStatusText(int status) {
  if (WIFEXITED(status)) {
    const auto code = static_cast<std::uint32_t>(WEXITSTATUS(status));
    if (code & 0x80000000u) {
      char hex[16];
      std::snprintf(hex, sizeof hex, "0x%x", code);
      return std::string("exit code: ") + hex;
    }
    return "exit code: " + std::to_string(code);
  }
  if (WIFSIGNALED(status)) {
    const int signal = WTERMSIG(status);
    std::string text = "signal: " + std::to_string(signal);
    if (const char* name = ::sigabbrev_np(signal)) text += std::string(" (SIG") + name + ")";
    if (WCOREDUMP(status)) text += " (core dumped)";
    return text;
  }
  return "wait status: " + std::to_string(status);
}

CoreProcess CoreProcess::spawn(const CoreFile& file, const std::string& argument,
                               const std::filesystem::path& workingDirectory, int& outputFd) {
  using Stage = SpawnError::Stage;
  int output[2];
  if (::pipe2(output, O_CLOEXEC) != 0) throw SpawnError(Stage::Launch, Error::lastOs());
  int errors[2];
  if (::pipe2(errors, O_CLOEXEC) != 0) {
    const int error = errno;
    closeQuietly(output[0]);
    closeQuietly(output[1]);
    throw SpawnError(Stage::Launch, Error::os(error));
  }

  // Everything the child needs is prepared here: after fork only
  // async-signal-safe calls are allowed.
  const std::string program = file.path().string();
  const std::string directory = workingDirectory.string();
  std::vector<char*> argv{const_cast<char*>(program.c_str()), const_cast<char*>(argument.c_str()),
                          nullptr};
  const pid_t parent = ::getpid();
  const int coreFd = file.fd();
  const long maxFd = ::sysconf(_SC_OPEN_MAX);

  const pid_t pid = ::fork();
  if (pid < 0) {
    const int error = errno;
    for (int fd : {output[0], output[1], errors[0], errors[1]}) closeQuietly(fd);
    throw SpawnError(Stage::Launch, Error::os(error));
  }
  if (pid == 0) {
    const int report = errors[1];
    // Confinement first: the core's own code must never run outside its
    // group or without the death signal. The signal is tied to the forking
    // thread, which is a long-lived pool thread of the helper.
    if (::setpgid(0, 0) != 0) childFail(report, 1);
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) childFail(report, 1);
    if (::getppid() != parent) {
      errno = ESRCH;
      childFail(report, 1);
    }
    // Ignored signals survive exec; the core gets the defaults.
    ::signal(SIGPIPE, SIG_DFL);
    ::signal(SIGIO, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    if (::dup2(output[1], STDOUT_FILENO) < 0) childFail(report, 0);
    if (::chdir(directory.c_str()) != 0) childFail(report, 0);
    // No descriptor of the helper (listener, connections) may reach the core.
    if (::syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
      for (long fd = 3; fd < maxFd; ++fd) ::fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
    }
    ::fexecve(coreFd, argv.data(), environ);
    childFail(report, 0);
  }

  closeQuietly(output[1]);
  closeQuietly(errors[1]);
  ChildFailure failure{};
  ssize_t got;
  do {
    got = ::read(errors[0], &failure, sizeof failure);
  } while (got < 0 && errno == EINTR);
  closeQuietly(errors[0]);
  if (got == static_cast<ssize_t>(sizeof failure)) {
    closeQuietly(output[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    throw SpawnError(failure.stage == 1 ? Stage::Confine : Stage::Launch, Error::os(failure.error));
  }
  outputFd = output[0];
  return CoreProcess(pid);
}

CoreProcess::CoreProcess(CoreProcess&& other) noexcept : pid_(other.pid_), status_(other.status_) {
  other.pid_ = -1;
}

CoreProcess::~CoreProcess() {
  if (pid_ <= 0) return;
  // Letting go ends the whole group, also what outlived the core itself.
  ::kill(-pid_, SIGKILL);
  if (status_) return;
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
}

void CoreProcess::terminateGroup() {
  if (pid_ > 0 && !status_) ::kill(-pid_, SIGKILL);
}

std::optional<int> CoreProcess::exitStatus() {
  if (status_) return status_;
  int status = 0;
  while (true) {
    const pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      status_ = status;
      return status_;
    }
    if (done == 0) return std::nullopt;
    if (errno != EINTR) throw Error::lastOs();
  }
}

}  // namespace helper
