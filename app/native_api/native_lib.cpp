/*
 * Loads the native library with dlopen, checks its interface fingerprint and binds its entry
 * points by name, then builds the objects that carry every call. NativePorts maps numbered ports
 * to handlers: the library's post callback copies each message and queues it on the loop, where
 * deliver runs the handler and closes the port once it returns false. NativeCaller encodes
 * arguments into a buffer from the library's own allocator. It then either dispatches
 * synchronously and decodes the reply in place, or opens a one-shot port whose number travels with
 * an async dispatch. Streams also open a long-lived sink port whose number is written after the
 * other arguments. NativeLib::init runs once per process and must finish before api() or wire()
 * are used.
 */
#include "app/native_api/native_lib.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "app/native_api/native_api.h"
#include "platform/runtime/loop.h"

namespace zorvik {

using nativewire::Op;

class NativePorts {
 public:
  // The poster belongs to the loop that ran NativeLib::init; it both runs delivered messages and
  // counts outstanding work.
  explicit NativePorts(std::shared_ptr<rt::Poster> poster) : poster_(std::move(poster)) {}

  // The handler returns false when the port is done. A port that counts as
  // work keeps test loops waiting for its reply.
  std::int64_t open(std::function<bool(const std::string&)> handler, bool countsAsWork) {
    // Port numbers start at 1 and are not reused in a run, so a late message for a closed port
    // cannot reach a newer handler.
    const auto port = next_++;
    handlers_[port] = Entry{std::move(handler), countsAsWork};
    // Counted ports call workerStarted here and workerFinished only in close, so a counted port
    // that is never closed keeps the work count raised.
    if (countsAsWork) poster_->workerStarted();
    return port;
  }

  // Called by the library on any of its threads.
  static bool post(std::int64_t port, const std::uint8_t* data, std::int32_t length, void* self) {
    auto* ports = static_cast<NativePorts*>(self);
    // The posted task runs later on the loop, after this call has returned, so the bytes are
    // copied out of the library's buffer now; a zero or negative length gives an empty message.
    std::string bytes(reinterpret_cast<const char*>(data), length > 0 ? static_cast<std::size_t>(length) : 0);
    return ports->poster_->post([ports, port, bytes = std::move(bytes)] { ports->deliver(port, bytes); });
  }

  void close(std::int64_t port) {
    auto it = handlers_.find(port);
    if (it == handlers_.end()) return;
    if (it->second.countsAsWork) poster_->workerFinished();
    handlers_.erase(it);
  }

 private:
  struct Entry {
    std::function<bool(const std::string&)> handler;
    bool countsAsWork;
  };

  void deliver(std::int64_t port, const std::string& bytes) {
    auto it = handlers_.find(port);
    if (it == handlers_.end()) return;  // closed: late messages are dropped
    // The handler is copied out of the map before it runs, because running it may open or close
    // ports and change the map, and close below erases the entry.
    auto handler = it->second.handler;
    if (!handler(bytes)) close(port);
  }

  std::shared_ptr<rt::Poster> poster_;
  std::unordered_map<std::int64_t, Entry> handlers_;
  std::int64_t next_ = 1;
};

NativeCaller::NativeCaller(const NativeEntryPoints& entries, NativePorts& ports) : entries_(entries), ports_(ports) {
  // Writers grow their buffers through the library's allocator because a finished buffer is handed
  // to the library on dispatch; discard returns a buffer through freeReply with a zero length.
  allocator_.allocate = entries.newBuffer;
  allocator_.resize = entries.resizeBuffer;
  // The reply release entry frees with the same allocator as the buffers.
  allocator_.discard = [free = entries.freeReply](std::uint8_t* b) { free({b, 0}); };
}

void NativeCaller::syncRaw(Op op, const Encode& encode, const NativeErrorDecoder& onError,
                           const std::function<void(NativeReader&)>& onSuccess) {
  NativeWriter w(allocator_);
  encode(w);
  auto* data = w.data();
  const auto capacity = w.capacity();
  const auto length = w.length();
  // The pointer, capacity and length are read before handOver, which gives up the writer's
  // ownership so the dispatched buffer is not freed on this side.
  w.handOver();
  const auto reply = entries_.dispatchSync(static_cast<std::int32_t>(op), data, capacity, length);
  // Frees the reply through freeReply on every exit from this function, including when decoding
  // throws.
  struct Release {
    const NativeEntryPoints& e;
    NativeEntryPoints::Reply r;
    ~Release() { e.freeReply(r); }
  } release{entries_, reply};
  try {
    const std::string_view bytes(reinterpret_cast<const char*>(reply.data),
                                 reply.length > 0 ? static_cast<std::size_t>(reply.length) : 0);
    // decodeReply returns false for a stream end, which a synchronous call may never receive.
    if (!decodeReply(bytes, onError, onSuccess)) throw NativeDecodeError("a stream end arrived as a reply");
  } catch (const NativeBridgeError&) {
    throw;
  } catch (const NativeError&) {
    throw;
  } catch (const EditorOpenError&) {
    throw;
  } catch (const std::exception& e) {
    throw NativePanic(std::string("EXECUTE_SYNC_ABORT ") + e.what());
  }
}

void NativeCaller::asyncRaw(Op op, const Encode& encode, std::function<void(const std::string&)> onReply) {
  NativeWriter w(allocator_);
  encode(w);
  // The reply port is opened before the buffer is dispatched, so the port is already registered
  // when the reply is delivered; it counts as work and closes after its single reply.
  const auto port = ports_.open([onReply = std::move(onReply)](const std::string& reply) {
    onReply(reply);
    return false;  // one reply per call
  }, true);
  auto* data = w.data();
  const auto capacity = w.capacity();
  const auto length = w.length();
  w.handOver();
  entries_.dispatchAsync(static_cast<std::int32_t>(op), port, data, capacity, length);
}

void NativeCaller::streamRaw(Op op, const Encode& encodeBefore, std::function<bool(const std::string&)> onItem) {
  // The sink is not counted as work, so an open stream does not keep test loops waiting; only the
  // one-shot reply port of the call does.
  const auto sink = ports_.open(std::move(onItem), false);
  try {
    asyncRaw(op,
             [&](NativeWriter& w) {
               encodeBefore(w);
               // The sink travels as decimal text after the other arguments, so port 7 is written
               // as "7".
               w.text(std::to_string(sink));
             },
             [](const std::string& reply) {
               // Nobody awaits the call itself; a failure goes to the uncaught handler.
               try {
                 decodeReply(reply, decodeErrorText, [](NativeReader&) {});
               } catch (...) {
                 rt::Loop::current().reportUncaught(std::current_exception());
               }
             });
  } catch (...) {
    // If encoding or dispatch throws, the sink is closed so no handler stays registered for a
    // stream that never started.
    ports_.close(sink);
    throw;
  }
}

const NativeHandleDescriptor& NativeLibWire::descriptor(NativeHandleType type) {
  auto it = descriptors_.find(static_cast<int>(type));
  if (it != descriptors_.end()) return it->second;
  // Any type other than ropeBridge and ropeUpload maps to the ipc server names; for ropeUpload the
  // entries are looked up as nativeapi_rope_upload_retain and nativeapi_rope_upload_release.
  const char* base = type == NativeHandleType::ropeBridge   ? "nativeapi_rope"
                     : type == NativeHandleType::ropeUpload ? "nativeapi_rope_upload"
                                                            : "nativeapi_ipc_server";
  NativeHandleDescriptor d;
  const auto retainName = std::string(base) + "_retain";
  const auto releaseName = std::string(base) + "_release";
  d.retain = reinterpret_cast<void (*)(void*)>(::dlsym(library_, retainName.c_str()));
  d.releaseAddress = ::dlsym(library_, releaseName.c_str());
  d.release = reinterpret_cast<void (*)(void*)>(d.releaseAddress);
  if (d.retain == nullptr || d.release == nullptr) {
    // The message names the retain entry when it is missing, and otherwise the release entry.
    throw NativeStateError("missing native entry point " + (d.retain ? releaseName : retainName));
  }
  // Descriptors are cached per type; the returned reference stays valid after later insertions,
  // because unordered_map keeps element references stable across a rehash.
  return descriptors_.emplace(static_cast<int>(type), d).first->second;
}

struct NativeLib::Bound {
  void* library = nullptr;
  NativeEntryPoints entries;
  std::unique_ptr<NativePorts> ports;
  std::unique_ptr<NativeLibWire> wire;
  std::unique_ptr<NativeCaller> caller;
  std::unique_ptr<NativeLibApiImpl> api;
};

NativeLib& NativeLib::instance() {
  // Never deleted, so the reference stays valid even while static objects are being destroyed.
  static NativeLib* lib = new NativeLib();  // lives to the end of the process
  return *lib;
}

NativeLib::NativeLib() = default;
NativeLib::~NativeLib() = default;

std::string NativeLib::libraryPath() {
  // A non-empty ZORVIK_NATIVE_API wins; an empty value falls through to the executable's
  // directory.
  if (const char* env = std::getenv("ZORVIK_NATIVE_API"); env != nullptr && *env != '\0') return env;
  char exe[PATH_MAX];
  // readlink does not add a terminator, so only n bytes are used; on failure the bare file name is
  // left for dlopen's own search.
  const auto n = ::readlink("/proc/self/exe", exe, sizeof(exe) - 1);
  if (n <= 0) return "libnative_api.so";
  std::string path(exe, static_cast<std::size_t>(n));
  // For an executable at /opt/app/bin/zorvik this gives /opt/app/bin/libnative_api.so; with no
  // slash, rfind's npos plus one is 0 and only the file name is returned.
  return path.substr(0, path.rfind('/') + 1) + "libnative_api.so";
}

rt::Future<void> NativeLib::init() { return init(libraryPath()); }

rt::Future<void> NativeLib::init(std::string path) {
  // bound_ is set only after every entry is bound, so a failed init leaves it null, while a
  // successful bind followed by a failing initApp still blocks a second init.
  if (bound_) throw NativeStateError("the native bridge may not be initialised twice");
  // RTLD_NOW resolves every symbol at open time, so a library with missing dependencies fails here
  // instead of at its first call.
  void* library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char* why = ::dlerror();
    throw NativeStateError("cannot open the native library " + path + ": " + (why ? why : "unknown error"));
  }
  auto bound = std::make_unique<Bound>();
  bound->library = library;
  try {
    auto lookup = [&](const char* name) {
      void* p = ::dlsym(library, name);
      if (p == nullptr) {
        throw NativeStateError(std::string("missing native entry point ") + name +
                               "; the library may not have been loaded correctly (opened from " + path +
                               " with dlopen)");
      }
      return p;
    };
    auto& e = bound->entries;
    e.fingerprint = reinterpret_cast<decltype(e.fingerprint)>(lookup("nativeapi_interface_fingerprint"));
    // The fingerprint is compared before any other entry is bound, so no dispatch entry of a
    // mismatched library is ever called.
    const auto theirs = e.fingerprint();
    if (theirs != nativewire::kInterfaceFingerprint) {
      throw NativeStateError("the client and the native library are out of sync: the client expects interface " +
                             std::to_string(nativewire::kInterfaceFingerprint) + ", the library has " +
                             std::to_string(theirs));
    }
    e.dispatchSync = reinterpret_cast<decltype(e.dispatchSync)>(lookup("nativeapi_dispatch_sync"));
    e.dispatchAsync = reinterpret_cast<decltype(e.dispatchAsync)>(lookup("nativeapi_dispatch_async"));
    e.freeReply = reinterpret_cast<decltype(e.freeReply)>(lookup("nativeapi_free_reply"));
    e.newBuffer = reinterpret_cast<decltype(e.newBuffer)>(lookup("nativeapi_new_buffer"));
    e.resizeBuffer = reinterpret_cast<decltype(e.resizeBuffer)>(lookup("nativeapi_resize_buffer"));
    e.initMessaging = reinterpret_cast<decltype(e.initMessaging)>(lookup("nativeapi_init_messaging"));
    e.shutdown = reinterpret_cast<decltype(e.shutdown)>(lookup("nativeapi_shutdown"));
  } catch (...) {
    // Unbound: the library stays unused (and mapped; unloading code that
    // may have started threads is not worth the risk).
    throw;
  }
  // Ports capture the current loop's poster, which is why replies and stream items arrive on the
  // loop that called init.
  bound->ports = std::make_unique<NativePorts>(rt::Loop::current().poster());
  // A non-zero result from the messaging set-up counts as a refusal.
  if (bound->entries.initMessaging(&NativePorts::post, bound->ports.get()) != 0) {
    throw NativeStateError("the native library refused the messaging set-up");
  }
  bound->wire = std::make_unique<NativeLibWire>(library);
  bound->caller = std::make_unique<NativeCaller>(bound->entries, *bound->ports);
  bound->api = std::make_unique<NativeLibApiImpl>(*bound->caller, *bound->wire);
  // bound_ is stored before initApp is awaited, since initApp itself goes through the bound api
  // and isInitialized reports true from here on.
  bound_ = std::move(bound);
  co_await bound_->api->initApp();
}

NativeLibApi& NativeLib::api() {
  if (!bound_) {
    throw NativeStateError("the native bridge has not been initialised; await NativeLib.init first");
  }
  return *bound_->api;
}

NativeLibWire& NativeLib::wire() {
  if (!bound_) {
    throw NativeStateError("the native bridge has not been initialised; await NativeLib.init first");
  }
  return *bound_->wire;
}

void NativeLib::shutdown() {
  // Does nothing before init and does not reset bound_, so api() still returns the object after
  // shutdown.
  if (bound_) bound_->entries.shutdown();
}

bool isNativeLibInitialized() { return NativeLib::instance().isInitialized(); }

}  // namespace zorvik
