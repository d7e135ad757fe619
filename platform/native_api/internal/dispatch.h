// The operation table of the library and the plumbing every module shares:
// posting replies to client ports, stream sinks, and the worker pool that runs
// asynchronous operations. Module files register their operations from
// registerAllOperations(); nothing here knows any one module.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

#include "platform/native_api/internal/wire.h"
#include "platform/native_api/wire_enums.h"

namespace nativeapi {

// A declared failure of an operation: travels as a failure reply with this text.
class OpFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Posts a reply to a client port; false when there is no client or the port is gone.
bool postToPort(std::int64_t port, const std::string& reply);

// The receiving end of one stream. Thread-safe; after close() or a failed
// post nothing more is sent.
class Sink {
 public:
  explicit Sink(std::int64_t port) : port_(port) {}
  // Sends one success item (the encoded item without the action byte).
  bool item(const Writer& encoded);
  bool fail(std::string_view message);
  void close();
  bool isOpen() const;

 private:
  bool send(const std::string& reply, bool last);

  const std::int64_t port_;
  mutable std::mutex mutex_;
  bool open_ = true;
};
using SinkPtr = std::shared_ptr<Sink>;

// Reads a stream sink argument: the decimal port number as text.
SinkPtr readSink(Reader& r);

// Runs work on the library's worker pool (started on first use).
void runOnWorker(std::function<void()> work);

struct OpTable {
  using Sync = std::function<std::string(Reader&)>;
  // Decodes its arguments on the calling thread and returns the work that
  // produces the reply on a worker.
  using Async = std::function<std::function<std::string()>(Reader&)>;

  void sync(nativewire::Op op, Sync f);
  // Streams dispatch like asynchronous operations: the handler reads its sink
  // (readSink) among its arguments and its work answers the call itself.
  void async(nativewire::Op op, Async f);

  struct Entry {
    Sync sync;
    Async async;
  };
  Entry entries[80];
};

// Turns a handler's exception into the reply the client expects.
std::string replyForCurrentException();

void registerRopeOperations(OpTable& t);
void registerEditorOperations(OpTable& t);
void registerIpcOperations(OpTable& t);
void registerScriptOperations(OpTable& t);
void registerCharsetOperations(OpTable& t);
void registerWindowOperations(OpTable& t);
void registerTrayOperations(OpTable& t);
void registerHotKeyOperations(OpTable& t);
void registerLaunchOperations(OpTable& t);
void registerSystemProxyOperations(OpTable& t);
void registerNetworkOperations(OpTable& t);
void registerLinkOperations(OpTable& t);

// Stops the services that run threads of their own (shutdown of the client).
void stopServices();

}  // namespace nativeapi

namespace nativeapi {
// The library has no logger of the client's; its few warnings go to stderr.
void logWarning(const std::string& message);
}  // namespace nativeapi
