/*
 * Connects to a local socket path, feeds each read into a frame decoder and hands every complete
 * payload to the frame callback; the closed_ flag keeps the disconnect handler from reporting a
 * close already reported by a failed connection or a bad frame.
 */
#include "platform/core/pipe_link.h"

#include <QTimer>

namespace corvane {

PipeLink::PipeLink(std::string socketPath, std::function<void(std::string)> onFrame,
                   std::function<void(const std::string&)> onClosed)
    : path_(std::move(socketPath)), onFrame_(std::move(onFrame)), onClosed_(std::move(onClosed)) {
  QObject::connect(&socket_, &QLocalSocket::readyRead, &socket_, [this] { readAvailable(); });
  QObject::connect(&socket_, &QLocalSocket::disconnected, &socket_, [this] {
    if (!closed_) {
      closed_ = true;
      onClosed_("pipe closed");
    }
  });
}

void PipeLink::connectWithRetry(int attempts) {
  socket_.connectToServer(QString::fromStdString(path_));
  // Each attempt blocks up to one second, so with the default 100 attempts and 100 ms pauses the
  // whole wait is at most about 110 seconds.
  if (socket_.waitForConnected(1000)) return;
  if (attempts <= 1) {
    closed_ = true;
    onClosed_("cannot connect to " + path_ + ": " + socket_.errorString().toStdString());
    return;
  }
  // Abort resets the failed socket before the retry, which runs later through the event loop with
  // one fewer attempt.
  socket_.abort();
  QTimer::singleShot(100, &socket_, [this, attempts] { connectWithRetry(attempts - 1); });
}

void PipeLink::send(const std::string& payload) {
  if (!connected()) return;
  socket_.write(QByteArray::fromStdString(pipes::encodeFrame(payload)));
}

void PipeLink::readAvailable() {
  QByteArray bytes = socket_.readAll();
  decoder_.feed(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
  try {
    while (auto payload = decoder_.next()) {
      onFrame_(std::move(*payload));
      // A frame handler may have closed the link, so draining stops and no later payload is
      // delivered.
      if (closed_) return;
    }
  } catch (const pipes::FrameError& e) {
    closed_ = true;
    socket_.abort();
    onClosed_(e.what());
  }
}

}  // namespace corvane
