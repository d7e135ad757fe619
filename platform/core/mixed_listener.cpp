/*
 * Serves a loopback TCP port where SOCKS5 and HTTP proxy clients share one socket, told apart by
 * the first byte they send. Each accepted socket becomes a MixedSession owned by MixedListener in
 * sessions_; the session parses the handshake, asks the listener's hooks for a RouteDecision,
 * resolves and connects upstream, then relays bytes while adding them to its own and the
 * listener's shared totals. A session ends through finish(), which posts its removal to the
 * listener's event loop; erasing it runs the destructor, which aborts and deletes both sockets.
 * connections() lists only sessions whose upstream connected.
 */
#include "platform/core/mixed_listener.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <QUuid>

#include <algorithm>

namespace corvane {

using Json = nlohmann::ordered_json;

namespace {
// An HTTP header block still lacking its blank line past this size is answered with 431.
constexpr qsizetype kMaxHeaderBytes = 64 * 1024;

std::string isoNow() {
  return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toStdString();
}

// Exact match on "user:pass"; SOCKS builds that string from its two fields, HTTP from the decoded
// Basic value.
bool credentialAllowed(const std::vector<std::string>& creds, const std::string& userPass) {
  return std::find(creds.begin(), creds.end(), userPass) != creds.end();
}
}  // namespace

class MixedSession {
 public:
  // Signals use client_ as context, so they stop once the socket is deleted.
  MixedSession(MixedListener& owner, QTcpSocket* client) : owner_(owner), client_(client) {
    id_ = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
    start_ = isoNow();
    QObject::connect(client_, &QTcpSocket::readyRead, client_, [this] { onClientData(); });
    QObject::connect(client_, &QTcpSocket::disconnected, client_, [this] { onClientGone(); });
  }

  // Signals are disconnected before abort() so the sockets cannot call back into a session being
  // destroyed; deleteLater because destruction may run inside a socket's own signal.
  ~MixedSession() {
    if (upstream_ != nullptr) {
      upstream_->disconnect();
      upstream_->abort();
      upstream_->deleteLater();
    }
    client_->disconnect();
    client_->abort();
    client_->deleteLater();
  }

  const std::string& id() const { return id_; }
  bool tracked() const { return tracked_; }

  // Ports are reported as strings, and host is empty when the client named an IP literal.
  Json tracker() const {
    Json meta = {{"uid", 0},
                 {"network", "tcp"},
                 {"sourceIP", client_->peerAddress().toString().toStdString()},
                 {"sourcePort", std::to_string(client_->peerPort())},
                 {"destinationIP", destinationIp_},
                 {"destinationPort", std::to_string(port_)},
                 {"host", isIp_ ? "" : host_},
                 {"dnsMode", "normal"},
                 {"process", ""},
                 {"processPath", ""},
                 {"remoteDestination", destinationIp_},
                 {"sourceGeoIP", Json::array()},
                 {"destinationGeoIP", Json::array()},
                 {"destinationIPASN", ""},
                 {"sourceIPASN", ""},
                 {"specialRules", ""},
                 {"specialProxy", ""},
                 {"mitm", false},
                 {"mitmRefused", false}};
    return Json{{"id", id_},
                {"upload", upload_},
                {"download", download_},
                {"start", start_},
                {"metadata", meta},
                {"chains", decision_.chains},
                {"rule", decision_.rule},
                {"rulePayload", decision_.rulePayload}};
  }

  void shut() { finish(); }

 private:
  enum class Stage { greeting, socksAuth, socksRequest, httpHeader, connecting, relaying, closing };

  // Closing sessions discard input, and relaying sessions forward it unparsed. Otherwise the
  // parser loops while a step changes the stage or consumes bytes, so one read holding a greeting
  // and a request is handled at once: with a 3-byte greeting plus the request, the greeting step
  // consumes 3 bytes and the loop goes on to socksRequest.
  void onClientData() {
    if (stage_ == Stage::closing) {
      client_->readAll();
      return;
    }
    QByteArray bytes = client_->readAll();
    if (stage_ == Stage::relaying) {
      relayUp(bytes);
      return;
    }
    buffer_.append(bytes);
    for (bool progress = true; progress && stage_ != Stage::closing;) {
      const Stage before = stage_;
      const auto size = buffer_.size();
      switch (stage_) {
        case Stage::greeting:
          if (buffer_.isEmpty()) return;
          // A first byte of 5 means SOCKS5; anything else is parsed as HTTP.
          if (static_cast<unsigned char>(buffer_[0]) == 0x05) socksGreeting();
          else stage_ = Stage::httpHeader;
          break;
        case Stage::socksAuth: socksAuth(); break;
        case Stage::socksRequest: socksRequest(); break;
        case Stage::httpHeader: httpHeader(); break;
        // While connecting, new bytes wait in buffer_ and are sent once upstream connects.
        default: return;
      }
      progress = stage_ != before || buffer_.size() != size;
    }
  }

  // Needs 2 + n bytes, where n is the method count: 05 01 00 needs 3. Offers username/password (2)
  // when credentials are configured, otherwise no-auth (0); a client offering neither gets method
  // 0xff and is closed.
  void socksGreeting() {
    if (buffer_.size() < 2) return;
    const int n = static_cast<unsigned char>(buffer_[1]);
    if (buffer_.size() < 2 + n) return;
    QByteArray methods = buffer_.mid(2, n);
    buffer_.remove(0, 2 + n);
    socks_ = true;
    const char wanted = owner_.credentials_.empty() ? 0x00 : 0x02;
    if (!methods.contains(wanted)) {
      client_->write(QByteArray("\x05\xff", 2));
      return closeSoon();
    }
    client_->write(QByteArray("\x05", 1) + QByteArray(1, wanted));
    stage_ = wanted == 0x02 ? Stage::socksAuth : Stage::socksRequest;
  }

  // Layout is version, ulen, user, plen, pass: with ulen 4 and plen 3 the full message is 3 + 4 +
  // 3 = 10 bytes. Reply status 0 is success and 1 is failure.
  void socksAuth() {
    if (buffer_.size() < 2) return;
    const int ulen = static_cast<unsigned char>(buffer_[1]);
    if (buffer_.size() < 3 + ulen) return;
    const int plen = static_cast<unsigned char>(buffer_[2 + ulen]);
    if (buffer_.size() < 3 + ulen + plen) return;
    std::string user = buffer_.mid(2, ulen).toStdString();
    std::string pass = buffer_.mid(3 + ulen, plen).toStdString();
    buffer_.remove(0, 3 + ulen + plen);
    if (!credentialAllowed(owner_.credentials_, user + ":" + pass)) {
      client_->write(QByteArray("\x01\x01", 2));
      return closeSoon();
    }
    client_->write(QByteArray("\x01\x00", 2));
    stage_ = Stage::socksRequest;
  }

  // need counts the 4 header bytes, the address and a 2-byte port; for a domain the 5 also covers
  // its length byte, so an 11-byte name needs 5 + 11 + 2 = 18. The address is consumed before the
  // command check, and only CONNECT (1) proceeds.
  void socksRequest() {
    if (buffer_.size() < 5) return;
    const auto cmd = static_cast<unsigned char>(buffer_[1]);
    const auto atyp = static_cast<unsigned char>(buffer_[3]);
    qsizetype need = 0;
    if (atyp == 1) need = 4 + 4 + 2;
    else if (atyp == 4) need = 4 + 16 + 2;
    else if (atyp == 3) need = 5 + static_cast<unsigned char>(buffer_[4]) + 2;
    else return socksFail(0x08);
    if (buffer_.size() < need) return;
    if (atyp == 1) {
      quint32 v = 0;
      // Network byte order: the first byte is the highest.
      for (int i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(buffer_[4 + i]);
      host_ = QHostAddress(v).toString().toStdString();
    } else if (atyp == 4) {
      Q_IPV6ADDR a;
      for (int i = 0; i < 16; ++i) a[i] = static_cast<quint8>(buffer_[4 + i]);
      host_ = QHostAddress(a).toString().toStdString();
    } else {
      host_ = buffer_.mid(5, static_cast<unsigned char>(buffer_[4])).toStdString();
    }
    port_ = (static_cast<unsigned char>(buffer_[need - 2]) << 8) |
            static_cast<unsigned char>(buffer_[need - 1]);
    buffer_.remove(0, need);
    if (cmd != 0x01) return socksFail(0x07);
    kind_ = "Socks5";
    dispatch();
  }

  // A SOCKS5 reply with the given status and an all-zero IPv4 bound address, then close.
  void socksFail(char code) {
    client_->write(QByteArray("\x05", 1) + QByteArray(1, code) +
                   QByteArray("\x00\x01\x00\x00\x00\x00\x00\x00", 8));
    closeSoon();
  }

  // Lines are split on LF and trimmed, so CRLF endings work. Proxy-Authorization is consumed and
  // hop-by-hop headers are dropped; everything else is forwarded. With no credentials configured
  // every request is authorised.
  void httpHeader() {
    const auto end = buffer_.indexOf("\r\n\r\n");
    if (end < 0) {
      if (buffer_.size() > kMaxHeaderBytes) httpFail("431 Request Header Fields Too Large");
      return;
    }
    QByteArray head = buffer_.left(end);
    buffer_.remove(0, end + 4);
    QList<QByteArray> lines = head.split('\n');
    for (auto& l : lines) l = l.trimmed();
    QList<QByteArray> request = lines.value(0).split(' ');
    if (request.size() != 3) return httpFail("400 Bad Request");
    const QByteArray method = request[0];
    const QByteArray target = request[1];
    const QByteArray version = request[2];
    QByteArray forwarded;
    bool authorised = owner_.credentials_.empty();
    for (int i = 1; i < lines.size(); ++i) {
      const QByteArray& l = lines[i];
      const auto colon = l.indexOf(':');
      const QByteArray name = l.left(colon).trimmed().toLower();
      if (name == "proxy-authorization") {
        QByteArray value = l.mid(colon + 1).trimmed();
        if (value.startsWith("Basic ") &&
            credentialAllowed(owner_.credentials_,
                              QByteArray::fromBase64(value.mid(6)).toStdString())) {
          authorised = true;
        }
        continue;
      }
      if (name == "proxy-connection" || name == "connection" || name == "keep-alive") continue;
      forwarded += l + "\r\n";
    }
    if (!authorised) {
      client_->write("HTTP/1.1 407 Proxy Authentication Required\r\n"
                     "Proxy-Authenticate: Basic realm=\"core\"\r\n"
                     "Content-Length: 0\r\nConnection: close\r\n\r\n");
      return closeSoon();
    }
    if (method == "CONNECT") {
      // Splits on the last colon so an IPv6 target works: "[::1]:443" gives host ::1 and port 443.
      const auto colon = target.lastIndexOf(':');
      if (colon <= 0) return httpFail("400 Bad Request");
      host_ = target.left(colon).toStdString();
      if (host_.size() > 2 && host_.front() == '[' && host_.back() == ']') {
        host_ = host_.substr(1, host_.size() - 2);
      }
      bool ok = false;
      port_ = target.mid(colon + 1).toInt(&ok);
      if (!ok || port_ <= 0 || port_ > 65535) return httpFail("400 Bad Request");
      kind_ = "HTTPS";
      dispatch();
      return;
    }
    // Only absolute http URLs are accepted; they are rewritten to path form, and any body bytes
    // already read follow the rewritten head.
    QUrl url(QString::fromLatin1(target));
    if (!url.isValid() || url.scheme() != "http" || url.host().isEmpty()) {
      return httpFail("400 Bad Request");
    }
    host_ = url.host().toStdString();
    port_ = url.port(80);
    QByteArray path = url.path(QUrl::FullyEncoded).toLatin1();
    if (path.isEmpty()) path = "/";
    if (url.hasQuery()) path += "?" + url.query(QUrl::FullyEncoded).toLatin1();
    // One request per connection keeps byte counts per destination exact.
    pending_ = method + " " + path + " " + version + "\r\n" + forwarded + "Connection: close\r\n\r\n" +
               buffer_;
    buffer_.clear();
    kind_ = "HTTP";
    dispatch();
  }

  void httpFail(const char* status) {
    client_->write(QByteArray("HTTP/1.1 ") + status +
                   "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    closeSoon();
  }

  // The stage becomes connecting before routing so the lookup callback can tell whether the
  // session has moved on. IP literals connect at once and skip the resolved hook.
  void dispatch() {
    stage_ = Stage::connecting;
    decision_ = owner_.hooks_.route(host_, port_);
    const std::string chain = decision_.chains.empty() ? "DIRECT" : decision_.chains.front();
    const std::string line = "[TCP] " + client_->peerAddress().toString().toStdString() + ":" +
                             std::to_string(client_->peerPort()) + " --> " + host_ + ":" +
                             std::to_string(port_) + " match " + decision_.rule +
                             (decision_.rulePayload.empty() ? "" : "(" + decision_.rulePayload + ")") +
                             " using " + chain;
    if (decision_.kind == RouteDecision::Kind::reject) {
      owner_.hooks_.log("info", line + " (rejected)");
      return refuse();
    }
    if (decision_.kind == RouteDecision::Kind::unsupported) {
      owner_.hooks_.log("warning", line + ": " + decision_.detail);
      return refuse();
    }
    owner_.hooks_.log("info", line);
    QHostAddress literal;
    if (literal.setAddress(QString::fromStdString(host_))) {
      isIp_ = true;
      connectTo(literal);
      return;
    }
    QPointer<QTcpSocket> guard(client_);
    auto started = QDateTime::currentMSecsSinceEpoch();
    QHostInfo::lookupHost(QString::fromStdString(host_), client_, [this, guard, started](const QHostInfo& info) {
      // Ignores results arriving after the client socket is gone or the session has left
      // connecting.
      if (guard.isNull() || stage_ != Stage::connecting) return;
      std::vector<std::string> answers;
      for (const auto& a : info.addresses()) answers.push_back(a.toString().toStdString());
      owner_.hooks_.resolved(host_, answers, QDateTime::currentMSecsSinceEpoch() - started,
                             info.error() == QHostInfo::NoError ? "" : info.errorString().toStdString());
      // Only the first resolved address is tried.
      if (info.addresses().isEmpty()) return connectFailed("host lookup failed");
      connectTo(info.addresses().front());
    });
  }

  // upstream_ has no parent; the destructor deletes it. Socket errors count as a failed dial only
  // while still connecting; later ones end the session through disconnected.
  void connectTo(const QHostAddress& address) {
    destinationIp_ = address.toString().toStdString();
    upstream_ = new QTcpSocket();
    QObject::connect(upstream_, &QTcpSocket::connected, upstream_, [this] { onUpstreamConnected(); });
    QObject::connect(upstream_, &QTcpSocket::readyRead, upstream_, [this] { onUpstreamData(); });
    QObject::connect(upstream_, &QTcpSocket::errorOccurred, upstream_, [this](QAbstractSocket::SocketError) {
      if (stage_ == Stage::connecting) connectFailed(upstream_->errorString().toStdString());
    });
    QObject::connect(upstream_, &QTcpSocket::disconnected, upstream_, [this] { onUpstreamGone(); });
    upstream_->connectToHost(address, static_cast<quint16>(port_));
  }

  // SOCKS status 2 is "not allowed by ruleset"; HTTP clients get 403.
  void refuse() {
    if (socks_) return socksFail(0x02);
    client_->write("HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    closeSoon();
  }

  // SOCKS status 5 is "connection refused"; HTTP clients get 502.
  void connectFailed(const std::string& why) {
    owner_.hooks_.log("warning", "dial " + host_ + ":" + std::to_string(port_) + " failed: " + why);
    if (socks_) return socksFail(0x05);
    httpFail("502 Bad Gateway");
  }

  // tracked_ turns true only here, so connections() never lists dials still in progress. Plain
  // HTTP gets no reply of its own; the upstream's answer is relayed. The rewritten request goes
  // out first, then any bytes the client sent while connecting.
  void onUpstreamConnected() {
    stage_ = Stage::relaying;
    tracked_ = true;
    if (socks_) {
      client_->write(QByteArray("\x05\x00\x00\x01\x00\x00\x00\x00\x00\x00", 10));
    } else if (kind_ == "HTTPS") {
      client_->write("HTTP/1.1 200 Connection established\r\n\r\n");
    }
    owner_.hooks_.opened(tracker());
    QByteArray first = pending_ + buffer_;
    pending_.clear();
    buffer_.clear();
    if (!first.isEmpty()) relayUp(first);
  }

  // Bytes are counted when queued to upstream, not when delivered.
  void relayUp(const QByteArray& bytes) {
    if (upstream_ == nullptr || bytes.isEmpty()) return;
    upstream_->write(bytes);
    count(static_cast<std::uint64_t>(bytes.size()), true);
  }

  void onUpstreamData() {
    QByteArray bytes = upstream_->readAll();
    if (bytes.isEmpty() || stage_ == Stage::closing) return;
    client_->write(bytes);
    count(static_cast<std::uint64_t>(bytes.size()), false);
  }

  // Each transfer adds to the session, to the shared totals and, when routed through a proxy, to
  // the proxy totals.
  void count(std::uint64_t n, bool up) {
    auto& t = owner_.totals_;
    (up ? upload_ : download_) += n;
    (up ? t.up : t.down) += n;
    if (decision_.viaProxy) (up ? t.proxyUp : t.proxyDown) += n;
  }

  // Drains any last upstream bytes to the client before closing it.
  void onUpstreamGone() {
    if (stage_ == Stage::closing) return;
    onUpstreamData();
    closeSoon();
  }

  // Upstream gets a graceful close, letting queued bytes flush, instead of an abort.
  void onClientGone() {
    if (upstream_ != nullptr && upstream_->state() == QAbstractSocket::ConnectedState) {
      upstream_->disconnectFromHost();
    }
    finish();
  }

  // Lets written bytes drain, then ends the session.
  void closeSoon() {
    // Setting closing makes further client data be discarded. If the socket is already
    // unconnected, the session finishes at once; otherwise the timer ends it after 5 seconds if
    // disconnected never fires.
    stage_ = Stage::closing;
    if (client_->state() == QAbstractSocket::ConnectedState) {
      client_->disconnectFromHost();
      if (client_->state() != QAbstractSocket::UnconnectedState) {
        // disconnected() fires once the pending bytes are written.
        QTimer::singleShot(5000, client_, [this] { finish(); });
        return;
      }
    }
    finish();
  }

  // Runs at most once. The posted lambda captures the id and not the session, so if close() erased
  // the session meanwhile, finished() finds nothing and does nothing.
  void finish() {
    if (finished_) return;
    finished_ = true;
    stage_ = Stage::closing;
    // Deleting from inside a socket's own signal is unsafe; defer it.
    QTimer::singleShot(0, &owner_.server_, [owner = &owner_, id = id_] { owner->finished(id); });
  }

  MixedListener& owner_;
  QTcpSocket* client_;
  QTcpSocket* upstream_ = nullptr;
  Stage stage_ = Stage::greeting;
  // buffer_ holds unparsed client bytes; pending_ holds the rewritten HTTP request waiting for
  // upstream.
  QByteArray buffer_;
  QByteArray pending_;
  bool socks_ = false;
  bool tracked_ = false;
  bool finished_ = false;
  bool isIp_ = false;
  std::string kind_;
  std::string id_;
  std::string start_;
  std::string host_;
  std::string destinationIp_;
  int port_ = 0;
  std::uint64_t upload_ = 0;
  std::uint64_t download_ = 0;
  RouteDecision decision_;
};

MixedListener::MixedListener(ListenerHooks hooks) : hooks_(std::move(hooks)) {
  QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] { accept(); });
}

MixedListener::~MixedListener() { stop(); }

// Asking again for the running port keeps the server and its sessions. A different port first
// stops it, which closes every session. The error text is written only when a pointer is given.
bool MixedListener::start(int port, std::string* error) {
  if (running()) {
    if (port == server_.serverPort()) return true;
    stop();
  }
  // Loopback only: the stand-in never serves other machines.
  if (!server_.listen(QHostAddress::LocalHost, static_cast<quint16>(port))) {
    if (error != nullptr) *error = server_.errorString().toStdString();
    return false;
  }
  return true;
}

// Destroys every session as well, so its sockets are aborted at once.
void MixedListener::stop() {
  server_.close();
  closeAll();
}

// Drains every pending socket. The server's parentage is dropped so that each session alone owns
// its socket.
void MixedListener::accept() {
  while (QTcpSocket* socket = server_.nextPendingConnection()) {
    socket->setParent(nullptr);
    auto session = std::make_unique<MixedSession>(*this, socket);
    MixedSession* key = session.get();
    sessions_.emplace(key, std::move(session));
  }
}

// Linear search by id; an id already removed is ignored.
void MixedListener::finished(const std::string& id) {
  for (auto it = sessions_.begin(); it != sessions_.end(); ++it) {
    if (it->second->id() == id) {
      sessions_.erase(it);
      return;
    }
  }
}

Json MixedListener::connections() const {
  Json out = Json::array();
  for (const auto& [key, s] : sessions_) {
    if (s->tracked()) out.push_back(s->tracker());
  }
  return out;
}

std::size_t MixedListener::connectionCount() const {
  return static_cast<std::size_t>(std::count_if(
      sessions_.begin(), sessions_.end(), [](const auto& e) { return e.second->tracked(); }));
}

// Destroys the session immediately, aborting its sockets without draining; false when no session
// has that id.
bool MixedListener::close(const std::string& id) {
  for (auto it = sessions_.begin(); it != sessions_.end(); ++it) {
    if (it->second->id() == id) {
      sessions_.erase(it);
      return true;
    }
  }
  return false;
}

void MixedListener::closeAll() { sessions_.clear(); }

}  // namespace corvane
