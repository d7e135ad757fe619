/*
 * Gives IpcServer its operations by forwarding each one, with this server, to the process-wide
 * native library API. bind() is static because it creates a server rather than acting on one.
 */
#include "app/native_api/ipc.h"

#include "app/native_api/native_api.h"

namespace zorvik {

// Names carry the enum prefix, so failed gives "IpcEventKind.failed"; the fallback covers values
// outside the four cases.
std::string toString(IpcEventKind kind) {
  switch (kind) {
    case IpcEventKind::connected: return "IpcEventKind.connected";
    case IpcEventKind::message: return "IpcEventKind.message";
    case IpcEventKind::disconnected: return "IpcEventKind.disconnected";
    case IpcEventKind::failed: return "IpcEventKind.failed";
  }
  return "IpcEventKind.unknown";
}

rt::Future<IpcServer> IpcServer::bind(const std::string& pipeName) {
  return NativeLib::instance().api().ipcServerBind(pipeName);
}
rt::Future<void> IpcServer::close() const { return NativeLib::instance().api().ipcServerClose(*this); }
rt::Stream<IpcEvent> IpcServer::events() const { return NativeLib::instance().api().ipcServerEvents(*this); }
void IpcServer::send(const std::string& frame) const { NativeLib::instance().api().ipcServerSend(*this, frame); }

}  // namespace zorvik
