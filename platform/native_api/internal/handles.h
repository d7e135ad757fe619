// The handle types the client holds: ropes, rope uploads and pipe servers.
// A handle argument arrives with one reference that the call owns; argRef
// adopts it so the call drops it when it ends.
#pragma once

#include <mutex>
#include <string>

#include "platform/native_api/internal/ref_counted.h"
#include "platform/native_api/internal/wire.h"
#include "platform/native_api/rope.h"

namespace nativeapi {

struct RopeHandle : RefCounted {
  explicit RopeHandle(Rope r) : rope(std::move(r)) {}
  std::int32_t externalSize() const override {
    return static_cast<std::int32_t>(std::min<std::size_t>(rope.lenBytes() + 64, 0x7fffffff));
  }
  Rope rope;
};

struct RopeUploadHandle : RefCounted {
  std::mutex mutex;
  std::string bytes;
};

template <typename T>
Ref<T> argRef(Reader& r) {
  auto* p = static_cast<T*>(r.handle());
  if (p == nullptr) throw WireError("null handle");
  return Ref<T>::adopt(p);
}

template <typename T>
Writer& writeHandle(Writer& w, Ref<T> h) {
  const auto size = h->externalSize();
  return w.handle(h.leak(), size);
}

}  // namespace nativeapi
