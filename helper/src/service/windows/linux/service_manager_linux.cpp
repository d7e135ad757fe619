/*
 * Installs, starts, stops, queries and removes the helper service through one of two
 * ServiceManager backends, chosen by openServiceManager. SystemdManager writes a unit under
 * /etc/systemd/system and runs systemctl as a child process, with no shell. StateFolderManager
 * keeps its own record in the state folder: the unit text, a pid file holding the daemon's start
 * time, and a stopping marker. It starts the daemon itself with a double fork, and reads the
 * service state from which of these files exist. Unit text comes from serviceUnitText, which
 * quotes each argument with quoteServiceArgument.
 */
#include "helper/src/service/windows/service_manager.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "helper/src/service/error.h"
#include "helper/src/service/windows/runtime_port.h"

extern char** environ;

namespace helper {
namespace {

namespace fs = std::filesystem;

const std::string kUnitName = std::string(kServiceName) + ".service";

// Writes a whole file through a temporary and a rename.
void writeFileAtomically(const fs::path& path, const std::string& text) {
  // The temporary sits beside the target so the rename stays within one file system. O_NOFOLLOW
  // refuses a symlink placed at the temporary's path.
  const auto temporary = fs::path(path.string() + ".new");
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) throw Error::lastOs();
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      ::close(fd);
      ::unlink(temporary.c_str());
      throw Error::os(error);
    }
    done += static_cast<std::size_t>(n);
  }
  // fsync before rename, so the new name never points at unwritten data. On any failure the
  // temporary is removed and the target is left as it was.
  if (::fsync(fd) != 0 || ::close(fd) != 0 || ::rename(temporary.c_str(), path.c_str()) != 0) {
    const int error = errno;
    ::unlink(temporary.c_str());
    throw Error::os(error);
  }
}

// Every manager failure carries this same context text on top of its cause.
Error managerCallFailed(Error cause) { return cause.context("IO error in winapi call"); }

// Runs systemctl with fixed arguments (no shell) and returns its output.
std::string systemctl(const std::vector<std::string>& args) {
  std::vector<std::string> full{"systemctl"};
  full.insert(full.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& arg : full) argv.push_back(arg.data());
  argv.push_back(nullptr);
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) throw managerCallFailed(Error::lastOs());
  const pid_t pid = ::fork();
  if (pid < 0) {
    const int error = errno;
    ::close(out[0]);
    ::close(out[1]);
    throw managerCallFailed(Error::os(error));
  }
  if (pid == 0) {
    ::dup2(out[1], STDOUT_FILENO);
    ::execvp("systemctl", argv.data());
    ::_exit(127);
  }
  ::close(out[1]);
  // The output is read to end of file before waiting. Waiting first could block forever once the
  // child fills the pipe. Standard error is not captured.
  std::string output;
  char buffer[4096];
  while (true) {
    const ssize_t n = ::read(out[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    output.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(out[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A failed exec exits with 127, so it is reported like any other failing systemctl run.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::string line = "systemctl";
    for (const auto& arg : args) line += " " + arg;
    throw managerCallFailed(Error(line + " failed with status " + std::to_string(WEXITSTATUS(status))));
  }
  return output;
}

class SystemdManager : public ServiceManager {
 public:
  std::optional<ServiceState> query() override {
    const auto output = systemctl({"show", kUnitName, "--property=LoadState,ActiveState"});
    std::string load, active;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
      // rfind at position 0 tests for the prefix only.
      if (line.rfind("LoadState=", 0) == 0) load = line.substr(10);
      if (line.rfind("ActiveState=", 0) == 0) active = line.substr(12);
    }
    // A unit that systemd does not know, or whose file is gone, counts as not installed.
    if (load == "not-found" || !fs::exists(unitPath())) return std::nullopt;
    if (active == "active" || active == "reloading") return ServiceState::Running;
    if (active == "activating") return ServiceState::StartPending;
    if (active == "deactivating") return ServiceState::StopPending;
    // Every other state, such as "inactive" or "failed", reads as Stopped.
    return ServiceState::Stopped;
  }
  void requestStop() override { systemctl({"stop", "--no-block", kUnitName}); }
  void remove() override {
    systemctl({"disable", kUnitName});
    // A unit file that is already gone is not an error, so remove can be repeated. The reload then
    // makes systemd forget the unit.
    if (::unlink(unitPath().c_str()) != 0 && errno != ENOENT) throw managerCallFailed(Error::lastOs());
    systemctl({"daemon-reload"});
  }
  void create(const std::vector<std::string>& command) override {
    try {
      writeFileAtomically(unitPath(), serviceUnitText(command));
    } catch (const Error& error) {
      throw managerCallFailed(error);
    }
    // The reload comes first, so enable sees the new unit file.
    systemctl({"daemon-reload"});
    systemctl({"enable", kUnitName});
  }
  // Waits for the service's ready report (or its failure), so that the
  // state read next is never the one from before the start.
  void start() override { systemctl({"start", kUnitName}); }

 private:
  static fs::path unitPath() { return fs::path("/etc/systemd/system") / kUnitName; }
};

// The state folder's own record: the unit text, and the daemon's pid with
// its start time so that a reused pid is not mistaken for it.
class StateFolderManager : public ServiceManager {
 public:
  explicit StateFolderManager(fs::path folder) : folder_(std::move(folder)) {}

  std::optional<ServiceState> query() override {
    // The checks run in order. A daemon that is not alive reads as Stopped even when a stale port
    // or stopping file remains. A live daemon with the marker reads as StopPending, and one that
    // has published its port reads as Running.
    if (!fs::exists(unitPath())) return std::nullopt;
    if (!daemonAlive()) return ServiceState::Stopped;
    if (fs::exists(stoppingPath())) return ServiceState::StopPending;
    if (fs::exists(runtimePortPath())) return ServiceState::Running;
    return ServiceState::StartPending;
  }

  void requestStop() override {
    const auto daemon = readPidFile();
    if (!daemon) return;
    try {
      // The marker is written before the signal, so a query during shutdown reports StopPending
      // rather than Running.
      writeFileAtomically(stoppingPath(), "");
    } catch (const Error& error) {
      throw managerCallFailed(error);
    }
    // The signal is sent only while the recorded start time still matches, so a reused pid is
    // never signalled. ESRCH means the daemon exited in between.
    if (daemonAlive() && ::kill(daemon->first, SIGTERM) != 0 && errno != ESRCH) {
      throw managerCallFailed(Error::lastOs());
    }
  }

  void remove() override {
    // Removes only the record files and does not stop a running daemon. Files already gone are
    // skipped.
    for (const auto& path : {unitPath(), pidPath(), stoppingPath()}) {
      if (::unlink(path.c_str()) != 0 && errno != ENOENT) throw managerCallFailed(Error::lastOs());
    }
  }

  void create(const std::vector<std::string>& command) override {
    try {
      if (::mkdir(folder_.c_str(), 0755) != 0 && errno != EEXIST) throw Error::lastOs();
      writeFileAtomically(unitPath(), serviceUnitText(command));
    } catch (const Error& error) {
      throw managerCallFailed(error);
    }
    // The command is kept only in this object, so start on an instance that never ran create fails
    // with ENOENT.
    command_ = command;
  }

  void start() override {
    // A live daemon makes start a no-op. Otherwise the old stopping marker is cleared, so the new
    // daemon does not read as StopPending.
    if (daemonAlive()) return;
    if (command_.empty()) throw managerCallFailed(Error::os(ENOENT));
    ::unlink(stoppingPath().c_str());
    // A port left by a daemon that died would read as running.
    deleteRuntimePort();
    const pid_t pid = spawnDaemon();
    try {
      // Written as "<pid> <start time>\n". If the daemon has already exited, its start time reads
      // 0 and daemonAlive reports it dead.
      writeFileAtomically(pidPath(), std::to_string(pid) + " " + std::to_string(startTime(pid)) + "\n");
    } catch (const Error& error) {
      throw managerCallFailed(error);
    }
  }

 private:
  fs::path unitPath() const { return folder_ / kUnitName; }
  fs::path pidPath() const { return folder_ / (std::string(kServiceName) + ".pid"); }
  fs::path stoppingPath() const { return folder_ / (std::string(kServiceName) + ".stopping"); }

  // Field 22 of /proc/<pid>/stat, or 0 for a process that is gone or a
  // zombie.
  static unsigned long long startTime(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The command name in parentheses may itself hold spaces or ')', so parsing begins after the
    // last ')' and the following space. State is field 3, 18 fields are skipped (4 to 21), and
    // field 22 is read.
    const auto close = text.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(text.substr(close + 2));
    std::string state;
    fields >> state;
    if (state == "Z" || state == "X") return 0;
    std::string skip;
    for (int i = 0; i < 18; ++i) fields >> skip;
    unsigned long long start = 0;
    fields >> start;
    return start;
  }

  std::optional<std::pair<pid_t, unsigned long long>> readPidFile() const {
    std::ifstream in(pidPath());
    long pid = 0;
    unsigned long long start = 0;
    // Anything other than a positive pid followed by a start time counts as no record.
    if (!(in >> pid >> start) || pid <= 0) return std::nullopt;
    return std::make_pair(static_cast<pid_t>(pid), start);
  }

  bool daemonAlive() const {
    const auto daemon = readPidFile();
    // A recorded start time of 0 never matches, and a pid now used by another process has a
    // different start time.
    return daemon && daemon->second != 0 && startTime(daemon->first) == daemon->second;
  }

  // Double fork: the daemon belongs to no terminal and outlives us.
  pid_t spawnDaemon() {
    std::vector<char*> argv;
    for (auto& arg : command_) argv.push_back(arg.data());
    argv.push_back(nullptr);
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) throw managerCallFailed(Error::lastOs());
    const pid_t middle = ::fork();
    if (middle < 0) {
      const int error = errno;
      ::close(report[0]);
      ::close(report[1]);
      throw managerCallFailed(Error::os(error));
    }
    // The middle process starts a new session, forks the daemon, reports the daemon's pid and
    // exits. The daemon is orphaned and has no controlling terminal, and its standard streams
    // point at /dev/null. execve takes argv[0] as a path, with no PATH search.
    if (middle == 0) {
      ::setsid();
      const pid_t daemon = ::fork();
      if (daemon == 0) {
        const int null = ::open("/dev/null", O_RDWR);
        if (null >= 0) {
          ::dup2(null, STDIN_FILENO);
          ::dup2(null, STDOUT_FILENO);
          ::dup2(null, STDERR_FILENO);
        }
        ::execve(argv[0], argv.data(), environ);
        ::_exit(127);
      }
      // When the second fork fails, -1 is sent and the middle exits with 1.
      ssize_t ignored = ::write(report[1], &daemon, sizeof daemon);
      (void)ignored;
      ::_exit(daemon < 0 ? 1 : 0);
    }
    ::close(report[1]);
    pid_t daemon = -1;
    ssize_t got;
    do {
      got = ::read(report[0], &daemon, sizeof daemon);
    } while (got < 0 && errno == EINTR);
    ::close(report[0]);
    int status = 0;
    // Reaping the middle process leaves no zombie. The daemon itself is no longer our child.
    while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
    }
    // A short read or a non-positive pid means the daemon was not created.
    if (got != static_cast<ssize_t>(sizeof daemon) || daemon <= 0) throw managerCallFailed(Error::os(EAGAIN));
    return daemon;
  }

  fs::path folder_;
  std::vector<std::string> command_;
};

}  // namespace

std::string_view serviceStateName(ServiceState state) {
  switch (state) {
    case ServiceState::Stopped: return "Stopped";
    case ServiceState::StartPending: return "StartPending";
    case ServiceState::StopPending: return "StopPending";
    case ServiceState::Running: return "Running";
    case ServiceState::ContinuePending: return "ContinuePending";
    case ServiceState::PausePending: return "PausePending";
    case ServiceState::Paused: return "Paused";
  }
  // Reached only for a value outside the listed states.
  return "Unknown";
}

std::unique_ptr<ServiceManager> openServiceManager() {
  // The state-folder variable wins. Otherwise systemd must be the running init, which the presence
  // of /run/systemd/system shows, or the call fails with ENOENT.
  if (auto folder = stateFolder()) return std::make_unique<StateFolderManager>(*folder);
  if (::access("/run/systemd/system", F_OK) != 0) {
    throw managerCallFailed(Error::os(ENOENT));
  }
  return std::make_unique<SystemdManager>();
}

std::string quoteServiceArgument(std::string_view argument) {
  // An argument with no whitespace, quote, backslash or ';' stays unquoted. Others are wrapped in
  // double quotes, with '"' and '\' escaped. '%' and '$' are always doubled, and a newline becomes
  // "\n". Example: a b%1 becomes "a b%%1", and the empty argument becomes "".
  const bool plain = !argument.empty() && argument.find_first_of(" \t\n\v\"'\\;") == std::string_view::npos;
  std::string out;
  if (!plain) out += '"';
  for (char c : argument) {
    if (c == '%') {
      out += "%%";  // specifier
    } else if (c == '$') {
      out += "$$";  // variable
    } else if (!plain && (c == '"' || c == '\\')) {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
  if (!plain) out += '"';
  return out;
}

std::string serviceUnitText(const std::vector<std::string>& command) {
  std::string exec;
  for (const auto& arg : command) {
    if (!exec.empty()) exec += ' ';
    exec += quoteServiceArgument(arg);
  }
  // Type=notify makes a start wait for the service's ready report, which TimeoutStartSec bounds at
  // 10 seconds. Restart=on-abnormal restarts after 5 seconds when the process ends abnormally, for
  // example by a signal or a timeout.
  return "[Unit]\n"
         "Description=" + std::string(kServiceName) + "\n"
         "After=network.target\n"
         // Restarts are never rate-limited away, as with a restart after every failure.
         "StartLimitIntervalSec=0\n"
         "\n"
         "[Service]\n"
         "Type=notify\n"
         "ExecStart=" + exec + "\n"
         "Restart=on-abnormal\n"
         "RestartSec=5\n"
         "TimeoutStartSec=10\n"
         "\n"
         "[Install]\n"
         "WantedBy=multi-user.target\n";
}

}  // namespace helper
