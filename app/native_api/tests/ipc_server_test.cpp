/*
 * Runs IpcServer against a real Unix-socket client. It binds under a temporary XDG_RUNTIME_DIR,
 * connects to the socket path derived from the pipe name, and checks the event stream: connected
 * with the peer's pid, one payload per frame, then disconnected. It also checks that send reaches
 * the connected client, and that closing the server completes the stream without an error.
 */
#include "app/native_api/ipc.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "app/native_api/tests/test_support.h"
#include "platform/pipe/frame.h"
#include "platform/pipe/pipe_path.h"

namespace zorvik::testing {
namespace {

// Connects a fresh socket to path; a path longer than sun_path is cut short.
int connectTo(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::strncpy(a.sun_path, path.c_str(), sizeof(a.sun_path) - 1);
  EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)), 0);
  return fd;
}

TEST(IpcServerBindingTest, ARealClientThroughTheBridge) {
  ensureBound();
  const auto dir = std::filesystem::temp_directory_path() / ("ipc-bridge-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  // The runtime folder is private to the owner, as per-user socket folders usually are.
  std::filesystem::permissions(dir, std::filesystem::perms::owner_all);
  ::setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
  const std::string name = R"(\\.\pipe\CorvaneCore_00112233445566778899aabbccddeeff)";

  auto server = await(IpcServer::bind(name));
  std::vector<IpcEvent> events;
  bool done = false;
  bool failed = false;
  server.events().listen([&](const IpcEvent& e) { events.push_back(e); }, [&](std::exception_ptr) { failed = true; },
                         [&] { done = true; });
  try {
    // Sending before any client has connected throws instead of queueing.
    server.send("too early");
    FAIL() << "no failure";
  } catch (const NativeError& e) {
    EXPECT_EQ(std::string(e.what()), "no client is connected to the pipe");
  }

  // The client finds the socket through the same name-to-path mapping the server used.
  const auto path = pipes::socketPathForPipe(name);
  int fd = connectTo(path);
  // Two frames in one write still give two separate payload events.
  const auto frames = pipes::encodeFrame("first") + pipes::encodeFrame("second");
  ASSERT_EQ(::write(fd, frames.data(), frames.size()), static_cast<ssize_t>(frames.size()));
  ::close(fd);
  loop().runUntil([&] { return events.size() >= 4; });
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0].kind, IpcEventKind::connected);
  EXPECT_EQ(events[0].pid, std::optional<std::uint32_t>(::getpid()));
  EXPECT_EQ(*events[1].payload, "first");
  EXPECT_EQ(*events[2].payload, "second");
  EXPECT_EQ(events[3].kind, IpcEventKind::disconnected);
  // A client that closes normally gives a disconnected event with no error.
  EXPECT_EQ(events[3].error, std::nullopt);

  // A second client can connect after the first has left.
  fd = connectTo(path);
  loop().runUntil([&] { return events.size() >= 5; });
  ASSERT_EQ(events.size(), 5u);
  EXPECT_EQ(events[4].kind, IpcEventKind::connected);
  server.send("hello core");
  char buf[64];
  // A single read is expected to hold the whole small frame.
  const auto n = ::read(fd, buf, sizeof(buf));
  pipes::FrameDecoder in;
  in.feed(std::string_view(buf, static_cast<std::size_t>(n)));
  EXPECT_EQ(in.next(), std::optional<std::string>("hello core"));

  // Closing the server ends the stream through its done handler, not its error handler.
  await(server.close());
  loop().runUntil([&] { return done; });
  EXPECT_TRUE(done);
  EXPECT_FALSE(failed);
  ::close(fd);
  server.dispose();
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace zorvik::testing
