/*
 * Routes client calls through a table of operations, indexed by operation numbers below 80. Each
 * module's register function fills the table once. Synchronous calls are decoded and answered on
 * the calling thread. Asynchronous calls are decoded there too, but the returned work runs on a
 * pool of four threads and posts its reply through the function set by nativeapi_init_messaging.
 * The library frees request buffers after dispatch; replies are malloc'd copies that the client
 * frees with nativeapi_free_reply.
 */
#include "platform/native_api/internal/dispatch.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <thread>
#include <vector>

#include "platform/native_api/native_api.h"

namespace nativeapi {
namespace {

struct Messaging {
  std::mutex mutex;
  NativeApiPostFn post = nullptr;
  void* data = nullptr;
};
Messaging& messaging() {
  static Messaging m;
  return m;
}

// One counter per operation number; entryFor raises it on each dispatch, and
// nativeapi_test_call_count reads it back.
std::array<std::atomic<std::int32_t>, 80>& callCounts() {
  static std::array<std::atomic<std::int32_t>, 80> counts{};
  return counts;
}

// A few threads are enough: the slow asynchronous operations are file reads,
// script runs and system settings, and none of them waits on another.
class WorkerPool {
 public:
  // Threads start on first use and start again on the next run after stop(). Work offered while
  // stop() is in progress is dropped.
  void run(std::function<void()> work) {
    std::unique_lock lock(mutex_);
    if (stopping_) return;
    if (threads_.empty()) {
      for (int i = 0; i < 4; ++i) threads_.emplace_back([this] { loop(); });
    }
    queue_.push_back(std::move(work));
    wake_.notify_one();
  }
  void stop() {
    std::vector<std::thread> threads;
    {
      std::unique_lock lock(mutex_);
      stopping_ = true;
      wake_.notify_all();
      threads.swap(threads_);
    }
    for (auto& t : threads) t.join();
    std::unique_lock lock(mutex_);
    queue_.clear();
    stopping_ = false;
  }
  ~WorkerPool() { stop(); }

 private:
  void loop() {
    for (;;) {
      std::function<void()> work;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        // A worker exits only once the queue is empty, so stop() lets queued work finish before
        // the join returns.
        if (queue_.empty()) return;
        work = std::move(queue_.front());
        queue_.pop_front();
      }
      work();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  std::vector<std::thread> threads_;
  bool stopping_ = false;
};
WorkerPool& pool() {
  static WorkerPool p;
  return p;
}

OpTable& table() {
  // Built on the first call and never freed.
  static OpTable* t = [] {
    auto* table = new OpTable();
    registerRopeOperations(*table);
    registerEditorOperations(*table);
    registerIpcOperations(*table);
    registerScriptOperations(*table);
    registerCharsetOperations(*table);
    registerWindowOperations(*table);
    registerTrayOperations(*table);
    registerHotKeyOperations(*table);
    registerLaunchOperations(*table);
    registerSystemProxyOperations(*table);
    registerNetworkOperations(*table);
    registerLinkOperations(*table);
    // initApp answers only as an asynchronous call: its sync slot is cleared, and its work replies
    // success.
    table->sync(nativewire::Op::initApp, nullptr);
    table->async(nativewire::Op::initApp, [](Reader&) {
      return [] { return successReply(); };
    });
    return table;
  }();
  return *t;
}

const OpTable::Entry* entryFor(std::int32_t op) {
  // Op 0 and numbers from 80 up have no entry; only numbers in range are counted.
  if (op <= 0 || op >= 80) return nullptr;
  callCounts()[op].fetch_add(1, std::memory_order_relaxed);
  return &table().entries[op];
}

NativeApiReply toReply(const std::string& bytes) {
  // An empty reply still gets a one-byte allocation, so the client has a buffer to free as with
  // any other reply.
  auto* data = static_cast<std::uint8_t*>(std::malloc(bytes.empty() ? 1 : bytes.size()));
  std::memcpy(data, bytes.data(), bytes.size());
  return {data, static_cast<std::int32_t>(bytes.size())};
}

}  // namespace

// The function and its data are read under the lock but called outside it, so a slow post does not
// hold up nativeapi_init_messaging or nativeapi_shutdown. Returns false once shutdown has cleared
// the function.
bool postToPort(std::int64_t port, const std::string& reply) {
  NativeApiPostFn post;
  void* data;
  {
    std::lock_guard lock(messaging().mutex);
    post = messaging().post;
    data = messaging().data;
  }
  if (post == nullptr) return false;
  return post(port, reinterpret_cast<const std::uint8_t*>(reply.data()),
              static_cast<std::int32_t>(reply.size()), data);
}

bool Sink::item(const Writer& encoded) { return send(encoded.data(), false); }
bool Sink::fail(std::string_view message) { return send(failureReply(message), true); }
void Sink::close() { send(streamClosedReply(), true); }
bool Sink::isOpen() const {
  std::lock_guard lock(mutex_);
  return open_;
}

// last marks a final reply, a failure or stream closed. After it, or after a failed post, the sink
// stays closed and every later send returns false.
bool Sink::send(const std::string& reply, bool last) {
  // Posting under the lock keeps items in order across threads.
  std::lock_guard lock(mutex_);
  if (!open_) return false;
  const bool ok = postToPort(port_, reply);
  if (!ok || last) open_ = false;
  return ok;
}

SinkPtr readSink(Reader& r) {
  const auto digits = r.text();
  // The port arrives as decimal text. More than 20 characters, trailing non-digits, or a value
  // std::stoll cannot parse or that overflows all become WireError.
  if (digits.empty() || digits.size() > 20) throw WireError("bad stream sink");
  std::size_t used = 0;
  long long port = 0;
  try {
    port = std::stoll(digits, &used);
  } catch (const std::exception&) {
    throw WireError("bad stream sink");
  }
  if (used != digits.size()) throw WireError("bad stream sink");
  return std::make_shared<Sink>(port);
}

void runOnWorker(std::function<void()> work) { pool().run(std::move(work)); }

void OpTable::sync(nativewire::Op op, Sync f) { entries[static_cast<int>(op)].sync = std::move(f); }
void OpTable::async(nativewire::Op op, Async f) { entries[static_cast<int>(op)].async = std::move(f); }

// Must be called inside a catch handler, since it rethrows the active exception to sort it. An
// OpFailure becomes a failure reply; a WireError or any other exception becomes a panic reply.
std::string replyForCurrentException() {
  try {
    throw;
  } catch (const OpFailure& e) {
    return failureReply(e.what());
  } catch (const WireError& e) {
    return panicReply(std::string("bad request: ") + e.what());
  } catch (const std::exception& e) {
    return panicReply(e.what());
  } catch (...) {
    return panicReply("unknown native failure");
  }
}

}  // namespace nativeapi

using namespace nativeapi;

extern "C" {

int32_t nativeapi_interface_fingerprint(void) {
#ifdef NATIVEAPI_FINGERPRINT_OVERRIDE
  return NATIVEAPI_FINGERPRINT_OVERRIDE;
#else
  return nativewire::kInterfaceFingerprint;
#endif
}

// Replacing the function redirects every later post, including those of open sinks.
int64_t nativeapi_init_messaging(NativeApiPostFn post, void* runtimeData) {
  std::lock_guard lock(messaging().mutex);
  messaging().post = post;
  messaging().data = runtimeData;
  return 0;
}

void nativeapi_shutdown(void) {
  // Services stop first, then the pool, whose workers finish their queued work. The post function
  // is cleared last, so that work can still post its replies.
  stopServices();
  pool().stop();
  std::lock_guard lock(messaging().mutex);
  messaging().post = nullptr;
  messaging().data = nullptr;
}

uint8_t* nativeapi_new_buffer(int32_t length) {
  // Zero or negative lengths get one byte, so the result can still be handed to a dispatch call.
  return static_cast<uint8_t*>(std::malloc(length > 0 ? static_cast<std::size_t>(length) : 1));
}

uint8_t* nativeapi_resize_buffer(uint8_t* buffer, int32_t, int32_t newLength) {
  return static_cast<uint8_t*>(
      std::realloc(buffer, newLength > 0 ? static_cast<std::size_t>(newLength) : 1));
}

// Takes ownership of buffer and frees it once the handler has run; the returned reply must go back
// through nativeapi_free_reply.
NativeApiReply nativeapi_dispatch_sync(int32_t op, uint8_t* buffer, int32_t, int32_t length) {
  std::string reply;
  const auto* entry = entryFor(op);
  try {
    if (entry == nullptr || !entry->sync) {
      reply = panicReply("operation " + std::to_string(op) + " is not synchronous");
    } else {
      Reader r(buffer, length > 0 ? static_cast<std::size_t>(length) : 0);
      reply = entry->sync(r);
    }
  } catch (...) {
    reply = replyForCurrentException();
  }
  std::free(buffer);
  return toReply(reply);
}

void nativeapi_dispatch_async(int32_t op, int64_t port, uint8_t* buffer, int32_t, int32_t length) {
  const auto* entry = entryFor(op);
  std::function<std::string()> work;
  std::string immediate;
  try {
    Reader r(buffer, length > 0 ? static_cast<std::size_t>(length) : 0);
    if (entry != nullptr && entry->async) {
      work = entry->async(r);
    } else {
      immediate = panicReply("operation " + std::to_string(op) + " is not asynchronous");
    }
  } catch (...) {
    immediate = replyForCurrentException();
  }
  // The buffer is freed before the work runs, so work returned by a handler must hold its own
  // copies and never the Reader or views into the request.
  std::free(buffer);
  // Unknown operations and decode failures are answered at once from the calling thread, without
  // the pool.
  if (!work) {
    postToPort(port, immediate);
    return;
  }
  runOnWorker([port, work = std::move(work)] {
    std::string reply;
    try {
      // Exceptions thrown by the work become replies on the worker, so a throwing call still posts
      // an answer.
      reply = work();
    } catch (...) {
      reply = replyForCurrentException();
    }
    postToPort(port, reply);
  });
}

void nativeapi_free_reply(NativeApiReply reply) { std::free(reply.data); }

int32_t nativeapi_test_call_count(int32_t op) {
  // Same range as entryFor; out-of-range numbers report 0.
  if (op <= 0 || op >= 80) return 0;
  return callCounts()[op].load();
}

}  // extern "C"

namespace nativeapi {
void logWarning(const std::string& message) { std::fprintf(stderr, "native_api: %s\n", message.c_str()); }
}  // namespace nativeapi
