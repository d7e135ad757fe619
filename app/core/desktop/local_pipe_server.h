// A pipe server over the Unix socket that stands for a pipe name (the shared
// path and frame code of platform/pipe), with the peer's process id from
// SO_PEERCRED. The socket is private to this user; binding a name whose
// socket exists fails. Needs the Qt-driven loop; UI thread only.
//
//   PipeServerBind bind = &LocalPipeServer::bind;
#pragma once

#include "app/core/desktop/pipe_server.h"

namespace zorvik {

class LocalPipeServer {
 public:
  static rt::Future<std::shared_ptr<PipeServer>> bind(const std::string& pipeName);
};

}  // namespace zorvik
