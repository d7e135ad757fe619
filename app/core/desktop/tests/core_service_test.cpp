// The whole desktop stack against the real core: start, calls, a real
// request through the mixed port, a lost session, and a clean close.
#include "app/core/desktop/core_service.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>

#include <atomic>
#include <thread>

#include "app/core/desktop/process_probe.h"
#include "app/core/spill.h"
#include "app/core/desktop/tests/core_harness.h"
#include "platform/runtime/qt_loop.h"

namespace zorvik {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// A loopback origin that answers "hello" to each request on a connection.
class Origin {
 public:
  // The port is left at zero, so bind picks a free port and getsockname reads it back into port_.
  Origin() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd_, 4);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] {
      int c = -1;
      std::string buf;
      while (!stop_) {
        // Only one connection is served at a time. The 20 ms poll keeps the loop checking stop_
        // whether it is waiting to accept or to read.
        pollfd p{c < 0 ? fd_ : c, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0) continue;
        if (c < 0) {
          c = ::accept(fd_, nullptr, nullptr);
          continue;
        }
        char b[4096];
        ssize_t n = ::recv(c, b, sizeof b, 0);
        if (n <= 0) {
          ::close(c);
          c = -1;
          continue;
        }
        buf.append(b, static_cast<std::size_t>(n));
        // Every complete header block ending in a blank line gets one reply, and a partial block
        // stays in buf until the rest arrives.
        while (buf.find("\r\n\r\n") != std::string::npos) {
          buf.erase(0, buf.find("\r\n\r\n") + 4);
          // Content-Length 5 matches the five-byte body. The sizeof minus one below leaves out the
          // array's terminating NUL.
          const char reply[] = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello";
          ::send(c, reply, sizeof reply - 1, MSG_NOSIGNAL);
        }
      }
      if (c >= 0) ::close(c);
    });
  }
  ~Origin() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

class CrashListener : public CoreEventListener {
 public:
  void onCrash(const std::string& message) override { crashes.push_back(message); }
  void onRequest(const Json& info) override { requests.push_back(info); }
  std::vector<std::string> crashes;
  std::vector<Json> requests;
};

class CoreServiceTest : public ::testing::Test {
 protected:
  // The comma operator creates the Qt application before the other members. This works because
  // app_ is declared first and so is initialised first.
  CoreServiceTest() : app_((testing::qtApp(), 0)) {
    fs::create_directories(assets);
    // Each placeholder asset holds its own name as content, enough for init to copy it into the
    // data directory.
    for (const char* name : {"GEOIP.metadb", "GEOIP.dat", "GEOSITE.dat", "ASN.mmdb"}) {
      std::ofstream(assets + "/" + name) << name;
    }
    CoreServiceConfig config;
    config.pipeName = "\\\\.\\pipe\\CorvaneCore_" + randomPipeIdText();
    config.corePath = CORVANE_CORE_BIN;
    config.homeDir = home.path + "/data";
    config.geoAssetsDir = assets;
    // An empty port makes the service run the core without a helper.
    config.helper.port = [] { return std::optional<int>(); };  // no helper installed
    config.helper.coreDigest = [] { return std::optional<std::string>(); };
    config.bus = &bus;
    service = std::make_unique<CoreService>(config);
    bus.addListener(&listener);
  }
  ~CoreServiceTest() override {
    // The service is closed through the loop, giving it up to 15 s to settle, before the members
    // it uses are destroyed.
    auto closed = service->close();
    closed.ignore();
    loop.runUntil([&] { return closed.isCompleted(); }, 15s);
  }
  static std::string randomPipeIdText() { return corvane::testing::randomPipeName().substr(21); }

  template <class T>
  T await(rt::Future<T> f, std::chrono::milliseconds limit = 15s) {
    // Marked ignored so a failure surfaces through get() below rather than as an unobserved error.
    // A timeout is recorded by EXPECT_TRUE, and get() then runs on an unfinished future.
    f.ignore();
    EXPECT_TRUE(loop.runUntil([&] { return f.isCompleted(); }, limit));
    if constexpr (std::is_void_v<T>) f.get();
    else return f.get();
  }

  int app_;
  rt::QtTestLoop loop;
  testing::TempHome home;
  std::string assets = home.path + "/assets";
  CoreEventManager bus;
  CrashListener listener;
  std::unique_ptr<CoreService> service;
};

int connectTo(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  // A refused connection closes its socket and returns -1, which the test uses to check that the
  // listener stopped.
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

std::string readSome(int fd, const std::string& until) {
  std::string out;
  // Gives up after 100 polls of 50 ms, about 5 s, or earlier when the marker shows up or the peer
  // closes.
  for (int i = 0; i < 100 && out.find(until) == std::string::npos; ++i) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    char b[4096];
    ssize_t n = ::recv(fd, b, sizeof b, 0);
    if (n <= 0) break;
    out.append(b, static_cast<std::size_t>(n));
  }
  return out;
}

TEST_F(CoreServiceTest, RunsTheCoreEndToEnd) {
  EXPECT_EQ(await(service->start()).outcome, CoreLifecycleOutcome::applied);
  CoreController controller(*service, service->config().homeDir, assets);
  await(controller.init(1));
  // init copies the placeholder assets into the home directory.
  EXPECT_TRUE(fs::exists(service->config().homeDir + "/GEOSITE.dat"));
  EXPECT_TRUE(await(service->isInit()));

  const int port = corvane::testing::freeLoopbackPort();
  const std::string profile = testing::writeProfile(service->config().homeDir, port);
  await(controller.setupConfig({{"base", {{"path", profile}, {"overlay", ""}}},
                                {"selected-map", Json::object()},
                                {"options", Json::object()}}));
  const std::string broken = service->config().homeDir + "/broken.yaml";
  std::ofstream(broken) << "proxies: [{name: x}]\n";
  // A proxy with only a name must be rejected with config_rejected. The test fails if the call
  // succeeds or throws another kind of error.
  auto rejected = controller.setupConfig(
      {{"base", {{"path", broken}, {"overlay", ""}}}, {"selected-map", Json::object()}, {"options", Json::object()}});
  rejected.ignore();
  ASSERT_TRUE(loop.runUntil([&] { return rejected.isCompleted(); }, 10s));
  try {
    rejected.get();
    ADD_FAILURE();
  } catch (const CoreMethodException& e) {
    EXPECT_EQ(e.code(), "config_rejected");
  }

  Json proxies = await(service->getProxies());
  // DIRECT is selected at first because it comes first in the profile's group.
  EXPECT_EQ(proxies["proxies"]["Proxy"]["now"], "DIRECT");
  EXPECT_EQ(await(service->changeProxy({{"group-name", "Proxy"}, {"proxy-name", "hop"}}))["changed"], true);
  EXPECT_EQ(await(service->changeProxy({{"group-name", "Proxy"}, {"proxy-name", "DIRECT"}}))["changed"], true);
  // Only the presence of a numeric value is checked, not a particular delay.
  Json delay = await(service->testDelay({{"proxy-name", "hop"}, {"test-url", "https://example.com"}, {"timeout", 5000}}));
  EXPECT_TRUE(delay["value"].is_number());

  await(service->startListener());
  Origin origin;
  const std::string target = "127.0.0.1:" + std::to_string(origin.port());
  int tunnel = connectTo(port);
  ASSERT_GE(tunnel, 0);
  // The CONNECT tunnel goes through the core's mixed port to the local origin. A 200 status
  // followed by "hello" shows the request passed through the core.
  const std::string connect = "CONNECT " + target + " HTTP/1.1\r\nHost: " + target + "\r\n\r\n";
  ::send(tunnel, connect.data(), connect.size(), MSG_NOSIGNAL);
  EXPECT_NE(readSome(tunnel, "\r\n\r\n").find("200"), std::string::npos);
  const std::string get = "GET / HTTP/1.1\r\nHost: x\r\n\r\n";
  ::send(tunnel, get.data(), get.size(), MSG_NOSIGNAL);
  EXPECT_NE(readSome(tunnel, "hello").find("hello"), std::string::npos);

  // The connection list is reduced to destination ports, which the core reports as text, so they
  // are compared with the origin port as a string.
  Json hosts = await(service->getConnectionsWith([](const Json& list) {
    Json ports = Json::array();
    for (const auto& c : list) ports.push_back(c["metadata"]["destinationPort"]);
    return ports;
  }));
  EXPECT_EQ(hosts, (Json{std::to_string(origin.port())}));
  Json total = await(service->getTotalTraffic(false));
  EXPECT_GT(total["down"].get<long long>(), 0);
  // At least one request event must reach the bus listener before the tunnel is closed.
  ASSERT_TRUE(loop.runUntil([&] { return !listener.requests.empty(); }, 10s));
  ::close(tunnel);

  await(service->stopListener());
  // Once the listener has stopped, the mixed port refuses new connections.
  EXPECT_LT(connectTo(port), 0);
  EXPECT_EQ(await(service->close()).outcome, CoreLifecycleOutcome::applied);
  EXPECT_TRUE(listener.crashes.empty());
  auto after = service->isInit();
  after.ignore();
  ASSERT_TRUE(loop.runUntil([&] { return after.isCompleted(); }, 5s));
  // After close, calls on the service must fail with CoreMethodException rather than hang.
  EXPECT_THROW(after.get(), CoreMethodException);
}

TEST_F(CoreServiceTest, ALostSessionBecomesOneCrashEvent) {
  await(service->start());
  // The core's pid comes from the connected transport, and the core is killed outside the
  // service's own shutdown.
  const long long pid = *service->lifecycle().transport().connection()->pid;
  ::kill(static_cast<pid_t>(pid), SIGKILL);
  // The test waits both for the crash event and for the process to be gone. flush then runs any
  // queued work, so a second crash event would be counted.
  ASSERT_TRUE(loop.runUntil([&] { return !listener.crashes.empty() && !isProcessAlive(pid); }, 10s));
  loop.flush();
  ASSERT_EQ(listener.crashes.size(), 1u);
  // rfind from position 0 tests that the message starts with this text.
  EXPECT_EQ(listener.crashes[0].rfind("The app lost its connection to the core", 0), 0u);
}

TEST_F(CoreServiceTest, ControllerFilesAndShortCuts) {
  await(service->start());
  CoreController controller(*service, service->config().homeDir, assets);
  fs::create_directories(service->config().homeDir);
  // A GEOIP.dat already in the data directory must survive init unchanged.
  std::ofstream(service->config().homeDir + "/GEOIP.dat") << "mine";
  await(controller.init(1));
  std::ifstream kept(service->config().homeDir + "/GEOIP.dat");
  std::string text((std::istreambuf_iterator<char>(kept)), {});
  EXPECT_EQ(text, "mine");

  // A file of share links becomes a minimal configuration; the original stays.
  const std::string links = service->config().homeDir + "/links.yaml";
  std::ofstream(links) << "trojan://pw@example.com:443#A\n";
  // nullopt means the converted profile is valid; the link file is also backed up under the
  // .original suffix.
  EXPECT_EQ(await(controller.validateProfile(links, "")), std::nullopt);
  EXPECT_TRUE(fs::exists(links + ".original"));

  const std::string aged = service->config().homeDir + "/aged.yaml";
  // An age header with no key given must raise AgeSecretKeyRequiredException.
  std::ofstream(aged) << "age-encryption.org/v1\n-> X25519 abc\n";
  auto needsKey = controller.validateProfile(aged, "");
  needsKey.ignore();
  ASSERT_TRUE(loop.runUntil([&] { return needsKey.isCompleted(); }, 5s));
  EXPECT_THROW(needsKey.get(), AgeSecretKeyRequiredException);

  // The directory is counted before validating inline data and compared after, to show that
  // validation leaves no file behind.
  const auto before = std::distance(fs::directory_iterator(service->config().homeDir), fs::directory_iterator());
  EXPECT_TRUE(await(controller.validateConfigWithData("rules: [nonsense]\n")).has_value());
  EXPECT_EQ(std::distance(fs::directory_iterator(service->config().homeDir), fs::directory_iterator()), before);

  EXPECT_TRUE(await(controller.decodeShareLinks({})).empty());
  const std::string profile = testing::writeProfile(service->config().homeDir, 0);
  // The overlay's mode must appear in the built profile.
  std::string built = await(controller.buildProfile({{"path", profile}, {"overlay", "mode: direct\n"}}));
  EXPECT_NE(built.find("\"mode\": \"direct\""), std::string::npos);
  // No spill file may remain after these calls.
  EXPECT_TRUE(fs::is_empty(spillFolderOf(service->config().homeDir)));
}

}  // namespace
}  // namespace zorvik
