// Base of every object the client holds as a handle. The count is atomic
// because the client may release from any thread. A fresh object holds the
// one reference that a handle result hands to the client.
#pragma once

#include <atomic>
#include <cstdint>
#include <utility>

namespace nativeapi {

class RefCounted {
 public:
  RefCounted() = default;
  RefCounted(const RefCounted&) = delete;
  RefCounted& operator=(const RefCounted&) = delete;
  virtual ~RefCounted() = default;

  void retain() { refs_.fetch_add(1, std::memory_order_relaxed); }
  void release() {
    if (refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
  }
  // Estimate of the native memory behind the handle, for the client's hint.
  virtual std::int32_t externalSize() const { return 64; }

 private:
  std::atomic<int> refs_{1};
};

// Owning pointer to a RefCounted object.
template <typename T>
class Ref {
 public:
  Ref() = default;
  static Ref adopt(T* p) { Ref r; r.p_ = p; return r; }
  static Ref share(T* p) { if (p) p->retain(); return adopt(p); }
  Ref(const Ref& o) : p_(o.p_) { if (p_) p_->retain(); }
  Ref(Ref&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  Ref& operator=(Ref o) { std::swap(p_, o.p_); return *this; }
  ~Ref() { if (p_) p_->release(); }

  T* get() const { return p_; }
  T* operator->() const { return p_; }
  T& operator*() const { return *p_; }
  explicit operator bool() const { return p_ != nullptr; }
  // Hands the reference to the client (a handle result).
  T* leak() { return std::exchange(p_, nullptr); }

 private:
  T* p_ = nullptr;
};

template <typename T, typename... A>
Ref<T> makeRef(A&&... a) { return Ref<T>::adopt(new T(std::forward<A>(a)...)); }

}  // namespace nativeapi
