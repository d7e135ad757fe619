// CorvaneCore: the stand-in proxy core. Takes exactly one argument, the pipe
// name, connects to the client's pipe and serves it until the pipe closes.
#include "platform/core/core_engine.h"
#include "platform/core/faults.h"
#include "platform/core/pipe_link.h"
#include "platform/pipe/pipe_path.h"

#include <QCoreApplication>

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>

namespace {

constexpr const char* kUsage = "usage: CorvaneCore \\\\.\\pipe\\CorvaneCore_<32 lowercase hex digits>\n";

// Accepts only the whole argument being \\.\pipe\CorvaneCore_ followed by exactly 32 lowercase hex
// digits.
bool validPipeName(const std::string& name) {
  static const std::regex pattern(R"(^\\\\\.\\pipe\\CorvaneCore_[0-9a-f]{32}$)");
  return std::regex_match(name, pattern);
}

}  // namespace

int main(int argc, char** argv) {
  // Bad arguments exit with 2 before the fault fixture is even read.
  if (argc != 2 || !validPipeName(argv[1])) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  const std::string pipeName = argv[1];
  corvane::Faults faults = corvane::Faults::fromEnvironment();
  const nlohmann::ordered_json startup = faults.startup();
  // Startup faults apply in order: the scripted output bytes are flushed first, so they still
  // appear when a scripted exit follows.
  if (startup.value("invalidUtf8Output", false)) {
    std::fputs("core output \xff\xfe\xc3\x28 end\n", stdout);
    std::fputs("core warning \xff\xc3\x28 end\n", stderr);
    std::fflush(nullptr);
  }
  if (startup.contains("exitCode")) {
    std::fprintf(stderr, "scripted exit\n");
    // Returns before Qt or the pipe is set up.
    return startup.value("exitCode", 1);
  }
  if (startup.value("ignoreTerm", false)) std::signal(SIGTERM, SIG_IGN);
  // The parent only waits and passes on the child's exit status, or 1 if the child did not exit
  // normally; the child carries on below and is killed if the parent dies.
  if (startup.value("connectFromChild", false)) {
    const pid_t child = ::fork();
    if (child < 0) return 3;
    if (child > 0) {
      int status = 0;
      ::waitpid(child, &status, 0);
      return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
    }
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  }

  // An unmappable pipe name also exits with 2, matching the argument check above.
  QCoreApplication app(argc, argv);
  std::string socketPath;
  try {
    socketPath = pipes::socketPathForPipe(pipeName);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 2;
  }
  std::unique_ptr<corvane::CoreEngine> engine;
  // engine is declared before link but filled after it, because link's frame callback uses engine
  // and engine's send callback uses link; connectWithRetry is only called once engine is set.
  corvane::PipeLink link(
      socketPath, [&engine](std::string frame) { engine->onFrame(frame); },
      [](const std::string& why) {
        // A closed pipe is the normal end, exiting 0 silently; any other reason is printed and
        // exits with 3.
        if (why != "pipe closed") std::fprintf(stderr, "%s\n", why.c_str());
        QCoreApplication::exit(why == "pipe closed" ? 0 : 3);
      });
  engine = std::make_unique<corvane::CoreEngine>([&link](const std::string& f) { link.send(f); },
                                                 std::move(faults));
  link.connectWithRetry();
  // Aborts right after the connect call, before the event loop ever runs.
  if (startup.value("crashAfterConnect", false)) std::abort();
  const int code = QCoreApplication::exec();
  // link is destroyed before engine at scope exit, so engine, which holds a callback into link, is
  // released explicitly first.
  engine.reset();
  return code;
}
