// IpcServer over the Unix socket that stands for a pipe name (the shared
// path and frame code of platform/pipe), with the peer's process id from
// SO_PEERCRED. The socket is private to this user; binding a name whose
// socket exists fails. Needs the Qt-driven loop; UI thread only.
//
//   IpcServerBind bind = &LocalIpcServer::bind;
#pragma once

#include "app/core/desktop/ipc_server.h"

namespace zorvik {

class LocalIpcServer {
 public:
  static rt::Future<std::shared_ptr<IpcServer>> bind(const std::string& pipeName);
};

}  // namespace zorvik
