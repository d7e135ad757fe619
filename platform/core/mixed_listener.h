// The mixed port: one loopback TCP listener that speaks HTTP proxy (CONNECT
// and absolute-URI requests) and SOCKS5 on the same port, asks the router
// where each connection goes, forwards DIRECT ones, refuses REJECT ones, and
// counts bytes per connection and in total. Lives on the core's one Qt
// thread; owns every session it accepted.
//
//   MixedListener mixed(router, hooks);
//   std::string error;
//   if (!mixed.start(7890, &error)) fail(error);
#pragma once

#include <nlohmann/json.hpp>

#include <QDateTime>
#include <QTcpServer>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace corvane {

struct RouteDecision {
  enum class Kind { direct, reject, unsupported };
  Kind kind = Kind::direct;
  std::vector<std::string> chains;  // exit first
  std::string rule;
  std::string rulePayload;
  std::string detail;  // why an outbound cannot be used
  bool viaProxy = false;  // counted in the proxy-only totals
};

struct ListenerHooks {
  std::function<RouteDecision(const std::string& host, int port)> route;
  std::function<void(const nlohmann::ordered_json& tracker)> opened;
  std::function<void(const std::string& level, const std::string& text)> log;
  // A name lookup finished: domain, answers, milliseconds, error text.
  std::function<void(const std::string&, const std::vector<std::string>&, qint64,
                     const std::string&)> resolved;
};

struct TrafficTotals {
  std::uint64_t up = 0;
  std::uint64_t down = 0;
  std::uint64_t proxyUp = 0;
  std::uint64_t proxyDown = 0;
};

class MixedSession;

class MixedListener {
 public:
  explicit MixedListener(ListenerHooks hooks);
  ~MixedListener();
  MixedListener(const MixedListener&) = delete;
  MixedListener& operator=(const MixedListener&) = delete;

  bool start(int port, std::string* error);
  void stop();
  bool running() const { return server_.isListening(); }
  int port() const { return running() ? server_.serverPort() : 0; }

  // "user:password" entries; empty means no authentication.
  void setCredentials(std::vector<std::string> credentials) { credentials_ = std::move(credentials); }

  nlohmann::ordered_json connections() const;
  std::size_t connectionCount() const;
  bool close(const std::string& id);
  void closeAll();

  const TrafficTotals& totals() const { return totals_; }
  void resetTotals() { totals_ = {}; }

 private:
  friend class MixedSession;
  void accept();
  void finished(const std::string& id);

  ListenerHooks hooks_;
  QTcpServer server_;
  std::vector<std::string> credentials_;
  std::map<MixedSession*, std::unique_ptr<MixedSession>> sessions_;
  TrafficTotals totals_;
};

}  // namespace corvane
