// The command forms that end before any service runs.
#include <gtest/gtest.h>

#include <sstream>

#include "helper/src/service/command_line.h"

namespace helper {
namespace {

// Every malformed form exits with 1 and writes one "Error: " line. Command names are
// case-sensitive, an empty argument list means an unregistered owner, and an invalid byte is shown
// as U+FFFD in the message.
TEST(CommandLine, RefusesEveryMalformedForm) {
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  const std::vector<Case> cases = {
      {{}, "the helper service was registered without an owner; reinstall it"},
      {{"install"}, "install takes exactly --owner-pid <pid>"},
      {{"install", "--owner-pid"}, "install takes exactly --owner-pid <pid>"},
      {{"install", "--owner-sid", "S-1-5-18"}, "install takes exactly --owner-pid <pid>"},
      {{"INSTALL", "--owner-pid", "1"}, "unknown helper command: INSTALL"},
      {{"Uninstall"}, "unknown helper command: Uninstall"},
      {{"caf\xe9"}, "unknown helper command: caf\xEF\xBF\xBD"},
      {{"--owner-sid", "s-1-5-18"}, "--owner-sid is not a SID"},
      {{"install", "--owner-pid", "0"}, "--owner-pid is not a process ID"},
      {{"install", "--owner-pid", "+"}, "--owner-pid is not a process ID"},
      {{"install", "--owner-pid", "-5"}, "--owner-pid is not a process ID"},
      {{"install", "--owner-pid", "4294967296"}, "--owner-pid is not a process ID"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    std::ostringstream err;
    EXPECT_EQ(runCommandLine(c.args, err), 1);
    EXPECT_EQ(err.str(), "Error: " + c.error + "\n");
  }
}

TEST(CommandLine, ValidatesSidsAndProcessIds) {
  struct Case {
    std::string text;
    bool valid;
  };
  // Up to 16 sub-authorities after "S-1-" are accepted, while 17 are refused. The prefix must be
  // an upper-case "S", and empty or non-numeric parts are refused.
  const std::vector<Case> sids = {
      {"S-1-5-18", true},
      {"S-1-22-1-1000", true},
      {"S-1-" + std::string("1-2-3-4-5-6-7-8-9-10-11-12-13-14-15-16"), true},
      {"S-1-" + std::string("1-2-3-4-5-6-7-8-9-10-11-12-13-14-15-16-17"), false},
      {"s-1-5-18", false},
      {"S-1-", false},
      {"S-1-5--18", false},
      {"S-1-5-18-", false},
      {"S-1-5-x", false},
  };
  for (const auto& c : sids) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(isValidSid(c.text), c.valid);
  }
  // parseProcessId alone accepts a leading "+" and the full range up to 4294967295.
  EXPECT_EQ(parseProcessId("+42"), 42u);
  EXPECT_EQ(parseProcessId("4294967295"), 4294967295u);
  EXPECT_FALSE(parseProcessId(""));
  EXPECT_FALSE(parseProcessId("4x"));
}

TEST(CommandLine, InstallForAProcessThatIsGoneChangesNothing) {
  std::ostringstream err;
  // Reading the account of a process that does not exist fails with ENOENT. The "Caused by" block
  // carries that OS error under the context message.
  EXPECT_EQ(runCommandLine({"install", "--owner-pid", "4294967295"}, err), 1);
  EXPECT_EQ(err.str(),
            "Error: read the account of process 4294967295\n\nCaused by:\n    No such file or directory (os error 2)\n");
}

}  // namespace
}  // namespace helper
