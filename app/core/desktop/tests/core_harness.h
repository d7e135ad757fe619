// Shared pieces of the core-stack tests: the Qt application, a temporary
// data directory, a started CorvaneCore process, and a profile file.
#pragma once

#include <QCoreApplication>

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/core/protocol/wire.h"
#include "platform/core/tests/pipe_peer.h"

namespace zorvik::testing {

// The statics outlive the application object, which keeps references to argc and argv. An instance
// that already exists is reused rather than created a second time.
inline QCoreApplication& qtApp() {
  static int argc = 1;
  static char name[] = "app_core_tests";
  static char* argv[] = {name, nullptr};
  static QCoreApplication* instance =
      QCoreApplication::instance() ? QCoreApplication::instance() : new QCoreApplication(argc, argv);
  return *instance;
}

struct TempHome {
  TempHome() {
    char tmpl[] = "/tmp/zorvik-home-XXXXXX";
    // mkdtemp replaces the XXXXXX in place with a unique name and creates the directory with it.
    path = ::mkdtemp(tmpl);
  }
  ~TempHome() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  std::string spill() const { return path + "/responses"; }
  std::string path;
};

// The real core, started with the pipe name and an optional fault fixture.
class CoreProcess {
 public:
  CoreProcess(const std::string& pipeName, const nlohmann::ordered_json& faults, const std::string& home) {
    // A null fixture writes no file, and the child then clears the variable, so a value inherited
    // from the test environment cannot reach the core.
    if (!faults.is_null()) {
      faultsPath_ = home + "/faults.json";
      std::ofstream(faultsPath_) << faults.dump();
    }
    pid_ = ::fork();
    if (pid_ == 0) {
      if (!faultsPath_.empty()) {
        ::setenv(std::string(corvane::protocol::kFaultsVariable).c_str(), faultsPath_.c_str(), 1);
      } else {
        ::unsetenv(std::string(corvane::protocol::kFaultsVariable).c_str());
      }
      // Only stdout is silenced; the core's stderr stays visible in the test log.
      int devnull = ::open("/dev/null", O_WRONLY);
      ::dup2(devnull, STDOUT_FILENO);
      ::execl(CORVANE_CORE_BIN, CORVANE_CORE_BIN, pipeName.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
  }
  ~CoreProcess() {
    // waitpid after SIGKILL reaps the child, so no zombie of this test outlives the fixture.
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  std::string faultsPath_;
};

// The group Proxy lists DIRECT first, which is the selection the end-to-end test expects before
// changing it.
inline std::string writeProfile(const std::string& home, int mixedPort, const std::string& name = "profile.yaml") {
  const std::string path = home + "/" + name;
  std::ofstream(path) << "mixed-port: " << mixedPort << R"(
proxies:
  - {name: hop, type: ss, server: 192.0.2.1, port: 8388, cipher: aes-128-gcm, password: pw}
proxy-groups:
  - {name: Proxy, type: select, proxies: [DIRECT, hop]}
rules:
  - MATCH,Proxy
)";
  return path;
}

}  // namespace zorvik::testing
