// A small HTTP/1.1 server on 127.0.0.1 for tests, plain or TLS, served by
// the Qt event loop. Each request is answered by the handler; a reply with
// stall set is never answered, so the client waits until it gives up.
#pragma once

#include <QCoreApplication>
#include <QFile>
#include <QHostAddress>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>

#include <algorithm>
#include <cctype>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace zorvik::testing {

inline QCoreApplication& qtApp() {
  static int argc = 1;
  static char name[] = "app_tests";
  static char* argv[] = {name, nullptr};
  static QCoreApplication* instance =
      QCoreApplication::instance() ? QCoreApplication::instance() : new QCoreApplication(argc, argv);
  return *instance;
}

inline std::string fixturePath(const std::string& name) {
  return std::string(ZORVIK_SOURCE_DIR) + "/app/common/tests/fixtures/" + name;
}

struct ServedRequest {
  std::string method;
  std::string target;
  std::map<std::string, std::string> headers;  // names lower-cased
  std::string header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
  }
};

struct ServedReply {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  bool stall = false;
};

class LoopbackHttpServer final : public QTcpServer {
 public:
  using Handler = std::function<ServedReply(const ServedRequest&)>;

  // tlsName names a certificate and key pair in fixtures/tls.
  explicit LoopbackHttpServer(Handler handler, std::string tlsName = {})
      : handler_(std::move(handler)), tls_(!tlsName.empty()) {
    qtApp();
    if (tls_) {
      certificate_ = QSslCertificate::fromPath(QString::fromStdString(fixturePath("tls/" + tlsName + ".crt"))).value(0);
      QFile keyFile(QString::fromStdString(fixturePath("tls/" + tlsName + ".key")));
      keyFile.open(QIODevice::ReadOnly);
      key_ = QSslKey(keyFile.readAll(), QSsl::Rsa);
    }
    listen(QHostAddress::LocalHost, 0);
  }

  int port() const { return serverPort(); }
  std::string url(const std::string& path, const std::string& host = "127.0.0.1") const {
    return std::string(tls_ ? "https" : "http") + "://" + host + ":" + std::to_string(port()) + path;
  }
  const std::vector<ServedRequest>& requests() const { return requests_; }

 protected:
  void incomingConnection(qintptr descriptor) override {
    QTcpSocket* socket = nullptr;
    if (tls_) {
      auto* ssl = new QSslSocket(this);
      ssl->setSocketDescriptor(descriptor);
      ssl->setLocalCertificate(certificate_);
      ssl->setPrivateKey(key_);
      ssl->setPeerVerifyMode(QSslSocket::VerifyNone);
      // The client may refuse the handshake; that is what some tests check.
      QObject::connect(ssl, &QSslSocket::sslErrors, ssl, [ssl] { ssl->ignoreSslErrors(); });
      ssl->startServerEncryption();
      socket = ssl;
    } else {
      socket = new QTcpSocket(this);
      socket->setSocketDescriptor(descriptor);
    }
    QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { serve(socket); });
    QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
  }

 private:
  void serve(QTcpSocket* socket) {
    auto& buffer = buffers_[socket];
    buffer += socket->readAll().toStdString();
    for (;;) {
      const auto end = buffer.find("\r\n\r\n");
      if (end == std::string::npos) return;
      const std::string head = buffer.substr(0, end);
      buffer.erase(0, end + 4);
      ServedRequest request;
      std::size_t at = head.find("\r\n");
      const std::string line = head.substr(0, at);
      const auto space = line.find(' ');
      request.method = line.substr(0, space);
      request.target = line.substr(space + 1, line.rfind(' ') - space - 1);
      while (at != std::string::npos) {
        const auto next = head.find("\r\n", at + 2);
        const std::string field = head.substr(at + 2, next == std::string::npos ? std::string::npos : next - at - 2);
        at = next;
        const auto colon = field.find(':');
        if (colon == std::string::npos) continue;
        std::string name = field.substr(0, colon);
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
        std::string value = field.substr(colon + 1);
        value.erase(0, value.find_first_not_of(' '));
        request.headers[name] = value;
      }
      requests_.push_back(request);
      const ServedReply reply = handler_(request);
      if (reply.stall) return;
      std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " Status\r\n";
      for (const auto& [name, value] : reply.headers) out += name + ": " + value + "\r\n";
      out += "Content-Length: " + std::to_string(reply.body.size()) + "\r\nConnection: close\r\n\r\n" + reply.body;
      socket->write(out.data(), static_cast<qint64>(out.size()));
      socket->disconnectFromHost();
      return;
    }
  }

  Handler handler_;
  bool tls_;
  QSslCertificate certificate_;
  QSslKey key_;
  std::map<QTcpSocket*, std::string> buffers_;
  std::vector<ServedRequest> requests_;
};

}  // namespace zorvik::testing
