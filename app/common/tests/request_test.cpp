#include "app/common/request.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <QSslSocket>
#include <QTemporaryDir>

#include "app/common/format_error.h"
#include "app/common/print.h"
#include "app/common/tests/loopback_http_server.h"
#include "platform/runtime/qt_loop.h"

// Replies and options are written with designated initializers; the fields
// left out keep their defaults on purpose.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace zorvik {
namespace {

using namespace std::chrono_literals;
using testing::LoopbackHttpServer;
using testing::ServedReply;
using testing::ServedRequest;

std::string compress(const std::string& data, int windowBits) {
  z_stream s{};
  deflateInit2(&s, Z_DEFAULT_COMPRESSION, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&s, data.size()) + 32, '\0');
  s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  s.avail_in = static_cast<uInt>(data.size());
  s.next_out = reinterpret_cast<Bytef*>(out.data());
  s.avail_out = static_cast<uInt>(out.size());
  deflate(&s, Z_FINISH);
  out.resize(s.total_out);
  deflateEnd(&s);
  return out;
}
std::string gzipped(const std::string& data) { return compress(data, MAX_WBITS + 16); }
std::string zlibbed(const std::string& data) { return compress(data, MAX_WBITS); }

HttpStateReader readerOf(const HttpStateValues& values) {
  return [&values] { return values; };
}

class RequestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::qtApp();
    commonPrint().setConsole([this](std::string_view line) { lines.emplace_back(line); });
  }
  void TearDown() override {
    commonPrint().setConsole(nullptr);
    HttpOverrides::setGlobal(nullptr);
  }

  template <class T>
  bool settle(const rt::Future<T>& f) {
    f.ignore();  // read by the test once complete
    return loop.runUntil([&] { return f.isCompleted(); }, 15s);
  }
  // The failure of a future, as the client reports it.
  template <class T>
  std::optional<HttpClientError> failure(const rt::Future<T>& f) {
    EXPECT_TRUE(settle(f));
    try {
      f.get();
    } catch (const HttpClientError& e) {
      return e;
    } catch (const std::exception& e) {
      ADD_FAILURE() << "unexpected failure " << e.what();
    }
    return std::nullopt;
  }
  bool logged(const std::string& text) const {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
  }

  rt::QtTestLoop loop;
  std::vector<std::string> lines;
  HttpStateValues state;
};

TEST(RequestRulesTest, ProxyRuleFollowsTheStateForEveryHostButTheLoopbackAddress) {
  struct Case {
    const char* name;
    HttpStateValues state;
    const char* url;
    const char* expected;
  };
  HttpStateValues running;
  running.isStart = true;
  running.mixedPort = 7890;
  HttpStateValues suspended = running;
  suspended.suspended = true;
  HttpStateValues authenticated = running;
  authenticated.authenticationEnabled = true;
  authenticated.username = "user";
  authenticated.password = "secret";
  HttpStateValues noUser = authenticated;
  noUser.username = "";
  HttpStateValues atSign = authenticated;
  atSign.password = "p@ss:word";
  const Case cases[] = {
      {"stopped", HttpStateValues{}, "https://example.com/", "DIRECT"},
      {"running", running, "https://example.com/", "PROXY localhost:7890"},
      {"loopback address while running", running, "http://127.0.0.1:9090/x", "DIRECT"},
      {"localhost while running", running, "http://localhost:9090/x", "PROXY localhost:7890"},
      {"suspended", suspended, "https://example.com/", "DIRECT"},
      {"credentials", authenticated, "https://example.com/", "PROXY user:secret@localhost:7890"},
      {"enabled without user", noUser, "https://example.com/", "PROXY localhost:7890"},
      {"escaped password", atSign, "https://example.com/", "PROXY user:p%40ss%3Aword@localhost:7890"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto values = c.state;
    EXPECT_EQ(CorvaneHttpOverrides::findProxyForReader([values] { return values; }, c.url), c.expected);
  }
}

TEST(RequestRulesTest, WebUriAcceptsWebSchemesWithHostsAndBareAtSigns) {
  struct Case {
    const char* text;
    std::optional<std::string> host;
  };
  const Case cases[] = {
      {"https://example.com/sub?token=1", "example.com"},
      {"ftp://files.example.com/a", "files.example.com"},
      {"http://user:p@ss@example.com/sub", "example.com"},
      {"http://a@b:c@d@example.com:8080?x=@", "example.com"},
      {"file:///etc/hosts", std::nullopt},
      {"http:///path", std::nullopt},
      {"not a url", std::nullopt},
      {"mailto:someone@example.com", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto url = webUri(c.text);
    ASSERT_EQ(url.has_value(), c.host.has_value());
    if (url) {
      EXPECT_EQ(url->host().toStdString(), *c.host);
    }
  }
  EXPECT_EQ(redactedUrl("https://u:p@example.com/sub?token=abc#x"), "https://example.com/sub");
}

TEST(RequestRulesTest, DownloadTargetMovesCredentialsIntoBasicAuthorization) {
  struct Case {
    const char* url;
    const char* target;
    const char* credentials;  // before Base64; empty for none
  };
  const Case cases[] = {
      {"https://example.com/sub", "https://example.com/sub", ""},
      {"https://user:p%40ss@example.com/sub", "https://example.com/sub", "user:p@ss"},
      {"https://user:p@ss@example.com/sub?t=1", "https://example.com/sub?t=1", "user:p@ss"},
      {"https://us%zzer:pw@example.com/", "https://example.com/", "us%zzer:pw"},
      {"https://only@example.com/", "https://example.com/", "only"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    const auto [headers, target] = downloadTarget(c.url);
    EXPECT_EQ(target, c.target);
    if (*c.credentials == 0) {
      EXPECT_TRUE(headers.empty());
    } else {
      ASSERT_EQ(headers.size(), 1u);
      EXPECT_EQ(headers[0].first, "authorization");
      EXPECT_EQ(headers[0].second, "Basic " + QByteArray(c.credentials).toBase64().toStdString());
    }
  }
  EXPECT_THROW(downloadTarget("http://exa mple.com/"), FormatError);
}

TEST(RequestRulesTest, DecompressUnlabeledUnpacksOnlyWhatReallyIsCompressed) {
  const std::string yaml = "proxies:\n  - name: a\n";
  struct Case {
    const char* name;
    std::string input;
    std::string expected;
  };
  const Case cases[] = {
      {"single gzip byte", std::string("\x1f"), std::string("\x1f")},
      {"gzip", gzipped(yaml), yaml},
      {"zlib", zlibbed(yaml), yaml},
      {"zlib header over garbage", std::string("\x78\x9c" "garbage here"), std::string("\x78\x9c" "garbage here")},
      {"truncated gzip", gzipped(yaml).substr(0, 12), gzipped(yaml).substr(0, 12)},
      {"plain text", yaml, yaml},
      {"empty", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decompressUnlabeled(c.input), c.expected);
  }
}

TEST(RequestRulesTest, FileNameForDispositionPrefersTheEncodedName) {
  struct Case {
    std::optional<std::string> value;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt},
      {"attachment; filename*=UTF-8''%E4%B8%AD.yaml", "\xe4\xb8\xad.yaml"},
      {"attachment; FILENAME=\"my profile.yaml\"", "my profile.yaml"},
      {"attachment; filename=\"a.yaml\"; filename*=utf-8''b%20c.yaml", "b c.yaml"},
      {"attachment", std::nullopt},
      {"attachment; filename*=nonsense", std::nullopt},
      {"attachment; filename*=nonsense; filename=plain.yaml", "plain.yaml"},
      {"attachment; filename*=UTF-8''%E4%ZZ.yaml; filename=\"fallback.yaml\"", "fallback.yaml"},
  };
  std::vector<std::string> lines;
  commonPrint().setConsole([&](std::string_view line) { lines.emplace_back(line); });
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value.value_or("(none)"));
    EXPECT_EQ(getFileNameForDisposition(c.value), c.expected);
  }
  commonPrint().setConsole(nullptr);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("filename* is not valid percent-encoding"), std::string::npos);
}

TEST_F(RequestTest, DownloadsSendCredentialsOnlyToTheirOwnHost) {
  LoopbackHttpServer other([](const ServedRequest&) { return ServedReply{.body = "moved here"}; });
  LoopbackHttpServer origin([&](const ServedRequest& r) {
    if (r.target == "/sub") return ServedReply{.status = 302, .headers = {{"Location", "/same"}}};
    return ServedReply{.status = 302, .headers = {{"Location", other.url("/elsewhere", "localhost")}}};
  });
  Request request;
  request.setUserAgent([] { return std::string("zorvik-test/1.0"); });
  const std::string url = "http://user:p%40ss@127.0.0.1:" + std::to_string(origin.port()) + "/sub";
  auto response = request.getTextResponseForUrl(url);
  ASSERT_TRUE(settle(response));
  EXPECT_EQ(response.get().body, "moved here");
  ASSERT_EQ(origin.requests().size(), 2u);
  const std::string basic = "Basic " + QByteArray("user:p@ss").toBase64().toStdString();
  EXPECT_EQ(origin.requests()[0].header("authorization"), basic);
  EXPECT_EQ(origin.requests()[0].header("user-agent"), "zorvik-test/1.0");
  EXPECT_EQ(origin.requests()[1].header("authorization"), basic);
  ASSERT_EQ(other.requests().size(), 1u);
  EXPECT_EQ(other.requests()[0].header("authorization"), "");
}

TEST_F(RequestTest, CompressedBodiesAndUsageHeadersArriveReadable) {
  const std::string yaml = "mixed-port: 7890\n";
  LoopbackHttpServer server([&](const ServedRequest& r) {
    if (r.target == "/gzip") return ServedReply{.headers = {{"Content-Encoding", "gzip"}}, .body = gzipped(yaml)};
    if (r.target == "/zlib") return ServedReply{.headers = {{"Content-Encoding", "deflate"}}, .body = zlibbed(yaml)};
    if (r.target == "/unlabeled") return ServedReply{.body = gzipped(yaml)};
    if (r.target == "/twice") {
      return ServedReply{.headers = {{"subscription-userinfo", "upload=1; download=2"},
                                     {"Subscription-Userinfo", "upload=3; download=4"}},
                         .body = yaml};
    }
    return ServedReply{.headers = {{"Subscription-Userinfo", "upload=1; download=2; total=10; expire=0"},
                                   {"Content-Disposition", "attachment; filename=\"a, b.yaml\""}},
                       .body = yaml};
  });
  Request request;
  for (const char* path : {"/gzip", "/zlib"}) {
    SCOPED_TRACE(path);
    auto response = request.getFileResponseForUrl(server.url(path));
    ASSERT_TRUE(settle(response));
    EXPECT_EQ(response.get().body, yaml);
  }
  auto unlabeled = request.getFileResponseForUrl(server.url("/unlabeled"));
  ASSERT_TRUE(settle(unlabeled));
  EXPECT_EQ(decompressUnlabeled(unlabeled.get().body), yaml);

  auto usage = request.getFileResponseForUrl(server.url("/usage"));
  ASSERT_TRUE(settle(usage));
  EXPECT_EQ(usage.get().singleHeader("subscription-userinfo"), "upload=1; download=2; total=10; expire=0");
  EXPECT_EQ(getFileNameForDisposition(usage.get().singleHeader("content-disposition")), "a, b.yaml");
  EXPECT_EQ(usage.get().singleHeader("x-missing"), std::nullopt);

  auto twice = request.getFileResponseForUrl(server.url("/twice"));
  ASSERT_TRUE(settle(twice));
  EXPECT_THROW(twice.get().singleHeader("subscription-userinfo"), HttpHeaderError);
}

TEST_F(RequestTest, AStalledServerFailsTheDownloadAfterTwentySeconds) {
  LoopbackHttpServer server([](const ServedRequest&) { return ServedReply{.stall = true}; });
  Request request;
  auto response = request.getFileResponseForUrl(server.url("/slow"));
  response.ignore();
  ASSERT_TRUE(loop.runUntil([&] { return !server.requests().empty(); }, 10s));
  loop.advance(19s);
  loop.flush();
  EXPECT_FALSE(response.isCompleted());
  loop.advance(1s);
  const auto error = failure(response);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->kind(), HttpErrorKind::receiveTimeout);
  EXPECT_EQ(error->url(), server.url("/slow"));
  EXPECT_TRUE(logged("getFileResponseForUrl error HttpClientError(receiveTimeout)"));
}

TEST_F(RequestTest, BadStatusesAndCancellationFailWithTheirKind) {
  LoopbackHttpServer server([](const ServedRequest& r) {
    if (r.target == "/missing") return ServedReply{.status = 404, .body = "no"};
    return ServedReply{.stall = true};
  });
  Request request;
  auto missing = request.getTextResponseForUrl(server.url("/missing"));
  const auto error = failure(missing);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->kind(), HttpErrorKind::badResponse);
  EXPECT_EQ(error->statusCode(), 404);
  EXPECT_TRUE(logged("getTextResponseForUrl error HttpClientError(badResponse, HTTP 404)"));

  HttpClient client;
  rt::CancellationSource source;
  auto pending = client.get(server.url("/stall"), {.token = source.token()});
  ASSERT_TRUE(loop.runUntil([&] { return server.requests().size() == 2; }, 10s));
  source.cancel();
  const auto cancelled = failure(pending);
  ASSERT_TRUE(cancelled);
  EXPECT_EQ(cancelled->kind(), HttpErrorKind::cancel);

  LoopbackHttpServer loopingServer([](const ServedRequest& r) {
    return ServedReply{.status = 302, .headers = {{"Location", r.target + "x"}}};
  });
  auto looping = request.getFileResponseForUrl(loopingServer.url("/r"));
  const auto tooMany = failure(looping);
  ASSERT_TRUE(tooMany);
  EXPECT_EQ(tooMany->statusCode(), 302);
  EXPECT_EQ(loopingServer.requests().size(), 6u);  // the request and five redirects

  auto unreachable = request.getFileResponseForUrl("http://127.0.0.1:1/x");
  const auto refused = failure(unreachable);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->kind(), HttpErrorKind::connectionError);
}

TEST_F(RequestTest, DownloadsGoThroughTheLocalProxyWhileItRuns) {
  // The stand-in proxy asks for credentials once, then answers for the
  // origin; the origin itself is never contacted.
  LoopbackHttpServer proxy([](const ServedRequest& r) {
    if (r.header("proxy-authorization").empty()) {
      return ServedReply{.status = 407, .headers = {{"Proxy-Authenticate", "Basic realm=\"proxy\""}}};
    }
    return ServedReply{.body = "via proxy " + r.header("proxy-authorization")};
  });
  LoopbackHttpServer direct([](const ServedRequest&) { return ServedReply{.body = "direct"}; });
  state.isStart = true;
  state.mixedPort = proxy.port();
  state.authenticationEnabled = true;
  state.username = "me";
  state.password = "p@ss";
  Request request;
  request.setReader(readerOf(state));

  auto proxied = request.getTextResponseForUrl("http://localhost:1/sub");
  ASSERT_TRUE(settle(proxied));
  EXPECT_EQ(proxied.get().body, "via proxy Basic " + QByteArray("me:p@ss").toBase64().toStdString());
  ASSERT_FALSE(proxy.requests().empty());
  EXPECT_EQ(proxy.requests().back().target, "http://localhost:1/sub");

  auto loopback = request.getTextResponseForUrl(direct.url("/x"));
  ASSERT_TRUE(settle(loopback));
  EXPECT_EQ(loopback.get().body, "direct");

  state.suspended = true;
  auto suspended = request.getTextResponseForUrl(direct.url("/y", "localhost"));
  ASSERT_TRUE(settle(suspended));
  EXPECT_EQ(suspended.get().body, "direct");
}

TEST_F(RequestTest, UntrustedCertificatesFollowTheSettingButNeverReachReleases) {
  if (!QSslSocket::supportsSsl()) GTEST_SKIP() << "no TLS backend";
  LoopbackHttpServer server([](const ServedRequest&) { return ServedReply{.body = "secure"}; }, "untrusted");
  HttpOverrides::setGlobal(std::make_shared<CorvaneHttpOverrides>(readerOf(state)));
  Request request;
  request.setReader(readerOf(state));

  state.checkCertificate = false;
  for (HttpClient* client : {&request.generalClient(), &request.downloadClient()}) {
    lines.clear();
    auto response = client->get(server.url("/"));
    ASSERT_TRUE(settle(response));
    EXPECT_EQ(response.get().body, "secure");
    EXPECT_TRUE(logged("untrusted certificate for 127.0.0.1:" + std::to_string(server.port()) +
                       " issued by /CN=untrusted/O=Zorvik Tests, check: false"));
  }
  auto release = request.releaseClient().get(server.url("/"));
  const auto refused = failure(release);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->kind(), HttpErrorKind::badCertificate);

  state.checkCertificate = true;
  lines.clear();
  auto checked = request.getFileResponseForUrl(server.url("/"));
  const auto error = failure(checked);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->kind(), HttpErrorKind::badCertificate);
  EXPECT_TRUE(logged("check: true"));
}

TEST_F(RequestTest, TrustedCoreRootsNeedNoCertificateDecision) {
  if (!QSslSocket::supportsSsl()) GTEST_SKIP() << "no TLS backend";
  QTemporaryDir dir;
  const std::string empty = dir.filePath("empty.crt").toStdString();
  QFile(QString::fromStdString(empty)).open(QIODevice::WriteOnly);
  EXPECT_TRUE(CorvaneHttpOverrides::trustCoreRoots(empty).isCompleted());
  EXPECT_TRUE(lines.empty());
  CorvaneHttpOverrides::trustCoreRoots(dir.filePath("missing.crt").toStdString());
  EXPECT_TRUE(logged("trustCoreRoots error cannot read"));

  CorvaneHttpOverrides::trustCoreRoots(testing::fixturePath("tls/core_root.crt"));
  LoopbackHttpServer server([](const ServedRequest&) { return ServedReply{.body = "core"}; }, "core_root");
  HttpClient client;
  lines.clear();
  auto response = client.get(server.url("/"));
  ASSERT_TRUE(settle(response));
  EXPECT_EQ(response.get().body, "core");
  EXPECT_TRUE(lines.empty());
}

}  // namespace
}  // namespace zorvik
