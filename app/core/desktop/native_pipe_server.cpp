/*
 * Adapts the native library's IpcServer to the PipeServer interface. nativePipeServerBind awaits
 * the library's bind and wraps the bound server in a shared pointer. The event stream is taken
 * once, at construction, and that same stream is returned by every events() call. Destroying the
 * wrapper disposes the server.
 */
#include "app/core/desktop/pipe_server.h"

#include "app/native_api/ipc.h"

namespace zorvik {
namespace {

class NativePipeServer final : public PipeServer {
 public:
  explicit NativePipeServer(IpcServer server) : server_(std::move(server)), events_(server_.events()) {}
  ~NativePipeServer() override { server_.dispose(); }
  rt::Stream<IpcEvent> events() override { return events_; }
  void send(std::string_view frame) override { server_.send(std::string(frame)); }
  rt::Future<void> close() override { return server_.close(); }

 private:
  IpcServer server_;
  rt::Stream<IpcEvent> events_;
};

}  // namespace

rt::Future<std::shared_ptr<PipeServer>> nativePipeServerBind(const std::string& pipeName) {
  IpcServer server = co_await IpcServer::bind(pipeName);
  std::shared_ptr<PipeServer> out = std::make_shared<NativePipeServer>(std::move(server));
  co_return out;
}

}  // namespace zorvik
