/*
 * Reports whether any non-loopback interface that is up is a Wi-Fi or tunnel link, by reading its
 * attribute files under a net class directory. It streams that pair of flags to one subscriber
 * whenever the kernel announces a link, address or route change. NetworkWatcher owns a netlink
 * socket, an eventfd and a background thread. subscribe starts all three on first use, and later
 * calls only swap the sink. stop wakes the thread through the eventfd, joins it and closes both
 * descriptors. The thread re-reads the whole state after each burst and never parses the messages.
 */
#include <dirent.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <mutex>
#include <thread>

#include "platform/native_api/internal/dispatch.h"
#include "platform/native_api/network.h"

namespace nativeapi {
namespace {

// Only the first line is returned. A missing file leaves the stream failed and yields an empty
// string, which no caller treats as a match.
std::string readSmall(const std::string& path) {
  std::ifstream in(path);
  std::string s;
  std::getline(in, s);
  return s;
}

bool exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

// Kernel link types that carry tunnels: none (tun, wireguard) and PPP.
bool isTunnel(const std::string& dir) {
  if (exists(dir + "/tun_flags")) return true;
  const auto type = readSmall(dir + "/type");
  return type == "65534" || type == "512";
}

bool isUp(const std::string& dir) {
  // The flags text is hex such as 0x1003, and base 16 accepts the 0x prefix. An empty read parses
  // as 0, so the link counts as down.
  const auto flags = std::strtoul(readSmall(dir + "/flags").c_str(), nullptr, 16);
  if ((flags & 1u) == 0) return false;  // IFF_UP
  // "unknown" is accepted so that a link that is administratively up but reports no operational
  // state still counts.
  const auto oper = readSmall(dir + "/operstate");
  return oper == "up" || oper == "unknown";
}

class NetworkWatcher {
 public:
  // An earlier sink is closed, so only the newest subscriber gets changes. The thread and socket
  // from a previous successful call are reused.
  void subscribe(SinkPtr sink) {
    std::lock_guard lock(mutex_);
    if (sink_) sink_->close();
    sink_ = std::move(sink);
    if (thread_.joinable()) return;
    const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
    sockaddr_nl addr{};
    addr.nl_family = AF_NETLINK;
    addr.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR | RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE;
    // errno is read into the message before close() can change it. The sink is then failed and
    // dropped and no thread starts, so a later subscribe tries again.
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
      const std::string reason = std::string("network changes unavailable: ") + std::strerror(errno);
      if (fd >= 0) ::close(fd);
      sink_->fail(reason);
      sink_.reset();
      return;
    }
    fd_ = fd;
    wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    thread_ = std::thread([this] { run(); });
  }

  void stop() {
    std::thread t;
    {
      std::lock_guard lock(mutex_);
      if (!thread_.joinable()) return;
      const std::uint64_t one = 1;
      // A nonzero eventfd counter makes the wake descriptor readable, and run() treats that as the
      // order to exit.
      [[maybe_unused]] auto w = ::write(wake_, &one, sizeof(one));
      t = std::move(thread_);
    }
    // The thread is joined outside the lock because run() takes mutex_ to deliver an item, and
    // holding the lock here could deadlock.
    t.join();
    std::lock_guard lock(mutex_);
    ::close(fd_);
    ::close(wake_);
    if (sink_) sink_->close();
    sink_.reset();
  }

  ~NetworkWatcher() { stop(); }

 private:
  void run() {
    char buffer[16384];
    for (;;) {
      pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_, POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      // The wake descriptor is checked before netlink, so a stop wins even when changes are also
      // pending.
      if (fds[1].revents != 0) return;
      // One report per burst: drain everything that is queued first.
      bool any = false;
      while (::recv(fd_, buffer, sizeof(buffer), 0) > 0) any = true;
      // If the first recv already returns 0 or fails, nothing was read and no report is sent.
      if (!any) continue;
      // The scan runs outside the lock, so a slow directory read never blocks subscribe or stop.
      // Each report is Wi-Fi, then tunnel.
      const auto state = currentNetworkState();
      std::lock_guard lock(mutex_);
      if (sink_) sink_->item(Writer().boolean(state.wifi).boolean(state.vpn));
    }
  }

  std::mutex mutex_;
  SinkPtr sink_;
  std::thread thread_;
  int fd_ = -1;
  int wake_ = -1;
};

NetworkWatcher& watcher() {
  static NetworkWatcher w;
  return w;
}

}  // namespace

// Flags from several up interfaces combine by OR. A directory that cannot be opened returns the
// default-constructed state.
NetworkState currentNetworkState(const std::string& sysClassNet) {
  NetworkState state;
  DIR* d = ::opendir(sysClassNet.c_str());
  if (d == nullptr) return state;
  while (dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == ".." || name == "lo") continue;
    const auto dir = sysClassNet + "/" + name;
    if (!isUp(dir)) continue;
    if (exists(dir + "/wireless") || exists(dir + "/phy80211")) state.wifi = true;
    if (isTunnel(dir)) state.vpn = true;
  }
  ::closedir(d);
  return state;
}

void stopNetworkWatcher() { watcher().stop(); }

void registerNetworkOperations(OpTable& t) {
  using nativewire::Op;
  t.async(Op::networkChanges, [](Reader& r) {
    auto sink = readSink(r);
    return [sink] {
      watcher().subscribe(sink);
      // This replies success even when the socket fails; that failure reaches the caller through
      // the sink.
      return successReply();
    };
  });
  t.async(Op::currentWifiSsid, [](Reader&) {
    return [] {
      const auto ssid = currentWifiSsid();
      Writer w;
      // A found name is encoded as true followed by the text, otherwise as an absent marker. An
      // OpFailure thrown by currentWifiSsid leaves this work lambda.
      if (ssid) w.boolean(true).text(*ssid);
      else w.absent();
      return w.take();
    };
  });
  // The desktop has no permission gate for the Wi-Fi name.
  for (Op op : {Op::checkWifiSsidPermission, Op::requestWifiSsidPermission}) {
    t.async(op, [](Reader&) {
      return [] { return Writer().enumeration(static_cast<int>(nativewire::WifiSsidPermission::granted)).take(); };
    });
  }
}

}  // namespace nativeapi
