// Pure pieces of the helper: the Host rule, body decoding, the TCP table,
// lossy decoding, the log ring, the unit file and error reports.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "helper/src/service/error.h"
#include "helper/src/service/hub/log_ring.h"
#include "helper/src/service/hub/managed_core.h"
#include "helper/src/service/hub/routes.h"
#include "helper/src/service/peer/account.h"
#include "helper/src/service/peer/owner_check.h"
#include "helper/src/service/windows/core_process.h"
#include "helper/src/service/windows/runtime_port.h"
#include "helper/src/service/windows/service_manager.h"
#include "helper/tests/helper_process.h"

namespace helper {
namespace {

TEST(HostRule, AcceptsOnlyTheHelpersOwnNames) {
  struct Case {
    std::string host;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {"127.0.0.1", true},         {"localhost", true},          {"LocalHost:8080", true},
      {"CORVANEHELPERSERVICE", true}, {"user:pw@localhost:1", true}, {"localhost:", true},
      {"", false},                 {"localhost.", false},        {"[::1]:80", false},
      {"[::1]", false},            {"example.com", false},       {"localhost:80x", false},
      {"local host", false},       {"localhost@evil", false},    {"127.0.0.2", false},
      {"localhost:80:80", false},  {"[::1", false},              {"lo%zzcalhost", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    EXPECT_EQ(hostIsAccepted(c.host), c.accepted);
  }
}

TEST(BodyDecoding, TakesExactlyTheRecordsKeysAsStrings) {
  // Both an object with the two keys and a two-element array ordered address then session id are
  // accepted, and surrounding spaces are allowed.
  EXPECT_TRUE(decodeStartParams(R"( {"sessionId":"s","address":"a"} )"));
  EXPECT_TRUE(decodeStartParams(R"(["a","s"])"));
  const auto params = decodeStartParams(R"(["a","s"])");
  EXPECT_EQ(params->address, "a");
  EXPECT_EQ(params->sessionId, "s");
  // Rejected are missing, extra, null, nested or duplicate keys, a short or nested array, trailing
  // data, empty input and a bare string.
  for (const std::string body : {R"({"address":"a"})", R"({"address":"a","sessionId":"s","x":"y"})",
                                 R"({"address":"a","sessionId":null})", R"({"address":"a","sessionId":{"x":"y"}})",
                                 R"({"address":"a","address":"a","sessionId":"s"})", R"(["a"])", R"([["a"],"s"])",
                                 R"({"address":"a","sessionId":"s"} {})", "", "\"a\""}) {
    SCOPED_TRACE(body);
    EXPECT_FALSE(decodeStartParams(body));
  }
}

TEST(TcpTable, ReadsEndpointsOwnersAndInodes) {
  // Rows follow the /proc/net/tcp layout, with addresses and ports in hex and uid and inode in
  // decimal; the header line yields no row.
  const std::string table =
      "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
      "   0: 0100007F:1F90 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 12345 1 0 100 0 "
      "0 10 0\n"
      "   1: 0100007F:C350 0100007F:1F90 01 00000000:00000000 00:00000000 00000000  1000        0 67890 1 0 20 4 "
      "30 10 -1\n";
  const auto rows = parseTcpTable(table);
  ASSERT_EQ(rows.size(), 2u);
  // The address is kept as the hex value read, 0x0100007F, without byte swapping; C350 is port
  // 50000 and 1F90 is 8080.
  EXPECT_EQ(rows[1].localAddress, 0x0100007Fu);
  EXPECT_EQ(rows[1].localPort, 0xC350);
  EXPECT_EQ(rows[1].remotePort, 0x1F90);
  EXPECT_EQ(rows[1].uid, 1000u);
  EXPECT_EQ(rows[1].inode, 67890u);
  EXPECT_EQ(sidOfUid(rows[1].uid), "S-1-22-1-1000");
  // SID comparison ignores letter case but not digits, so a prefix of a SID does not match it.
  EXPECT_TRUE(sameSid("s-1-22-1-1000", "S-1-22-1-1000"));
  EXPECT_FALSE(sameSid("S-1-22-1-100", "S-1-22-1-1000"));
}

TEST(LossyUtf8, ReplacesEachBrokenSequence) {
  struct Case {
    std::string in;
    std::string out;
  };
  // Each invalid byte or cut-off sequence becomes one U+FFFD (EF BF BD), and an encoded surrogate
  // yields three, one per byte; complete two- and four-byte sequences pass through.
  const std::vector<Case> cases = {
      {"plain", "plain"},
      {"caf\xc3\xa9", "caf\xc3\xa9"},
      {"\xff", "\xEF\xBF\xBD"},
      {"a\xe2\x82z", "a\xEF\xBF\xBDz"},         // truncated three-byte sequence
      {"\xed\xa0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
      {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
      {"\xc3", "\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(decodeUtf8Lossy(c.in), c.out);
  }
}

TEST(LogRingTest, KeepsTheLastHundredLinesAsPushed) {
  LogRing ring;
  for (int i = 1; i <= 101; ++i) ring.push("line " + std::to_string(i));
  const auto lines = ring.snapshot();
  ASSERT_EQ(lines.size(), 100u);
  EXPECT_EQ(lines.front(), "line 2");
  EXPECT_EQ(lines.back(), "line 101");
}

TEST(ExitStatus, NamesCodesAndSignals) {
  // Arguments are raw wait statuses: 3 << 8 is a normal exit with code 3, and 9 is death by
  // SIGKILL.
  EXPECT_EQ(exitStatusText(3 << 8), "exit code: 3");
  EXPECT_EQ(exitStatusText(9), "signal: 9 (SIGKILL)");
}

TEST(ServiceUnit, QuotesArgumentsForTheCommandLine) {
  // Plain arguments pass unchanged; text with spaces, and empty text, gets double quotes, quotes
  // and backslashes get a backslash, and % is doubled.
  EXPECT_EQ(quoteServiceArgument("--owner-sid"), "--owner-sid");
  EXPECT_EQ(quoteServiceArgument("/opt/my apps/CorvaneHelperService"), "\"/opt/my apps/CorvaneHelperService\"");
  EXPECT_EQ(quoteServiceArgument(R"(a"b\c)"), R"("a\"b\\c")");
  EXPECT_EQ(quoteServiceArgument("100%"), "100%%");
  EXPECT_EQ(quoteServiceArgument(""), "\"\"");
  const auto unit = serviceUnitText({"/opt/my apps/CorvaneHelperService", "--owner-sid", "S-1-22-1-1000"});
  EXPECT_NE(unit.find("ExecStart=\"/opt/my apps/CorvaneHelperService\" --owner-sid S-1-22-1-1000\n"),
            std::string::npos);
  EXPECT_NE(unit.find("Type=notify\n"), std::string::npos);
}

TEST(ErrorReport, PrintsCausesIndentedOrNumbered) {
  const Error one = Error::os(2).context("read the account of process 7");
  // A single cause is indented without a number; several are numbered from 0, outermost first, and
  // a multi-line message continues aligned under its first line.
  EXPECT_EQ(one.report(), "read the account of process 7\n\nCaused by:\n    No such file or directory (os error 2)");
  const Error two = Error::os(13).context("IO error in winapi call").context("create helper service");
  EXPECT_EQ(two.report(),
            "create helper service\n\nCaused by:\n    0: IO error in winapi call\n    1: Permission denied (os "
            "error 13)");
  EXPECT_EQ(Error("a\nb").context("x").context("y").report(), "y\n\nCaused by:\n    0: x\n    1: a\n       b");
  // The OS error code survives the added context.
  EXPECT_EQ(two.osCode(), 13);
}

}  // namespace
}  // namespace helper

namespace helper {
namespace {

TEST(RuntimePort, IsFourLittleEndianBytesThatLiveWhileServing) {
  testing::TempFolder folder;
  const char* before = std::getenv(kStateDirVariable);
  // The state variable is saved and restored, so later tests in the same process see their
  // original environment.
  const std::string saved = before ? before : "";
  ::setenv(kStateDirVariable, (folder.path() / "state").c_str(), 1);
  publishRuntimePort(0xBEEF);
  std::ifstream in(folder.path() / "state" / "runtime" / "Port", std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // 0xBEEF is written as EF BE 00 00, low byte first and padded to four bytes.
  EXPECT_EQ(bytes, std::string("\xEF\xBE\x00\x00", 4));
  EXPECT_EQ(readRuntimePort(), 0xBEEF);
  deleteRuntimePort();
  EXPECT_EQ(readRuntimePort(), std::nullopt);
  if (before) {
    ::setenv(kStateDirVariable, saved.c_str(), 1);
  } else {
    ::unsetenv(kStateDirVariable);
  }
}

}  // namespace
}  // namespace helper
