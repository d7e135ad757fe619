// Installation into a state folder: the same path as the systemd one, with
// the service run as a detached daemon.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "helper/tests/helper_process.h"

namespace helper::testing {
namespace {

namespace fs = std::filesystem;

// Exit code and everything the helper wrote to standard error during one run.
struct Run {
  int status;
  std::string err;
};

// Runs the helper to completion with the state folder set in its environment and no notify socket;
// stderr goes to stderr.txt beside the program and is read back after waitpid, and status 127
// means execv failed.
Run runHelper(const fs::path& program, const fs::path& state, std::vector<std::string> args) {
  const fs::path errFile = program.parent_path() / "stderr.txt";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setenv("CORVANE_HELPER_STATE_DIR", state.c_str(), 1);
    ::unsetenv("NOTIFY_SOCKET");
    std::freopen(errFile.c_str(), "w", stderr);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  std::ifstream in(errFile);
  return {WEXITSTATUS(status), std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>())};
}

TEST(Install, RunsTheServiceForTheOwnerAndUninstallRemovesIt) {
  TempFolder folder;
  const auto program = folder.path() / "CorvaneHelperService";
  fs::copy_file(HELPER_TEST_SERVICE, program);
  fs::copy_file(HELPER_FAKE_CORE, folder.path() / "CorvaneCore");
  const auto state = folder.path() / "state";
  const auto portFile = state / "runtime" / "Port";

  // Uninstalling when nothing is installed is expected to succeed.
  EXPECT_EQ(runHelper(program, state, {"uninstall"}).status, 0);

  auto installed = runHelper(program, state, {"install", "--owner-pid", std::to_string(::getpid())});
  ASSERT_EQ(installed.status, 0) << installed.err;
  EXPECT_EQ(installed.err, "");
  std::ifstream unit(state / "CorvaneHelperService.service");
  std::string text((std::istreambuf_iterator<char>(unit)), std::istreambuf_iterator<char>());
  // The owner given as a process id is written into the unit as that process's account, in
  // S-1-22-1-<uid> form.
  EXPECT_NE(text.find("ExecStart=" + program.string() + " --owner-sid S-1-22-1-" + std::to_string(::geteuid())),
            std::string::npos);
  // The port file exists as soon as install returns, so the service is already serving by then.
  ASSERT_TRUE(fs::exists(portFile));

  // Installing again replaces the running service by a new one.
  std::ifstream first(portFile, std::ios::binary);
  unsigned char bytes[4] = {};
  first.read(reinterpret_cast<char*>(bytes), 4);
  const auto port = static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
  // The service answers 200 to a ping that carries the SHA-256 of the fake core beside it.
  EXPECT_EQ(get(port, "/ping?coreSha256=" + fakeCoreSha256()).status, 200);
  ASSERT_EQ(runHelper(program, state, {"install", "--owner-pid", std::to_string(::getpid())}).status, 0);

  auto removed = runHelper(program, state, {"uninstall"});
  EXPECT_EQ(removed.status, 0) << removed.err;
  EXPECT_FALSE(fs::exists(portFile));
  EXPECT_FALSE(fs::exists(state / "CorvaneHelperService.service"));
}

TEST(ServiceForm, FailsWithStatusOneAndNoOutputWhenThePortCannotBePublished) {
  TempFolder folder;
  const auto program = folder.path() / "CorvaneHelperService";
  fs::copy_file(HELPER_TEST_SERVICE, program);
  std::ofstream(folder.path() / "file") << "not a folder";
  // The state folder lies under a regular file, so it cannot be created and the port cannot be
  // published.
  const auto run = runHelper(program, folder.path() / "file" / "state", {"--owner-sid", "S-1-22-1-0"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "");
}

}  // namespace
}  // namespace helper::testing
