// The helper client against a real loopback HTTP server, and the fallback
// from the helper to a direct start of the real core.
#include "app/core/desktop/helper_client.h"

#include <gtest/gtest.h>

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

#include "app/common/constant.h"
#include "app/core/desktop/launcher.h"
#include "app/core/desktop/tests/core_harness.h"
#include "platform/runtime/qt_loop.h"

namespace zorvik {
namespace {

using namespace std::chrono_literals;

// Reply the fake helper sends: HTTP status, the value of the protocol header, and the body. The
// default protocol "8" is the one readiness accepts; "7" is reported as notReady.
struct Canned {
  int status = 200;
  std::string protocol = "8";
  std::string body;
};

// Answers each request with what the test's handler returns.
class FakeHelper {
 public:
  // Must be set before a request arrives. It receives the request method, the target including any
  // query string, and the body.
  std::function<Canned(const std::string& method, const std::string& target, const std::string& body)> handler;
  // Every request target in arrival order, so a test can tell whether the client sent a request at
  // all.
  std::vector<std::string> targets;

  // Listening on port 0 lets the system choose a free loopback port; port() reads it back.
  FakeHelper() {
    server_.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] {
      // Drains all pending connections each time the signal fires.
      while (QTcpSocket* s = server_.nextPendingConnection()) {
        // Shared with the read handler, it collects partial reads until a whole request has
        // arrived.
        auto buffer = std::make_shared<QByteArray>();
        QObject::connect(s, &QTcpSocket::readyRead, s, [this, s, buffer] {
          buffer->append(s->readAll());
          // Nothing is parsed until the blank line that ends the headers has been seen.
          const auto end = buffer->indexOf("\r\n\r\n");
          if (end < 0) return;
          const QByteArray head = buffer->left(end);
          qsizetype length = 0;
          for (const auto& line : head.split('\n')) {
            // Header names are matched case-insensitively. mid(15) skips the 15 characters of
            // "content-length:". A request without this header is treated as having no body.
            if (line.toLower().startsWith("content-length:")) length = line.mid(15).trimmed().toLongLong();
          }
          // Body still incomplete, so it waits for the next readyRead. For example, with headers
          // ending at offset 100 and a length of 20, at least 124 bytes are needed.
          if (buffer->size() < end + 4 + length) return;
          // The request line splits into method, target and HTTP version.
          const auto request = head.left(head.indexOf('\r')).split(' ');
          const std::string target = request.value(1).toStdString();
          targets.push_back(target);
          Canned c = handler(request.value(0).toStdString(), target, buffer->mid(end + 4, length).toStdString());
          // Every reply closes the connection, and the socket disconnects right after writing, so
          // each request uses a fresh connection.
          std::string reply = "HTTP/1.1 " + std::to_string(c.status) + " X\r\nContent-Type: application/json\r\n" +
                              "x-corvane-helper-protocol: " + c.protocol + "\r\nContent-Length: " +
                              std::to_string(c.body.size()) + "\r\nConnection: close\r\n\r\n" + c.body;
          s->write(reply.data(), static_cast<qint64>(reply.size()));
          s->disconnectFromHost();
        });
        // Each socket deletes itself once the peer or the server has disconnected.
        QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
      }
    });
  }
  int port() const { return server_.serverPort(); }

 private:
  QTcpServer server_;
};

class HelperClientTest : public ::testing::Test {
 protected:
  // The comma expression creates the Qt application before loop and helper are built. Members
  // initialise in declaration order and app_ comes first.
  HelperClientTest() : app_((testing::qtApp(), 0)) {}

  // The default digest is 64 'a' characters; passing nullopt acts as a missing core digest.
  // helperPath is the path readiness compares with the body of the ping reply.
  HelperClient client(std::optional<std::string> digest = std::string(64, 'a')) {
    HelperClient::Options o;
    o.port = [this] { return std::optional<int>(helper.port()); };
    o.helperPath = "/opt/Zorvik/CorvaneHelperService";
    o.coreDigest = [digest] { return digest; };
    return HelperClient(o);
  }
  template <class T>
  rt::Future<T> settle(rt::Future<T> f) {
    f.ignore();
    EXPECT_TRUE(loop.runUntil([&] { return f.isCompleted(); }, 10s));
    return f;
  }
  // Helper errors yield their code; any other exception yields its what() text.
  static std::string codeOf(std::exception_ptr e) {
    try {
      std::rethrow_exception(e);
    } catch (const HelperException& h) {
      return h.code();
    } catch (const std::exception& x) {
      return x.what();
    }
  }

  int app_;
  rt::QtTestLoop loop;
  FakeHelper helper;
};

TEST_F(HelperClientTest, ReadinessChecksProtocolPathAndDigest) {
  struct Case {
    const char* name;
    Canned reply;
    HelperReadiness expected;
  };
  // The path match ignores letter case, treats backslashes and slashes alike, and tolerates a
  // trailing newline. A 409 digest mismatch or a 500 counts as not ready.
  const Case cases[] = {
      {"ready", {200, "8", "/opt/Zorvik/CorvaneHelperService\n"}, HelperReadiness::ready},
      {"other case and separators", {200, "8", "\\OPT\\zorvik\\CorvaneHelperService"}, HelperReadiness::ready},
      {"old protocol", {200, "7", "/opt/Zorvik/CorvaneHelperService"}, HelperReadiness::notReady},
      {"other helper", {200, "8", "/elsewhere/CorvaneHelperService"}, HelperReadiness::notReady},
      {"digest mismatch", {409, "8", R"({"code":"coreSha256Mismatch"})"}, HelperReadiness::notReady},
      {"server error", {500, "8", ""}, HelperReadiness::notReady},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    helper.handler = [&](auto&&...) { return c.reply; };
    auto hc = client();
    EXPECT_EQ(settle(hc.readiness()).get(), c.expected);
  }
  // Readiness sends a ping carrying the expected core digest as the coreSha256 query parameter.
  EXPECT_EQ(helper.targets.back(), "/ping?coreSha256=" + std::string(64, 'a'));
  const auto asked = helper.targets.size();
  // With no digest, readiness reports manifestMissing before contacting the helper, which is why
  // the target count stays the same.
  auto noManifest = client(std::nullopt);
  EXPECT_EQ(settle(noManifest.readiness()).get(), HelperReadiness::manifestMissing);
  EXPECT_EQ(helper.targets.size(), asked);

  // A port callback that returns nothing means there is no helper to ask, and the result is
  // notReady.
  HelperClient::Options absent;
  absent.port = [] { return std::optional<int>(); };
  absent.coreDigest = [] { return std::optional<std::string>(std::string(64, 'a')); };
  HelperClient notInstalled(absent);
  EXPECT_EQ(settle(notInstalled.readiness()).get(), HelperReadiness::notReady);
}

TEST_F(HelperClientTest, StartAndStopRepliesAreChecked) {
  const std::string id = randomPipeId();
  auto hc = client();
  // The handler echoes the sessionId from each request so the client's session check passes. A
  // stop reply with stopped false and a reason is accepted.
  helper.handler = [&](const std::string&, const std::string& target, const std::string& body) {
    Json req = Json::parse(body);
    if (target == "/start") return Canned{200, "8", Json{{"sessionId", req["sessionId"]}, {"pid", 42}}.dump()};
    return Canned{200, "8", Json{{"sessionId", req["sessionId"]}, {"stopped", false}, {"reason", "notRunning"}}.dump()};
  };
  EXPECT_EQ(settle(hc.start("\\\\.\\pipe\\x", id)).get().pid, 42);
  EXPECT_FALSE(settle(hc.stop(id)).get().stopped);

  // The same stop reply without a reason is rejected as invalidResponse.
  helper.handler = [&](auto&&...) { return Canned{200, "8", Json{{"sessionId", id}, {"stopped", false}}.dump()}; };
  EXPECT_EQ(codeOf(settle(hc.stop(id)).error()), "invalidResponse");
  // A failing reply's code field becomes the exception's code.
  helper.handler = [&](auto&&...) {
    return Canned{500, "8", R"({"code":"coreVerificationFailed","message":"digest differs"})"};
  };
  EXPECT_EQ(codeOf(settle(hc.start("p", id)).error()), "coreVerificationFailed");
  // Without a code field, the reason field supplies the code.
  helper.handler = [&](auto&&...) { return Canned{409, "8", R"({"reason":"sessionMismatch"})"}; };
  EXPECT_EQ(codeOf(settle(hc.stop(id)).error()), "sessionMismatch");

  const auto asked = helper.targets.size();
  std::string upper = id;
  // Upper-casing the id makes start fail with invalidSessionId before any request is sent, as the
  // unchanged target count shows.
  for (auto& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  EXPECT_EQ(codeOf(settle(hc.start("p", upper)).error()), "invalidSessionId");
  EXPECT_EQ(helper.targets.size(), asked);
}

TEST_F(HelperClientTest, VerificationFailureFallsBackToADirectStart) {
  auto hc = client();
  HelperLauncher viaHelper(hc);
  DirectCoreLauncher direct(CORVANE_CORE_BIN);
  // The fallback tries the helper first. A coreVerificationFailed reply makes it start the core
  // directly, while other helper errors, such as internalError below, reach the caller unchanged.
  FallbackCoreLauncher fallback(viaHelper, direct);
  helper.handler = [&](auto&&...) {
    return Canned{500, "8", R"({"code":"coreVerificationFailed","message":"digest differs"})"};
  };
  const std::string id = randomPipeId();
  auto lease = settle(fallback.start(corvane::testing::randomPipeName(), id));
  ASSERT_FALSE(lease.hasError()) << codeOf(lease.error());
  EXPECT_EQ(lease.get()->owner(), CoreProcessOwner::direct);
  EXPECT_EQ(lease.get()->sessionId(), id);
  // The direct lease stops its own process and reports that it exited.
  EXPECT_TRUE(settle(lease.get()->stop()).get().exited);

  helper.handler = [&](auto&&...) { return Canned{500, "8", R"({"code":"internalError","message":"no"})"}; };
  EXPECT_EQ(codeOf(settle(fallback.start("p", randomPipeId())).error()), "internalError");
}

}  // namespace
}  // namespace zorvik
