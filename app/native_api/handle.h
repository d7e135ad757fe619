// Opaque native handles: a raw pointer to a reference-counted object in the
// library. Copies share one client reference; dispose() releases it once and
// the last copy going away releases it too (the finalizer). Passing a handle
// to an operation retains it for the call. UI thread only.
//
//   RopeBridge rope = RopeBridge::create("text");
//   rope.dispose();
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/native_api/codec.h"

namespace zorvik {

enum class NativeHandleType { ropeBridge, ropeUpload, ipcServer };
std::string toString(NativeHandleType type);

// One handle type's entry points (from NativeLibWire).
struct NativeHandleDescriptor {
  void (*retain)(void*) = nullptr;
  void (*release)(void*) = nullptr;
  void* releaseAddress = nullptr;
};

class NativeHandle {
 public:
  NativeHandle() = default;
  // A handle result: the library counted one reference for the client.
  NativeHandle(NativeHandleType type, void* pointer, std::int32_t externalSize,
               NativeHandleDescriptor descriptor);

  // Releases the client's reference; later uses fail. Idempotent.
  void dispose();
  bool isDisposed() const { return !state_ || state_->pointer == nullptr; }
  std::int32_t externalSize() const { return state_ ? state_->externalSize : 0; }
  NativeHandleType type() const { return state_->type; }
  // The raw pointer, for identity only.
  void* pointer() const;
  // Retains the handle and writes it as an argument; throws DisposedHandleError.
  void writeTo(NativeWriter& w) const;

 private:
  struct State {
    State(NativeHandleType t, void* p, std::int32_t size, NativeHandleDescriptor d)
        : type(t), pointer(p), externalSize(size), descriptor(d) {}
    State(const State&) = delete;
    NativeHandleType type;
    void* pointer;
    std::int32_t externalSize;
    NativeHandleDescriptor descriptor;
    ~State();
  };
  std::shared_ptr<State> state_;
};

}  // namespace zorvik
