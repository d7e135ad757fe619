// Calls over the core pipe: numbers and sends requests, waits for the answer
// with the same id under a time limit that stretches while the core keeps
// answering (never past the shorter of 3 × the limit and the limit + 30 s),
// decodes frames of 51200 bytes or more on a worker without letting later
// frames overtake them, resolves spilled answers, fails every waiting call
// when the pipe goes away, and hands callbacks to the event bus. UI thread.
//
//   CoreRpcClient rpc(transport, [&] { return spillFolderOf(home); }, coreEventManager());
//   Json proxies = co_await rpc.invoke(nullptr, CoreMethod::proxyList);
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/core/desktop/transport.h"
#include "app/core/event.h"
#include "app/core/interface.h"
#include "platform/runtime/future.h"
#include "platform/runtime/stream.h"

namespace zorvik {

inline constexpr std::size_t kWorkerFrameBytes = 51200;

class CoreRpcClient {
 public:
  CoreRpcClient(IpcCoreTransport& transport, std::function<std::string()> spillFolder,
                CoreEventManager& bus);
  ~CoreRpcClient();
  CoreRpcClient(const CoreRpcClient&) = delete;
  CoreRpcClient& operator=(const CoreRpcClient&) = delete;

  rt::Future<Json> invoke(Json arguments, CoreMethod method, ResultModel model = nullptr,
                          std::optional<rt::Duration> timeout = std::nullopt);
  rt::Future<void> close();

  std::size_t pendingCount() const { return pending_.size(); }

  // Decodes one frame as the drain loop does; plain, any thread.
  static Json decodeFrame(const std::string& bytes, const std::map<long long, ResultModel>& models);

 private:
  struct Pending {
    rt::Completer<Json> completer;
    ResultModel model;
  };
  struct PendingFailure {
    std::exception_ptr error;
    std::vector<long long> ids;
  };
  using InboxItem = std::variant<std::string, PendingFailure>;

  void receive(InboxItem item);
  rt::Future<void> drain();
  void handleDecoded(const Json& object);
  void handleResponse(const Json& object);
  void handleCallback(const Json& object);
  void receiveEvent(const DesktopTransportEvent& event);
  rt::Future<Json> awaitResponse(rt::Completer<Json> completer, CoreMethod method, rt::Duration limit,
                                 rt::TimePoint start);
  void settle(const rt::Completer<Json>& completer, const Json& response);
  void removePending(long long id, const rt::Completer<Json>* mine);

  IpcCoreTransport& transport_;
  std::function<std::string()> spillFolder_;
  CoreEventManager& bus_;
  std::map<long long, Pending> pending_;
  long long counter_ = 0;
  std::deque<InboxItem> inbox_;
  bool draining_ = false;
  rt::TimePoint lastActivity_;
  bool closed_ = false;
  std::optional<rt::Future<void>> closing_;
  rt::StreamSubscription frameSub_;
  rt::StreamSubscription eventSub_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace zorvik
