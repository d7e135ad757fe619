/*
 * Exercises the IPC server that binds a Unix socket for a Windows-style pipe name and reports
 * connections and frames as events on a Sink port. Events queue until attach, each connect, frame
 * and disconnect arrives in order, frames written by the server decode with FrameDecoder, an
 * oversized frame ends the connection with an error, and close ends the stream and removes the
 * socket. A second bind to a taken name fails.
 */
#include "platform/native_api/ipc_server.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "platform/native_api/native_api.h"
#include "platform/native_api/tests/port_collector.h"
#include "platform/pipe/frame.h"

namespace nativeapi {
namespace {

using testing::PortCollector;

// One decoded server event: an i32 kind, an optional peer pid, the payload bytes, and an optional
// error text, in the order they are read.
struct Event {
  std::int32_t kind;
  std::optional<std::uint32_t> pid;
  std::string payload;
  std::optional<std::string> error;
};

// Expects status byte 0 and reads the fields in wire order after it; an empty message means the
// wait timed out and yields kind -1.
Event decode(const std::string& m) {
  EXPECT_FALSE(m.empty()) << "no event arrived";
  if (m.empty()) return {-1, {}, {}, {}};
  EXPECT_EQ(m[0], 0);
  Reader r(reinterpret_cast<const std::uint8_t*>(m.data()) + 1, m.size() - 1);
  Event e;
  e.kind = r.i32();
  if (r.present()) e.pid = r.u32();
  e.payload = std::string(r.bytes());
  if (r.present()) e.error = r.text();
  return e;
}

int connectTo(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::strncpy(a.sun_path, path.c_str(), sizeof(a.sun_path) - 1);
  EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)), 0);
  return fd;
}

void writeAll(int fd, const std::string& s) { ASSERT_EQ(::write(fd, s.data(), s.size()), static_cast<ssize_t>(s.size())); }

class IpcServerTest : public ::testing::Test {
 protected:
  // Each run gets its own owner-only directory named after the process id, used as XDG_RUNTIME_DIR
  // so the socket lands there.
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("ipc-test-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    std::filesystem::permissions(dir_, std::filesystem::perms::owner_all);
    ::setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
    nativeapi_init_messaging(&PortCollector::post, &collector_);
  }
  void TearDown() override {
    nativeapi_init_messaging(nullptr, nullptr);
    std::filesystem::remove_all(dir_);
  }
  std::filesystem::path dir_;
  PortCollector collector_;
};

TEST_F(IpcServerTest, ClientsComeAndGoInOrder) {
  auto server = IpcServerHandle::bind(R"(\\.\pipe\CorvaneCore_0123456789abcdef0123456789abcdef)");
  // Sending before any client has connected throws OpFailure.
  EXPECT_THROW(server->send("early"), OpFailure);
  const int fd = connectTo(server->socketPath());
  // Events before the stream is attached are kept.
  server->attach(std::make_shared<Sink>(7));
  // The connect event queued before attach is delivered afterwards, carrying the peer's pid, here
  // this same process.
  EXPECT_EQ(decode(collector_.next(7)).pid, std::optional<std::uint32_t>(::getpid()));
  // Two frames in one write still arrive as two events, in order.
  writeAll(fd, pipes::encodeFrame("one") + pipes::encodeFrame("two"));
  EXPECT_EQ(decode(collector_.next(7)).payload, "one");
  EXPECT_EQ(decode(collector_.next(7)).payload, "two");

  server->send("to client");
  pipes::FrameDecoder in;
  char buf[64];
  // A single read is expected to hold the whole short frame.
  const auto n = ::read(fd, buf, sizeof(buf));
  in.feed(std::string_view(buf, static_cast<std::size_t>(n)));
  EXPECT_EQ(in.next(), std::optional<std::string>("to client"));

  ::close(fd);
  auto gone = decode(collector_.next(7));
  // Disconnecting gives kind 2 with no error for a clean close.
  EXPECT_EQ(gone.kind, 2);
  EXPECT_EQ(gone.error, std::nullopt);

  const int second = connectTo(server->socketPath());
  // A new client after the first left is reported as kind 0.
  EXPECT_EQ(decode(collector_.next(7)).kind, 0);
  // A frame above the limit ends the connection with a reason.
  writeAll(second, std::string("\xff\xff\xff\xff", 4));
  auto broken = decode(collector_.next(7));
  EXPECT_EQ(broken.kind, 2);
  EXPECT_TRUE(broken.error.has_value());
  ::close(second);

  server->close();
  // Closing ends the stream with byte 2 and deletes the socket file.
  EXPECT_EQ(collector_.next(7), std::string(1, '\x02'));
  EXPECT_FALSE(std::filesystem::exists(server->socketPath()));
  server->close();  // harmless
}

TEST_F(IpcServerTest, TakenNameFails) {
  const std::string name = R"(\\.\pipe\CorvaneCore_ffffffffffffffffffffffffffffffff)";
  auto first = IpcServerHandle::bind(name);
  // The socket is readable and writable by its owner only.
  EXPECT_EQ(std::filesystem::status(first->socketPath()).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  // A second bind to a name already bound throws.
  EXPECT_THROW(IpcServerHandle::bind(name), OpFailure);
  first->close();
}

}  // namespace
}  // namespace nativeapi
