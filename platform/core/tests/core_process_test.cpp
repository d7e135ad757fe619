// The real CorvaneCore over a real pipe, with real loopback listeners.
#include "platform/core/tests/pipe_peer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

namespace corvane::testing {
namespace {

namespace fs = std::filesystem;

// A loopback HTTP origin answering "hello" to every request, keep-alive.
class Origin {
 public:
  // Binds port 0 on loopback, reads back the port the kernel picked with getsockname, then serves
  // on a background thread, so port() is valid once the constructor returns.
  Origin() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd_, 8);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { run(); });
  }
  // stop_ is atomic because run reads it on the serving thread; run sees it within one 20 ms poll
  // timeout, so join returns before the listening socket is closed.
  ~Origin() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }
  int port() const { return port_; }

 private:
  // Slot 0 of the poll set is the listener and slot i is clients[i-1], with buffers kept
  // index-aligned to clients.
  void run() {
    std::vector<int> clients;
    std::vector<std::string> buffers;
    while (!stop_) {
      std::vector<pollfd> fds{{fd_, POLLIN, 0}};
      for (int c : clients) fds.push_back({c, POLLIN, 0});
      // The 20 ms timeout bounds how long a stop request waits; a timeout or poll error just
      // rechecks stop_.
      if (::poll(fds.data(), fds.size(), 20) <= 0) continue;
      if (fds[0].revents & POLLIN) {
        clients.push_back(::accept(fd_, nullptr, nullptr));
        buffers.emplace_back();
      }
      for (std::size_t i = 1; i < fds.size(); ++i) {
        // POLLHUP is included so a hung-up client is read, returns 0 and is closed.
        if (!(fds[i].revents & (POLLIN | POLLHUP))) continue;
        char buf[4096];
        ssize_t n = ::recv(clients[i - 1], buf, sizeof buf, 0);
        // Marked -1 instead of erased so the mapping between poll slots and clients stays valid
        // for the rest of this pass.
        if (n <= 0) {
          ::close(clients[i - 1]);
          clients[i - 1] = -1;
          continue;
        }
        auto& b = buffers[i - 1];
        b.append(buf, static_cast<std::size_t>(n));
        // One reply per header block ending in a blank line, so keep-alive and pipelined requests
        // each get their own answer; only the headers are consumed.
        for (auto end = b.find("\r\n\r\n"); end != std::string::npos; end = b.find("\r\n\r\n")) {
          b.erase(0, end + 4);
          // sizeof reply - 1 drops the terminating NUL, and Content-Length 5 matches the body so
          // the client can keep the connection open.
          const char reply[] = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello";
          ::send(clients[i - 1], reply, sizeof reply - 1, MSG_NOSIGNAL);
        }
      }
      // Walking backwards lets erase remove closed entries without skipping the next one.
      for (std::size_t i = clients.size(); i-- > 0;) {
        if (clients[i] < 0) {
          clients.erase(clients.begin() + static_cast<long>(i));
          buffers.erase(buffers.begin() + static_cast<long>(i));
        }
      }
    }
    for (int c : clients) ::close(c);
  }

  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Gives a connected socket, or -1 when nothing accepts on the port, which the check after
// listener.stop relies on.
int connectLoopback(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// MSG_NOSIGNAL makes a write to a closed peer return an error instead of raising SIGPIPE.
void sendAll(int fd, const std::string& s) { ::send(fd, s.data(), s.size(), MSG_NOSIGNAL); }

// Reads until the text appears, the peer closes, or the limit passes.
std::string readUntil(int fd, const std::string& needle, int limitMs = 5000) {
  std::string out;
  // The remaining time is recomputed each pass, so the total wait stays within limitMs however
  // many partial reads arrive; a needle that never appears just collects what comes within the
  // limit.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  while (out.find(needle) == std::string::npos) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now())
                    .count();
    if (left <= 0) break;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left)) <= 0) break;
    char buf[4096];
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

// A profile with one ss proxy named hop, a select group whose first member is DIRECT, a REJECT
// rule for blocked.test, a MATCH to that group and one HTTP provider.
std::string writeConfig(const std::string& home, int mixedPort) {
  const std::string path = home + "/profile.yaml";
  std::ofstream(path) << "mixed-port: " << mixedPort << R"(
proxies:
  - {name: hop, type: ss, server: 192.0.2.1, port: 8388, cipher: aes-128-gcm, password: pw}
proxy-groups:
  - {name: Proxy, type: select, proxies: [DIRECT, hop, REJECT]}
rules:
  - DOMAIN-SUFFIX,blocked.test,REJECT
  - MATCH,Proxy
proxy-providers:
  remote: {type: http, url: "http://127.0.0.1:1/sub", path: ./remote.yaml}
)";
  return path;
}

class CoreProcessTest : public ::testing::Test {
 protected:
  // Launches the core with optional scripted faults and fails the test unless the core connects
  // back over the pipe.
  void start(const Json& faults = nullptr) {
    peer.launch(faults);
    ASSERT_TRUE(peer.accept());
  }
  void init() {
    // A null result means init succeeded.
    Json r = peer.call("core.init", {{"home-dir", peer.home}, {"version", 1}});
    ASSERT_TRUE(r["result"].is_null()) << r.dump();
  }
  void setup(const std::string& path) {
    // The empty selected-map leaves the group on its first member, as the later check that now is
    // DIRECT shows.
    Json r = peer.call("config.setup", {{"base", {{"path", path}, {"overlay", ""}}},
                                        {"selected-map", Json::object()},
                                        {"options", {{"test-url", "http://127.0.0.1:1/"}}}});
    ASSERT_FALSE(r.contains("error")) << r.dump();
  }
  PipePeer peer;
};

TEST_F(CoreProcessTest, InitSetupSelectAndDelay) {
  start();
  // The pipe's peer process is the launched core itself.
  EXPECT_EQ(peer.peerPid(), peer.corePid());
  EXPECT_EQ(peer.call("core.initialized", nullptr)["result"], false);
  init();
  // init creates the spill folder named in the wire vocabulary under the home directory.
  EXPECT_TRUE(fs::is_directory(peer.home + "/responses"));
  EXPECT_EQ(peer.call("core.initialized", nullptr)["result"], true);
  setup(writeConfig(peer.home, freeLoopbackPort()));
  // The loaded event marks the new configuration as active, and the calls below rely on it.
  ASSERT_TRUE(peer.awaitEvent("loaded"));

  Json list = peer.call("proxy.list", nullptr)["result"];
  EXPECT_EQ(list["proxies"]["Proxy"]["type"], "Selector");
  EXPECT_EQ(list["proxies"]["Proxy"]["now"], "DIRECT");
  EXPECT_EQ(list["proxies"]["hop"]["type"], "Shadowsocks");
  // The built-in GLOBAL group is listed last in all.
  EXPECT_EQ(list["all"].back(), "GLOBAL");

  Json sel = peer.call("proxy.select", {{"group-name", "Proxy"}, {"proxy-name", "hop"}})["result"];
  EXPECT_EQ(sel, (Json{{"message", ""}, {"changed", true}}));
  // Selecting a non-member answers with changed false and a message rather than an error, and the
  // next check confirms the selection stays on hop.
  sel = peer.call("proxy.select", {{"group-name", "Proxy"}, {"proxy-name", "nobody"}})["result"];
  EXPECT_EQ(sel["changed"], false);
  EXPECT_EQ(sel["message"], "proxy nobody is not in group Proxy");
  EXPECT_EQ(peer.call("proxy.list", nullptr)["result"]["proxies"]["Proxy"]["now"], "hop");

  Origin origin;
  struct Case {
    const char* name;
    std::string url;
    bool measured;
  };
  // A DIRECT delay is a number only when the target accepts; a refused connection gives a
  // non-numeric value.
  const Case cases[] = {
      {"listening loopback", "http://127.0.0.1:" + std::to_string(origin.port()) + "/", true},
      {"refused loopback", "http://127.0.0.1:" + std::to_string(freeLoopbackPort()) + "/", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json d = peer.call("proxy.testDelay",
                       {{"proxy-name", "DIRECT"}, {"test-url", c.url}, {"timeout", 2000}})["result"];
    EXPECT_EQ(d["name"], "DIRECT");
    EXPECT_EQ(d["url"], c.url);
    EXPECT_EQ(d["value"].is_number(), c.measured) << d.dump();
  }
  // hop still yields a numeric value, and a repeat call must return exactly the same result, delay
  // included.
  Json args = {{"proxy-name", "hop"}, {"test-url", "https://example.com/x"}, {"timeout", 5000}};
  Json first = peer.call("proxy.testDelay", args)["result"];
  EXPECT_TRUE(first["value"].is_number());
  EXPECT_EQ(peer.call("proxy.testDelay", args)["result"], first);
  // REJECT never yields a delay, so the value is null.
  Json rejected = peer.call("proxy.testDelay",
                            {{"proxy-name", "REJECT"}, {"test-url", "http://127.0.0.1:1/"}, {"timeout", 100}});
  EXPECT_TRUE(rejected["result"]["value"].is_null());
}

// A failing setup must leave the previous profile active, and config.validate reports the same
// message as text, or null for a valid file.
TEST_F(CoreProcessTest, BrokenConfigurationIsRejectedAndTheOldOneKept) {
  start();
  init();
  setup(writeConfig(peer.home, freeLoopbackPort()));
  const std::string broken = peer.home + "/broken.yaml";
  std::ofstream(broken) << "proxy-groups:\n  - {name: G, type: select, proxies: [ghost]}\n";
  Json r = peer.call("config.setup", {{"base", {{"path", broken}, {"overlay", ""}}},
                                      {"selected-map", Json::object()},
                                      {"options", Json::object()}});
  ASSERT_TRUE(r.contains("error"));
  EXPECT_EQ(r["error"]["code"], "config_rejected");
  EXPECT_EQ(r["error"]["message"], "proxy group G: unknown member ghost");
  // The Proxy group from the first profile is still listed after the refused setup.
  EXPECT_TRUE(peer.call("proxy.list", nullptr)["result"]["proxies"].contains("Proxy"));
  EXPECT_EQ(peer.call("config.validate", {{"path", broken}})["result"],
            "proxy group G: unknown member ghost");
  EXPECT_TRUE(peer.call("config.validate", {{"path", peer.home + "/profile.yaml"}})["result"].is_null());
}

TEST_F(CoreProcessTest, MixedPortForwardsDirectRefusesRejectAndCounts) {
  start();
  init();
  const int port = freeLoopbackPort();
  setup(writeConfig(peer.home, port));
  // Logging starts first so the log event awaited later can arrive.
  ASSERT_FALSE(peer.call("log.start", nullptr).contains("error"));
  ASSERT_FALSE(peer.call("listener.start", nullptr).contains("error"));
  Origin origin;
  const std::string target = "127.0.0.1:" + std::to_string(origin.port());

  // Plain proxy request.
  int fd = connectLoopback(port);
  ASSERT_GE(fd, 0);
  // Absolute-URI request: the listener forwards it and the origin's hello comes back.
  sendAll(fd, "GET http://" + target + "/hi HTTP/1.1\r\nHost: " + target + "\r\n\r\n");
  EXPECT_NE(readUntil(fd, "hello").find("hello"), std::string::npos);
  ::close(fd);

  // A tunnel stays open, so it is listed while it lives.
  int tunnel = connectLoopback(port);
  // CONNECT gets a 200 reply, after which the socket carries raw bytes to the origin.
  sendAll(tunnel, "CONNECT " + target + " HTTP/1.1\r\nHost: " + target + "\r\n\r\n");
  EXPECT_NE(readUntil(tunnel, "\r\n\r\n").find("200"), std::string::npos);
  sendAll(tunnel, "GET /again HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_NE(readUntil(tunnel, "hello").find("hello"), std::string::npos);
  // Exactly one entry: the plain request's connection must already be gone while the tunnel is
  // still open.
  Json conns = peer.call("connection.list", nullptr)["result"]["connections"];
  ASSERT_EQ(conns.size(), 1u) << conns.dump();
  EXPECT_EQ(conns[0]["metadata"]["destinationPort"], std::to_string(origin.port()));
  // Chains run exit first: the DIRECT member selected by default, then the group the MATCH rule
  // named.
  EXPECT_EQ(conns[0]["chains"], (Json{"DIRECT", "Proxy"}));
  EXPECT_EQ(conns[0]["rule"], "Match");
  EXPECT_GT(conns[0]["download"].get<long long>(), 0);
  EXPECT_EQ(peer.call("connection.count", nullptr)["result"], 1);
  Json total = peer.call("traffic.total", {{"only-proxy", false}})["result"];
  EXPECT_GT(total["up"].get<long long>(), 0);
  EXPECT_GT(total["down"].get<long long>(), 0);
  // DIRECT traffic is not counted in the proxy-only totals, so proxy download stays 0.
  EXPECT_EQ(peer.call("traffic.total", {{"only-proxy", true}})["result"]["down"], 0);
  ASSERT_TRUE(peer.awaitEvent("request"));
  ASSERT_TRUE(peer.awaitEvent("log"));
  // Closing by id must remove the session at once, since the count read right after is 0.
  peer.call("connection.close", {{"id", conns[0]["id"]}});
  EXPECT_EQ(peer.call("connection.count", nullptr)["result"], 0);
  ::close(tunnel);

  // REJECT by rule, for HTTP and SOCKS5.
  fd = connectLoopback(port);
  // A host under blocked.test matches the DOMAIN-SUFFIX REJECT rule, and the HTTP side answers
  // 403.
  sendAll(fd, "GET http://ads.blocked.test/ HTTP/1.1\r\nHost: ads.blocked.test\r\n\r\n");
  EXPECT_NE(readUntil(fd, "\r\n\r\n").find("403"), std::string::npos);
  ::close(fd);
  fd = connectLoopback(port);
  // SOCKS5 greeting: version 5 offering one method, no authentication, which the expected reply
  // accepts.
  sendAll(fd, std::string("\x05\x01\x00", 3));
  EXPECT_EQ(readUntil(fd, std::string("\x05\x00", 2)).substr(0, 2), std::string("\x05\x00", 2));
  std::string host = "x.blocked.test";
  // CONNECT with a domain-name address: a length byte, the name, then port 80 high byte first.
  sendAll(fd, std::string("\x05\x01\x00\x03", 4) + char(host.size()) + host + std::string("\x00\x50", 2));
  // The needle never appears, so this collects whatever the listener sends within two seconds.
  std::string reply = readUntil(fd, "never", 2000);
  ASSERT_GE(reply.size(), 2u);
  // Reply code 2 is the SOCKS5 answer for a connection not allowed by the ruleset.
  EXPECT_EQ(reply[1], '\x02');
  ::close(fd);

  // SOCKS5 forwarding to the origin.
  fd = connectLoopback(port);
  sendAll(fd, std::string("\x05\x01\x00", 3));
  readUntil(fd, std::string("\x05\x00", 2));
  // IPv4 address type with the loopback address, then the origin port high byte first.
  std::string req("\x05\x01\x00\x01\x7f\x00\x00\x01", 8);
  req.push_back(static_cast<char>(origin.port() >> 8));
  req.push_back(static_cast<char>(origin.port() & 0xff));
  sendAll(fd, req);
  // Reads until six zero bytes appear or two seconds pass; a full reply with an IPv4 address is 10
  // bytes, and a second byte of 0 means success.
  std::string ok = readUntil(fd, std::string(6, '\0'), 2000);
  ASSERT_GE(ok.size(), 10u);
  EXPECT_EQ(ok[1], '\x00');
  sendAll(fd, "GET / HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_NE(readUntil(fd, "hello").find("hello"), std::string::npos);
  ::close(fd);

  ASSERT_FALSE(peer.call("listener.stop", nullptr).contains("error"));
  // After listener.stop nothing accepts on the port, so connecting fails.
  EXPECT_LT(connectLoopback(port), 0);
  // Closing the pipe must end the core with exit status 0.
  peer.closePipe();
  EXPECT_EQ(peer.waitExit(), 0);
}

TEST_F(CoreProcessTest, ProfilesShareLinksAndProviders) {
  start();
  init();
  const std::string path = writeConfig(peer.home, freeLoopbackPort());
  Json base = peer.call("profile.base", {{"path", path}})["result"];
  EXPECT_EQ(base["proxies"], 1);
  EXPECT_EQ(base["match-rules"], (Json{"MATCH,Proxy"}));
  EXPECT_TRUE(base["config"].contains("rule"));
  EXPECT_EQ(base["digest"].get<std::string>().size(), 32u);

  // A built profile is written as a file under the spill folder and its path returned.
  Json built = peer.call("profile.build", {{"path", path}, {"overlay", "mode: global\n"}})["result"];
  ASSERT_TRUE(built.is_string());
  EXPECT_EQ(fs::path(built.get<std::string>()).parent_path(), fs::path(peer.home) / "responses");

  // Each input line gets its own list, and junk gives an empty list rather than an error.
  Json links = peer.call("shareLink.decode",
                         {{"lines", {"trojan://pw@example.com:443#A", "junk"}}})["result"];
  ASSERT_EQ(links.size(), 2u);
  EXPECT_EQ(links[0][0]["name"], "A");
  EXPECT_TRUE(links[1].empty());

  const std::string linksFile = peer.home + "/links.txt";
  // A file of links converts to one proxy per line but is not a valid configuration, so validate
  // returns a message.
  std::ofstream(linksFile) << "trojan://pw@example.com:443#A\nss://YWVzLTEyOC1nY206cHc@1.2.3.4:8388#B\n";
  EXPECT_EQ(peer.call("proxy.convert", {{"path", linksFile}})["result"].size(), 2u);
  EXPECT_FALSE(peer.call("config.validate", {{"path", linksFile}})["result"].is_null());

  // Only the invalid pattern is reported, by its zero-based index in the input.
  Json filters = peer.call("filter.validate", {{"filters", {"ok.*", "(bad"}}})["result"];
  ASSERT_EQ(filters.size(), 1u);
  EXPECT_EQ(filters[0]["index"], 1);

  // After setup the profile's single provider is listed, its vehicle type written in capitals.
  setup(path);
  Json providers = peer.call("provider.list", nullptr)["result"];
  ASSERT_EQ(providers.size(), 1u);
  EXPECT_EQ(providers[0]["name"], "remote");
  EXPECT_EQ(providers[0]["vehicle-type"], "HTTP");
  // An unknown provider name answers a null result rather than an error.
  EXPECT_TRUE(peer.call("provider.get", {{"name", "nobody"}})["result"].is_null());
}

TEST_F(CoreProcessTest, ScriptedFaults) {
  // Each method entry scripts one behaviour; the 60000-byte large answer is below the 200000
  // spillThreshold and arrives inline as one frame.
  start({{"spillThreshold", 200000},
         {"methods",
          {{"proxy.definition", {{"action", "silent"}}},
           {"connection.count", {{"action", "malformedError"}}},
           {"proxy.list", {{"action", "large"}, {"bytes", 60000}, {"times", 1}}},
           {"traffic.total", {{"action", "spillInside"}}},
           {"traffic.current", {{"action", "spillOutside"}}},
           {"core.memory", {{"action", "late"}, {"ms", 50}}},
           {"dns.clearCache", {{"action", "crash"}}}}}});
  init();
  // A silent method stays unanswered while later calls are answered.
  const std::string silent = peer.send("proxy.definition", {{"name", "x"}});
  EXPECT_EQ(peer.call("core.initialized", nullptr)["result"], true);

  // malformedError yields an error object with no code member.
  Json bad = peer.call("connection.count", nullptr);
  EXPECT_FALSE(bad["error"].contains("code"));

  const std::string id = peer.send("proxy.list", nullptr);
  auto frame = peer.readFrame(5s);
  ASSERT_TRUE(frame);
  EXPECT_GE(frame->size(), 60000u);
  EXPECT_EQ(Json::parse(*frame)["id"], id);

  // spillInside answers with a file path in the spill folder whose content is the full response
  // carrying the same id.
  Json inside = peer.call("traffic.total", {{"only-proxy", false}});
  ASSERT_TRUE(inside.contains("file"));
  fs::path spilled = inside["file"].get<std::string>();
  EXPECT_EQ(spilled.parent_path(), fs::path(peer.home) / "responses");
  std::ifstream in(spilled);
  Json content = Json::parse(in);
  EXPECT_EQ(content["id"], inside["id"]);
  EXPECT_EQ(content["result"]["up"], 0);

  // spillOutside puts the file directly in the home directory instead.
  Json outside = peer.call("traffic.current", {{"only-proxy", false}});
  EXPECT_EQ(fs::path(outside["file"].get<std::string>()).parent_path(), fs::path(peer.home));

  // late delays the answer by 50 ms, and call still gets a real memory figure.
  EXPECT_TRUE(peer.call("core.memory", nullptr)["result"]["rss"].get<long long>() > 0);

  // crash makes the core abort, and waitExit reports death by a signal as 128 plus the signal
  // number.
  peer.send("dns.clearCache", nullptr);
  EXPECT_EQ(peer.waitExit(), 128 + SIGABRT);
  // The silent request was never answered, even up to the crash.
  EXPECT_FALSE(peer.awaitResponse(silent, 100ms));
}

// Startup faults: a scripted exit code, a connection opened from a child process, invalid UTF-8
// output, and the default core binary given an unknown method.
TEST(CoreProcessStartup, ScriptedExitCrashAndForeignPeer) {
  {
    PipePeer peer;
    peer.launch({{"startup", {{"exitCode", 7}}}});
    EXPECT_EQ(peer.waitExit(), 7);
  }
  {
    PipePeer peer;
    // The connection comes from a process other than the launched core, yet calls are still
    // answered.
    peer.launch({{"startup", {{"connectFromChild", true}}}});
    ASSERT_TRUE(peer.accept());
    EXPECT_NE(peer.peerPid(), peer.corePid());
    EXPECT_EQ(peer.call("core.initialized", nullptr)["result"], false);
  }
  {
    PipePeer peer;
    // Invalid UTF-8 output from the core must not stop the pipe from working or the clean exit.
    peer.launch({{"startup", {{"invalidUtf8Output", true}}}});
    ASSERT_TRUE(peer.accept());
    EXPECT_EQ(peer.call("core.initialized", nullptr)["result"], false);
    peer.closePipe();
    EXPECT_EQ(peer.waitExit(), 0);
  }
  {
    PipePeer peer;
    peer.launch(nullptr, CORVANE_CORE_BIN);
    ASSERT_TRUE(peer.accept());
    // A raw frame bypasses the call helper; an unknown method must answer with error code
    // unknown_method.
    peer.sendRaw("{\"id\":\"1\",\"method\":\"no.such\",\"arguments\":null}");
    auto r = peer.awaitResponse("1");
    ASSERT_TRUE(r);
    EXPECT_EQ((*r)["error"]["code"], "unknown_method");
  }
}

}  // namespace
}  // namespace corvane::testing
