// The real helper on 127.0.0.1 with the fake core beside it.
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>

#include "helper/src/service/peer/account.h"
#include "helper/tests/helper_process.h"

namespace helper::testing {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// value() with a default gives "" when the key is missing. A body that is not JSON makes parse
// throw instead.
std::string errorCode(const Response& response) { return Json::parse(response.body).value("code", ""); }
std::string errorMessage(const Response& response) { return Json::parse(response.body).value("message", ""); }

// The Core pipe address comes from one character and the session ID from another, so tests can
// make distinct or malformed values from single letters.
std::string startBody(char address, char session) {
  return Json{{"address", pipeAddress(address)}, {"sessionId", sessionId(session)}}.dump();
}
std::string stopBody(char session) { return Json{{"sessionId", sessionId(session)}}.dump(); }

// Starts a core for the given session, always on pipe address '1', and returns the process ID the
// helper reports so that tests can watch that process directly.
pid_t startCore(const HelperProcess& helper, char session) {
  const auto response = post(helper.port(), "/start", startBody('1', session));
  EXPECT_EQ(response.status, 200) << response.body;
  const auto body = Json::parse(response.body);
  EXPECT_EQ(body["sessionId"], sessionId(session));
  return body["pid"].get<pid_t>();
}

TEST(HelperApi, PingAnswersWithItsPathOnlyForTheBuiltInDigest) {
  HelperProcess helper;
  const auto ok = get(helper.port(), "/ping?coreSha256=" + fakeCoreSha256());
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(ok.body, helper.helperPath().string());
  EXPECT_EQ(ok.header("x-corvane-helper-protocol"), "8");
  EXPECT_EQ(ok.header("content-type"), "text/plain; charset=utf-8");

  // Upper-casing the known digest checks that the comparison is case-sensitive. The other two
  // digests check a well-formed but wrong value and a value of the wrong length.
  std::string upper = fakeCoreSha256();
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (const std::string& digest : {upper, std::string(64, '0'), std::string("abc")}) {
    SCOPED_TRACE(digest);
    const auto refused = get(helper.port(), "/ping?coreSha256=" + digest);
    EXPECT_EQ(refused.status, 409);
    EXPECT_EQ(refused.body, R"({"code":"coreSha256Mismatch","message":"Core SHA256 mismatch"})");
    EXPECT_EQ(refused.header("x-corvane-helper-protocol"), "8");
  }
  // Each refused digest is also recorded in the helper's log, not only answered with 409.
  EXPECT_NE(logs(helper.port()).find("Helper ping rejected a Core SHA256 mismatch"), std::string::npos);
}

TEST(HelperApi, PingWithoutCoreFileIsAConflictInText) {
  HelperProcess helper;
  fs::remove(helper.corePath());
  const auto response = get(helper.port(), "/ping?coreSha256=" + fakeCoreSha256());
  EXPECT_EQ(response.status, 409);
  // A missing core file is answered as text carrying the OS error (2), not as a JSON error body.
  EXPECT_EQ(response.body, "No such file or directory (os error 2)");
  EXPECT_EQ(response.header("content-type"), "text/plain; charset=utf-8");
  EXPECT_EQ(response.header("x-corvane-helper-protocol"), "8");
  EXPECT_EQ(logs(helper.port()), "Helper ping failed: No such file or directory (os error 2)");
}

TEST(HelperApi, FreshLogsAreEmptyAndNotCached) {
  HelperProcess helper;
  const auto response = get(helper.port(), "/logs");
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.body, "");
  EXPECT_EQ(response.header("cache-control"), "no-store");
  // The logs endpoint does not carry the protocol header, unlike ping.
  EXPECT_EQ(response.header("x-corvane-helper-protocol"), std::nullopt);
}

TEST(HelperApi, RequestPipelineAnswersEveryRefusal) {
  HelperProcess helper;
  const std::string digest = fakeCoreSha256();
  const std::string port = std::to_string(helper.port());
  // Builds a raw POST with the caller's extra headers. "Connection: close" makes the helper end
  // the exchange after one answer.
  auto postRaw = [](const std::string& path, const std::string& headers, const std::string& body) {
    return "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" + headers + "\r\n" + body;
  };
  auto withLength = [](const std::string& body) { return "Content-Length: " + std::to_string(body.size()) + "\r\n"; };
  // Pads a valid stop body with trailing spaces to exactly 4096 bytes, the largest accepted size.
  // The "start too large" case checks that 4097 is refused with 413.
  const std::string padded = stopBody('e') + std::string(4096 - stopBody('e').size(), ' ');

  struct Case {
    std::string name;
    std::string request;
    int status;
    // For 200 cases the message is empty, so the error-body checks below are skipped.
    std::string message;  // empty: not an error body
    // Set for refusals where the helper must announce that it drops the connection.
    bool closes = false;
    // True only for requests that reach the ping handler, whether it answers 200 or 400.
    bool protocol = false;
  };
  // Host "LOCALHOST:<port>" and a missing Host are accepted, while "localhost." and "[::1]" are
  // refused with 403. A non-ASCII byte in Origin or Host is a 400, a path with a second segment is
  // a 404, and a trailing slash on /ping is still accepted.
  const std::vector<Case> cases = {
      {"origin null", "GET /ping?coreSha256=" + digest + " HTTP/1.1\r\nOrigin: null\r\n\r\n", 403,
       "browser origins and non-local hosts are not allowed", true},
      {"origin on unknown path", "GET /nothing HTTP/1.1\r\nOrigin: http://example.com\r\n\r\n", 403,
       "browser origins and non-local hosts are not allowed", true},
      {"localhost in capitals with port",
       "GET /ping?coreSha256=" + digest + " HTTP/1.1\r\nHost: LOCALHOST:" + port + "\r\nConnection: close\r\n\r\n",
       200, "", false, true},
      {"no host", "GET /ping?coreSha256=" + digest + " HTTP/1.1\r\nConnection: close\r\n\r\n", 200, "", false, true},
      {"localhost with trailing dot", "GET /ping?coreSha256=" + digest + " HTTP/1.1\r\nHost: localhost.\r\n\r\n", 403,
       "browser origins and non-local hosts are not allowed", true},
      {"bracketed loopback", "GET /ping?coreSha256=" + digest + " HTTP/1.1\r\nHost: [::1]:" + port + "\r\n\r\n", 403,
       "browser origins and non-local hosts are not allowed", true},
      {"origin with high byte", "GET /ping HTTP/1.1\r\nOrigin: caf\xc3\xa9\r\nConnection: close\r\n\r\n", 400,
       "invalid request header"},
      {"host with high byte", "GET /ping HTTP/1.1\r\nHost: \x80localhost\r\nConnection: close\r\n\r\n", 400,
       "invalid request header"},
      {"post ping", postRaw("/ping", withLength("{}"), "{}"), 405, "Helper endpoint does not accept this method"},
      {"get start", "GET /start HTTP/1.1\r\nConnection: close\r\n\r\n", 405,
       "Helper endpoint does not accept this method"},
      {"head ping", "HEAD /ping HTTP/1.1\r\nConnection: close\r\n\r\n", 405,
       "Helper endpoint does not accept this method"},
      {"second segment", "GET /ping/more HTTP/1.1\r\nConnection: close\r\n\r\n", 404, "Helper endpoint not found"},
      {"root", "GET / HTTP/1.1\r\nConnection: close\r\n\r\n", 404, "Helper endpoint not found"},
      {"ping with slash", "GET /ping/?coreSha256=" + digest + " HTTP/1.1\r\nConnection: close\r\n\r\n", 200, "",
       false, true},
      {"ping without query", "GET /ping HTTP/1.1\r\nConnection: close\r\n\r\n", 400, "invalid ping query", false, true},
      {"ping with another parameter",
       "GET /ping?coreSha256=" + digest + "&x=1 HTTP/1.1\r\nConnection: close\r\n\r\n", 400, "invalid ping query",
       false, true},
      {"ping with the digest twice",
       "GET /ping?coreSha256=" + digest + "&coreSha256=" + digest + " HTTP/1.1\r\nConnection: close\r\n\r\n", 400,
       "invalid ping query", false, true},
      {"start without length", postRaw("/start", "", ""), 411, "request body length is required"},
      {"start chunked", postRaw("/start", "Transfer-Encoding: chunked\r\n", "0\r\n\r\n"), 411,
       "request body length is required"},
      {"start with unequal lengths", postRaw("/start", "Content-Length: 2\r\nContent-Length: 3\r\n", "{}"), 411,
       "request body length is required"},
      {"start too large", postRaw("/start", "Content-Length: 4097\r\n", ""), 413, "request body exceeds 4096 bytes",
       true},
      {"stop of exactly 4096 bytes", postRaw("/stop", withLength(padded), padded), 200, ""},
      {"plain text body", postRaw("/start", "Content-Type: text/plain\r\n" + withLength(startBody('1', 'a')),
                                  startBody('1', 'a')),
       500, "unhandled Helper request rejection"},
      {"extra key", postRaw("/stop", withLength(R"({"sessionId":"x","more":"y"})"), R"({"sessionId":"x","more":"y"})"),
       400, "invalid JSON request body"},
      {"numeric session", postRaw("/stop", withLength(R"({"sessionId":5})"), R"({"sessionId":5})"), 400,
       "invalid JSON request body"},
      {"repeated address",
       postRaw("/start", withLength(R"({"address":"a","address":"b","sessionId":"c"})"),
               R"({"address":"a","address":"b","sessionId":"c"})"),
       400, "invalid JSON request body"},
      {"trailing content", postRaw("/stop", withLength(stopBody('e') + "x"), stopBody('e') + "x"), 400,
       "invalid JSON request body"},
      {"array of the wrong length", postRaw("/stop", withLength(R"(["a","b"])"), R"(["a","b"])"), 400,
       "invalid JSON request body"},
      {"upper-case address", postRaw("/start", withLength(startBody('A', 'a')), startBody('A', 'a')), 400,
       "invalid Core address"},
      {"short session",
       postRaw("/stop", withLength(R"({"sessionId":")" + std::string(31, 'a') + "\"}"),
               R"({"sessionId":")" + std::string(31, 'a') + "\"}"),
       400, "invalid Core session ID"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case is sent as raw bytes, so malformed headers and duplicate lengths reach the helper
    // unchanged.
    const auto response = httpExchange(helper.port(), c.request);
    EXPECT_EQ(response.status, c.status) << response.body;
    if (!c.message.empty()) {
      // 500 maps to "internalError" and 404 to "notFound". Every other refusal here (400, 403,
      // 405, 411, 413) is "invalidRequest".
      EXPECT_EQ(errorCode(response), c.status == 500 ? "internalError" : c.status == 404 ? "notFound" : "invalidRequest");
      EXPECT_EQ(errorMessage(response), c.message);
      EXPECT_EQ(response.header("content-type"), "application/json");
    }
    if (c.closes) {
      EXPECT_EQ(response.header("connection"), "close");
    }
    // Refusals before routing and method checks, such as the 403 cases or "head ping", must not
    // carry the protocol header.
    EXPECT_EQ(response.header("x-corvane-helper-protocol").has_value(), c.protocol);
  }
}

TEST(HelperApi, AcceptsArraysAndKeepsConnectionsAlive) {
  HelperProcess helper;
  const std::string array = "[\"" + sessionId('c') + "\"]";
  // Two requests are pipelined on one connection. The /logs answer arrives only if the helper
  // keeps the connection open after the /stop answer, which also shows that a one-element array is
  // accepted as a stop body.
  const std::string request = "POST /stop HTTP/1.1\r\nContent-Length: " + std::to_string(array.size()) + "\r\n\r\n" +
                              array + "GET /logs HTTP/1.1\r\nConnection: close\r\n\r\n";
  const auto text = rawExchange(helper.port(), request);
  EXPECT_NE(text.find(R"({"sessionId":")" + sessionId('c') + R"(","stopped":false,"reason":"notRunning"})"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("cache-control: no-store"), std::string::npos) << text;
}

TEST(HelperApi, StartsOneCorePerSessionAndStopsOnlyTheMatchingOne) {
  HelperProcess helper;
  const pid_t first = startCore(helper, 'a');
  EXPECT_TRUE(processAlive(first));
  EXPECT_TRUE(logsEventuallyContain(helper.port(), "fake core " + pipeAddress('1')));

  const pid_t second = startCore(helper, 'b');
  // Starting a second session ends the first core, so at most one core runs at a time.
  EXPECT_TRUE(waitForExit(first));
  EXPECT_TRUE(processAlive(second));

  // Stopping with a session other than the running one is refused with 409 and leaves the running
  // core alive.
  const auto mismatch = post(helper.port(), "/stop", stopBody('a'));
  EXPECT_EQ(mismatch.status, 409);
  EXPECT_EQ(mismatch.body, R"({"sessionId":")" + sessionId('a') + R"(","stopped":false,"reason":"sessionMismatch"})");
  EXPECT_TRUE(processAlive(second));

  const auto stopped = post(helper.port(), "/stop", stopBody('b'));
  EXPECT_EQ(stopped.status, 200);
  EXPECT_EQ(stopped.body, R"({"sessionId":")" + sessionId('b') + R"(","stopped":true})");
  EXPECT_FALSE(processAlive(second));

  // A repeated stop of the same session reports "notRunning" instead of stopping twice.
  const auto again = post(helper.port(), "/stop", stopBody('b'));
  EXPECT_EQ(again.body, R"({"sessionId":")" + sessionId('b') + R"(","stopped":false,"reason":"notRunning"})");
  // The helper caused both exits, so neither is reported as the core's own.
  EXPECT_EQ(logs(helper.port()).find("Core exited on its own"), std::string::npos);
}

TEST(HelperApi, CoreExitingOnItsOwnIsLoggedAndNotStoppedLater) {
  HelperProcess helper;
  // The script makes the fake core print one line and then exit with code 3 by itself.
  helper.writeCoreScript("print going\nexit 3\n");
  const pid_t core = startCore(helper, 'a');
  EXPECT_TRUE(waitForExit(core));
  // The core's output and its own exit code appear in the log in this order.
  EXPECT_TRUE(logsEventuallyContain(helper.port(), "going\nCore exited on its own: exit code: 3"));
  // A session whose core already exited is answered with 200 and "notRunning".
  const auto stop = post(helper.port(), "/stop", stopBody('a'));
  EXPECT_EQ(stop.status, 200);
  EXPECT_EQ(Json::parse(stop.body)["reason"], "notRunning");
}

TEST(HelperApi, CoreThatExitedUnseenIsNotReportedStopped) {
  HelperProcess helper;
  // The child keeps the output open, so the watcher never sees the exit.
  helper.writeCoreScript("child\nexit 0\n");
  const pid_t core = startCore(helper, 'a');
  ASSERT_TRUE(logsEventuallyContain(helper.port(), "child "));
  const auto text = logs(helper.port());
  // The fake core logs "child <pid>". Skipping the 6 characters of "child " leaves the child's
  // process ID for stoi.
  const pid_t child = std::stoi(text.substr(text.find("child ") + 6));
  EXPECT_TRUE(waitForExit(core));
  // The core exited even though its output is still open, so stop reports "notRunning" instead of
  // claiming to have stopped it.
  const auto stop = post(helper.port(), "/stop", stopBody('a'));
  EXPECT_EQ(stop.body, R"({"sessionId":")" + sessionId('a') + R"(","stopped":false,"reason":"notRunning"})");
  EXPECT_TRUE(logsEventuallyContain(helper.port(), "Core exited on its own: exit code: 0"));
  // Letting go of the core ends what is left of its group.
  EXPECT_TRUE(waitForExit(child));
}

TEST(HelperApi, InvalidUtf8OutputIsDecodedLossilyAndReadingGoesOn) {
  HelperProcess helper;
  // The bytes 41 ff 42 c3 0a contain invalid UTF-8, and the CR before "after"'s LF is dropped. The
  // line of 40000 characters is cut to 16 KiB.
  helper.writeCoreScript("raw 41ff42c30a\nprint after\r\nlong 40000\nprint end\n");
  startCore(helper, 'a');
  // A long line is cut at 16 KiB and the next line still arrives whole.
  EXPECT_TRUE(logsEventuallyContain(helper.port(), "A\xEF\xBF\xBD" "B\xEF\xBF\xBD\nafter\n" +
                                                       std::string(16 * 1024, 'x') + "\nend"));
}

TEST(HelperApi, OneChangedByteInTheCoreFileIsRefused) {
  HelperProcess helper;
  {
    std::fstream core(helper.corePath(), std::ios::in | std::ios::out | std::ios::binary);
    // Flips the lowest bit of the byte at offset 100. The file keeps its size, but its digest no
    // longer matches.
    core.seekg(100);
    char byte = 0;
    core.get(byte);
    core.seekp(100);
    core.put(static_cast<char>(byte ^ 1));
  }
  const auto response = post(helper.port(), "/start", startBody('1', 'a'));
  EXPECT_EQ(response.status, 409);
  EXPECT_EQ(response.body, R"({"code":"coreVerificationFailed","message":"Core executable SHA256 mismatch"})");
  // A refused core is never started, so nothing reaches the log.
  EXPECT_EQ(logs(helper.port()), "");
  EXPECT_EQ(Json::parse(post(helper.port(), "/stop", stopBody('a')).body)["reason"], "notRunning");
}

TEST(HelperApi, CoreThatCannotBeExecutedIsALaunchFailureWithItsOsError) {
  HelperProcess helper;
  // Removing the execute permission makes the launch fail with EACCES (13). That error is returned
  // in the details and also logged.
  fs::permissions(helper.corePath(), fs::perms::owner_read | fs::perms::owner_write);
  const auto response = post(helper.port(), "/start", startBody('1', 'a'));
  EXPECT_EQ(response.status, 500);
  EXPECT_EQ(response.body,
            R"x({"code":"processLaunchFailed","message":"Permission denied (os error 13)","details":{"osError":13}})x");
  EXPECT_EQ(logs(helper.port()), "Permission denied (os error 13)");
}

TEST(HelperApi, CoreFileOpenForWritingElsewhereIsRefused) {
  HelperProcess helper;
  // Holding the core file open for writing makes verification fail with EAGAIN (11), which is
  // returned as a coreVerificationFailed error.
  const int writer = ::open(helper.corePath().c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  const auto response = post(helper.port(), "/start", startBody('1', 'a'));
  ::close(writer);
  EXPECT_EQ(response.status, 409);
  EXPECT_EQ(errorCode(response), "coreVerificationFailed");
  EXPECT_EQ(errorMessage(response), "Resource temporarily unavailable (os error 11)");
}

TEST(HelperApi, StopEndsTheCoresWholeGroup) {
  HelperProcess helper;
  helper.writeCoreScript("child\n");
  startCore(helper, 'a');
  ASSERT_TRUE(logsEventuallyContain(helper.port(), "child "));
  const auto text = logs(helper.port());
  // The child's process ID is read from the log the same way as above.
  const pid_t child = std::stoi(text.substr(text.find("child ") + 6));
  EXPECT_TRUE(processAlive(child));
  EXPECT_EQ(post(helper.port(), "/stop", stopBody('a')).status, 200);
  // Stop signals the core's whole group, so the child it spawned ends as well.
  EXPECT_TRUE(waitForExit(child));
}

TEST(HelperApi, TerminationRemovesThePortAndStopsTheCore) {
  HelperProcess helper;
  const pid_t core = startCore(helper, 'a');
  EXPECT_TRUE(fs::exists(helper.portFile()));
  // An exit status of 0 shows a clean shutdown. The port file is then gone and the core has been
  // stopped.
  EXPECT_EQ(helper.terminate(), 0);
  EXPECT_TRUE(helper.reportedStopping());
  EXPECT_FALSE(fs::exists(helper.portFile()));
  EXPECT_TRUE(waitForExit(core));
}

TEST(HelperApi, ConnectionsFromAnotherAccountGetNoByte) {
  // The owner is some other account, so this test's own connection is the
  // stranger.
  HelperProcess helper(sidOfUid(::geteuid() + 4242));
  // A stranger's connection gets no bytes at all, and the second attempt shows that the helper
  // keeps serving afterwards.
  EXPECT_EQ(rawExchange(helper.port(), "GET /logs HTTP/1.1\r\n\r\n"), "");
  EXPECT_EQ(rawExchange(helper.port(), "GET /logs HTTP/1.1\r\n\r\n"), "");
}

TEST(HelperApi, UnprivilegedAccountIsRefusedByARootHelper) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to connect as another account";
  HelperProcess helper;
  const auto port = helper.port();
  for (int attempt = 0; attempt < 2; ++attempt) {
    const pid_t child = ::fork();
    if (child == 0) {
      // The child drops to another account before connecting. Exit code 2 means the drop failed, 3
      // means the exchange threw, 1 means bytes were received, and 0 means the expected silence.
      if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
      std::string received;
      try {
        received = rawExchange(port, "GET /logs HTTP/1.1\r\n\r\n");
      } catch (...) {
        ::_exit(3);
      }
      ::_exit(received.empty() ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the stranger received bytes";
  }
  // The log holds the refusal message only once, even though two attempts were made.
  EXPECT_EQ(logs(port), "Helper refused a connection from an account other than its owner");
}

}  // namespace
}  // namespace helper::testing
