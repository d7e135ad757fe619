// The core's end of the pipe: a client of the Unix socket that stands for the
// client's named pipe, carrying length-prefixed frames. Lives on the core's
// Qt thread.
//
//   PipeLink link(socketPath, [&](std::string frame) { engine.onFrame(frame); },
//                 [] { QCoreApplication::exit(0); });
//   link.connectWithRetry();
#pragma once

#include "platform/pipe/frame.h"

#include <QLocalSocket>

#include <functional>
#include <string>

namespace corvane {

class PipeLink {
 public:
  PipeLink(std::string socketPath, std::function<void(std::string)> onFrame,
           std::function<void(const std::string& why)> onClosed);

  // Connects, retrying briefly while the server is not listening yet.
  void connectWithRetry(int attempts = 100);
  void send(const std::string& payload);
  bool connected() const { return socket_.state() == QLocalSocket::ConnectedState; }

 private:
  void readAvailable();

  std::string path_;
  std::function<void(std::string)> onFrame_;
  std::function<void(const std::string&)> onClosed_;
  QLocalSocket socket_;
  pipes::FrameDecoder decoder_;
  bool closed_ = false;
};

}  // namespace corvane
