/*
 * Serves a pipe name over a local Unix socket. bind maps the name to a socket path, refuses a path
 * where something already exists, listens, and returns the server or the error as a future. Only
 * one client is kept at a time. Its bytes pass through a frame decoder and come out as message
 * events, between a connected event with the peer's pid and a disconnected event that carries an
 * error when framing broke. close and the destructor share one shutdown that runs only once.
 */
#include "app/core/desktop/local_pipe_server.h"

#include <QLocalServer>
#include <QLocalSocket>

#include <sys/socket.h>
#include <sys/stat.h>

#include <stdexcept>

#include "platform/pipe/frame.h"
#include "platform/pipe/pipe_path.h"

namespace zorvik {
namespace {

class UnixPipeServer final : public PipeServer {
 public:
  explicit UnixPipeServer(std::string path) : path_(std::move(path)) {
    // Restricts the socket to the current user and allows one pending connection.
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    server_.setMaxPendingConnections(1);
    QObject::connect(&server_, &QLocalServer::newConnection, &server_, [this] { accept(); });
  }
  ~UnixPipeServer() override { shutDown(); }

  void listen() {
    struct stat st {};
    // lstat does not follow links, so any entry at the path, including a symlink or a leftover
    // socket file, counts as in use.
    if (::lstat(path_.c_str(), &st) == 0) throw std::runtime_error("pipe " + path_ + " is already in use");
    if (!server_.listen(QString::fromStdString(path_))) {
      throw std::runtime_error("cannot listen on " + path_ + ": " + server_.errorString().toStdString());
    }
    ::chmod(path_.c_str(), 0600);
  }

  rt::Stream<PipeEvent> events() override { return events_.stream(); }

  // Throws when no client is connected, and throws with the socket's error text when fewer bytes
  // are written than encoded.
  void send(std::string_view frame) override {
    if (client_ == nullptr || client_->state() != QLocalSocket::ConnectedState) {
      throw std::runtime_error("no client is connected");
    }
    const std::string bytes = pipes::encodeFrame(frame);
    if (client_->write(bytes.data(), static_cast<qint64>(bytes.size())) != static_cast<qint64>(bytes.size())) {
      throw std::runtime_error("write failed: " + client_->errorString().toStdString());
    }
  }

  rt::Future<void> close() override {
    shutDown();
    return rt::Future<void>::value();
  }

 private:
  void accept() {
    // Takes every pending socket and turns away all but the first while a client is held or after
    // shutdown.
    while (QLocalSocket* socket = server_.nextPendingConnection()) {
      if (client_ != nullptr || closed_) {
        // One client at a time; a second one is turned away.
        socket->abort();
        socket->deleteLater();
        continue;
      }
      client_ = socket;
      // A fresh decoder per client keeps a previous client's partial frame from being joined to
      // the new client's bytes.
      decoder_ = pipes::FrameDecoder();
      std::optional<std::uint32_t> pid;
      ucred cred{};
      socklen_t len = sizeof cred;
      // pid stays empty when getsockopt fails or reports no positive pid.
      if (::getsockopt(static_cast<int>(socket->socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &cred,
                       &len) == 0 && cred.pid > 0) {
        pid = static_cast<std::uint32_t>(cred.pid);
      }
      QObject::connect(socket, &QLocalSocket::readyRead, socket, [this, socket] { read(socket); });
      QObject::connect(socket, &QLocalSocket::disconnected, socket, [this, socket] { gone(socket, {}); });
      publish(PipeEvent{PipeEventKind::connected, pid, std::string(), std::nullopt});
      // Bytes that arrived before the readyRead connection was made are read at once.
      if (socket->bytesAvailable() > 0) read(socket);
    }
  }

  // Ignores sockets that are no longer the current client. A FrameError drops the client and
  // reports the error's text with the disconnect.
  void read(QLocalSocket* socket) {
    if (socket != client_) return;
    QByteArray bytes = socket->readAll();
    decoder_.feed(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    try {
      while (auto payload = decoder_.next()) {
        publish(PipeEvent{PipeEventKind::message, std::nullopt,
                         std::move(*payload), std::nullopt});
      }
    } catch (const pipes::FrameError& e) {
      gone(socket, std::string(e.what()));
    }
  }

  // Only the current client's first call takes effect. Its connections are cut before the abort so
  // no handler runs for it afterwards. Deletion is deferred because this can run inside the
  // socket's own signal.
  void gone(QLocalSocket* socket, std::optional<std::string> error) {
    if (socket != client_) return;
    client_ = nullptr;
    socket->disconnect();
    socket->abort();
    socket->deleteLater();
    publish(PipeEvent{PipeEventKind::disconnected, std::nullopt, std::string(),
                     std::move(error)});
  }

  void publish(PipeEvent e) {
    if (!events_.isClosed()) events_.add(std::move(e));
  }

  // A client dropped here gets no disconnected event, because the event stream closes right after.
  void shutDown() {
    if (closed_) return;
    closed_ = true;
    if (client_ != nullptr) {
      client_->disconnect();
      client_->abort();
      client_->deleteLater();
      client_ = nullptr;
    }
    server_.close();
    events_.close();
  }

  std::string path_;
  QLocalServer server_;
  QLocalSocket* client_ = nullptr;
  pipes::FrameDecoder decoder_;
  rt::StreamController<PipeEvent> events_;
  bool closed_ = false;
};

}  // namespace

// Failures from the constructor or listen are returned as a failed future rather than thrown.
rt::Future<std::shared_ptr<PipeServer>> LocalPipeServer::bind(const std::string& pipeName) {
  try {
    auto server = std::make_shared<UnixPipeServer>(pipes::socketPathForPipe(pipeName));
    server->listen();
    return rt::Future<std::shared_ptr<PipeServer>>::value(std::move(server));
  } catch (...) {
    return rt::Future<std::shared_ptr<PipeServer>>::failed(std::current_exception());
  }
}

}  // namespace zorvik
