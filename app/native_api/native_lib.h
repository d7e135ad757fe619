// The process-wide entry of the native bridge. NativeLib::init opens
// libnative_api.so, checks its interface fingerprint, hands it the
// message-posting function and binds the dispatch entry points; from then on
// every operation goes through NativeLib::instance().api(). Replies and
// stream items arrive on the loop that called init. UI thread only.
//
//   co_await NativeLib::instance().init();
//   auto rope = RopeBridge::create("text");
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

#include "app/native_api/codec.h"
#include "app/native_api/handle.h"
#include "platform/runtime/future.h"
#include "platform/runtime/stream.h"

namespace zorvik {

class NativeLibApiImpl;
using NativeLibApi = NativeLibApiImpl;

// The library's entry points, bound by name.
struct NativeEntryPoints {
  struct Reply {
    std::uint8_t* data;
    std::int32_t length;
  };
  using PostFn = bool (*)(std::int64_t, const std::uint8_t*, std::int32_t, void*);

  Reply (*dispatchSync)(std::int32_t, std::uint8_t*, std::int32_t, std::int32_t) = nullptr;
  void (*dispatchAsync)(std::int32_t, std::int64_t, std::uint8_t*, std::int32_t, std::int32_t) = nullptr;
  void (*freeReply)(Reply) = nullptr;
  std::uint8_t* (*newBuffer)(std::int32_t) = nullptr;
  std::uint8_t* (*resizeBuffer)(std::uint8_t*, std::int32_t, std::int32_t) = nullptr;
  std::int32_t (*fingerprint)() = nullptr;
  std::int64_t (*initMessaging)(PostFn, void*) = nullptr;
  void (*shutdown)() = nullptr;
};

// The per-handle-type retain and release entries, looked up on first use.
class NativeLibWire {
 public:
  explicit NativeLibWire(void* library) : library_(library) {}
  const NativeHandleDescriptor& descriptor(NativeHandleType type);

 private:
  void* library_;
  std::unordered_map<int, NativeHandleDescriptor> descriptors_;
};

// Ports: numbered receivers on the loop thread for the library's messages.
class NativePorts;

// Runs the three call kinds over the entry points.
class NativeCaller {
 public:
  using Encode = std::function<void(NativeWriter&)>;
  template <class T>
  using Decode = std::function<T(NativeReader&)>;

  NativeCaller(const NativeEntryPoints& entries, NativePorts& ports);

  template <class T>
  T sync(nativewire::Op op, const Encode& encode, const Decode<T>& decode, const NativeErrorDecoder& onError = {}) {
    std::optional<typename rt::internal::Stored<T>::type> out;
    syncRaw(op, encode, onError, [&](NativeReader& r) {
      if constexpr (std::is_void_v<T>) out.emplace();
      else out.emplace(decode(r));
    });
    if constexpr (!std::is_void_v<T>) return std::move(*out);
  }

  template <class T>
  rt::Future<T> async(nativewire::Op op, const Encode& encode, Decode<T> decode, NativeErrorDecoder onError = {}) {
    rt::Completer<T> done;
    asyncRaw(op, encode, [done, decode, onError](const std::string& reply) {
      try {
        std::optional<typename rt::internal::Stored<T>::type> out;
        decodeReply(reply, onError, [&](NativeReader& r) {
          if constexpr (std::is_void_v<T>) out.emplace();
          else out.emplace(decode(r));
        });
        if (!out) throw NativeDecodeError("a stream end arrived as the reply of a call");
        if constexpr (std::is_void_v<T>) done.complete();
        else done.complete(std::move(*out));
      } catch (...) {
        done.completeError(std::current_exception());
      }
    });
    return done.future();
  }

  // The sink is written after `encodeBefore` (the operation's other arguments).
  template <class T>
  rt::Stream<T> stream(nativewire::Op op, const Encode& encodeBefore, Decode<T> decode,
                       NativeErrorDecoder onError = decodeErrorText) {
    rt::StreamController<T> controller;
    // Listened to at once: items wait in the controller until the caller listens.
    streamRaw(op, encodeBefore, [controller, decode, onError](const std::string& reply) {
      try {
        std::optional<T> item;
        const bool more = decodeReply(reply, onError, [&](NativeReader& r) { item.emplace(decode(r)); });
        if (!more) {
          controller.close();
          return false;
        }
        controller.add(std::move(*item));
        return true;
      } catch (...) {
        controller.addError(std::current_exception());
        controller.close();
        return false;
      }
    });
    return controller.stream();
  }

  const NativeAllocator& allocator() const { return allocator_; }

 private:
  void syncRaw(nativewire::Op op, const Encode& encode, const NativeErrorDecoder& onError,
               const std::function<void(NativeReader&)>& onSuccess);
  void asyncRaw(nativewire::Op op, const Encode& encode, std::function<void(const std::string&)> onReply);
  // onItem returns false once the stream has ended.
  void streamRaw(nativewire::Op op, const Encode& encodeBefore, std::function<bool(const std::string&)> onItem);

  const NativeEntryPoints& entries_;
  NativePorts& ports_;
  NativeAllocator allocator_;
};

class NativeLib {
 public:
  // The process-wide instance, created on first use.
  static NativeLib& instance();
  NativeLib();
  ~NativeLib();

  // Opens the library at libraryPath() (or `path`), binds it and runs initApp.
  rt::Future<void> init();
  rt::Future<void> init(std::string path);
  bool isInitialized() const { return bound_ != nullptr; }

  // Throws NativeStateError before init.
  NativeLibApi& api();
  NativeLibWire& wire();

  // Stops the library's threads; for the end of the run.
  void shutdown();

  // $ZORVIK_NATIVE_API, else libnative_api.so beside the running executable.
  static std::string libraryPath();

 private:
  struct Bound;
  std::unique_ptr<Bound> bound_;
};

bool isNativeLibInitialized();

}  // namespace zorvik
