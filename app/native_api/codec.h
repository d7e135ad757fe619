// The bridge's byte codec on the client side: the request writer (building
// straight into a buffer of the library's allocator), the reply reader, and
// the failures a call can end in. Values are little-endian, back to back,
// with no tags; the operation table fixes the types. UI thread only.
//
//   NativeWriter w(allocator);
//   w.u64(offset).text("ab");
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/native_api/wire_enums.h"

namespace zorvik {

// Every failure of the bridge itself derives from this.
class NativeBridgeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
// The bridge is not bound, bound twice, or the library does not fit.
class NativeStateError : public NativeBridgeError {
 public:
  using NativeBridgeError::NativeBridgeError;
};
// A reply that does not decode as its type.
class NativeDecodeError : public NativeBridgeError {
 public:
  using NativeBridgeError::NativeBridgeError;
};
// The library reported a panic; what() is its message.
class NativePanic : public NativeBridgeError {
 public:
  using NativeBridgeError::NativeBridgeError;
};
// A failure reply for an operation that declares none; keeps the raw reply.
class NativeGenericFailure : public NativeBridgeError {
 public:
  NativeGenericFailure(std::string message, std::string raw)
      : NativeBridgeError(std::move(message)), raw_(std::move(raw)) {}
  const std::string& raw() const { return raw_; }

 private:
  std::string raw_;
};
// A handle used after dispose.
class DisposedHandleError : public NativeBridgeError {
 public:
  using NativeBridgeError::NativeBridgeError;
};
// The declared error text of an operation.
class NativeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

using EditorOpenErrorKind = nativewire::EditorOpenErrorKind;
std::string toString(EditorOpenErrorKind kind);

// The failure of the operations that open text.
class EditorOpenError : public std::runtime_error {
 public:
  EditorOpenError(EditorOpenErrorKind kind, std::string message)
      : std::runtime_error(message), kind_(kind), message_(std::move(message)) {}
  EditorOpenErrorKind kind() const { return kind_; }
  const std::string& message() const { return message_; }
  bool operator==(const EditorOpenError& o) const { return kind_ == o.kind_ && message_ == o.message_; }

 private:
  EditorOpenErrorKind kind_;
  std::string message_;
};

// The library's allocator for request buffers.
struct NativeAllocator {
  std::uint8_t* (*allocate)(std::int32_t length) = nullptr;
  std::uint8_t* (*resize)(std::uint8_t* buffer, std::int32_t oldLength, std::int32_t newLength) = nullptr;
  // Gives back a buffer that was never sent.
  std::function<void(std::uint8_t*)> discard;
};

class NativeWriter {
 public:
  explicit NativeWriter(const NativeAllocator& allocator);
  NativeWriter(const NativeWriter&) = delete;
  NativeWriter& operator=(const NativeWriter&) = delete;
  // An unsent buffer goes back to the library; handles retained for it are released.
  ~NativeWriter();

  NativeWriter& boolean(bool v);
  NativeWriter& u32(std::uint32_t v);
  NativeWriter& i32(std::int32_t v);
  NativeWriter& u64(std::uint64_t v);
  NativeWriter& f64(double v);
  NativeWriter& count(std::size_t n);
  NativeWriter& bytes(std::string_view b);
  // Any list of small integers; each is one byte.
  NativeWriter& byteList(const std::vector<int>& b);
  NativeWriter& text(std::string_view t) { return bytes(t); }
  template <typename E>
  NativeWriter& enumeration(E e) { return u32(static_cast<std::uint32_t>(e)); }
  NativeWriter& absent() { return boolean(false); }
  template <typename T, typename F>
  NativeWriter& optional(const std::optional<T>& v, F write) {
    boolean(v.has_value());
    if (v) write(*this, *v);
    return *this;
  }
  // A handle argument: retained now; the reference travels with the request.
  NativeWriter& handle(void* pointer, void (*retain)(void*), void (*release)(void*));

  std::uint8_t* data() const { return buffer_; }
  std::int32_t capacity() const { return capacity_; }
  std::int32_t length() const { return length_; }
  // The buffer now belongs to the library.
  void handOver();

 private:
  std::uint8_t* reserve(std::size_t n);

  const NativeAllocator& allocator_;
  std::uint8_t* buffer_ = nullptr;
  std::int32_t capacity_ = 0;
  std::int32_t length_ = 0;
  std::vector<std::pair<void*, void (*)(void*)>> retained_;
};

class NativeReader {
 public:
  explicit NativeReader(std::string_view bytes) : bytes_(bytes) {}

  bool boolean() { return take(1)[0] != 0; }
  std::uint32_t u32() { return fixed<std::uint32_t>(); }
  std::int32_t i32() { return fixed<std::int32_t>(); }
  std::uint64_t u64() { return fixed<std::uint64_t>(); }
  double f64() { return fixed<double>(); }
  std::int32_t count();
  std::string bytes();
  std::string text();
  template <typename E>
  E enumeration(std::int32_t valueCount) {
    const auto i = fixed<std::int32_t>();
    if (i < 0 || i >= valueCount) {
      throw NativeDecodeError("enumeration index " + std::to_string(i) + " is out of range");
    }
    return static_cast<E>(i);
  }
  template <typename F>
  auto optional(F read) -> std::optional<decltype(read(*this))> {
    if (!boolean()) return std::nullopt;
    return read(*this);
  }
  template <typename F>
  auto list(F read) -> std::vector<decltype(read(*this))> {
    const auto n = count();
    std::vector<decltype(read(*this))> out;
    out.reserve(static_cast<std::size_t>(std::min<std::int32_t>(n, 4096)));
    for (std::int32_t i = 0; i < n; ++i) out.push_back(read(*this));
    return out;
  }
  std::size_t remaining() const { return bytes_.size() - offset_; }

 private:
  const char* take(std::size_t n);
  template <typename T>
  T fixed() {
    T v;
    std::memcpy(&v, take(sizeof(T)), sizeof(T));
    return v;
  }

  std::string_view bytes_;
  std::size_t offset_ = 0;
};

// How a reply's failure payload is read: nothing for operations without a
// declared failure.
using NativeErrorDecoder = std::function<std::exception_ptr(NativeReader&)>;
std::exception_ptr decodeErrorText(NativeReader& r);
std::exception_ptr decodeEditorOpenError(NativeReader& r);

// Decodes one reply: calls onSuccess with a reader over the payload, or
// throws the failure. Returns false for the stream-closed action.
bool decodeReply(std::string_view reply, const NativeErrorDecoder& onError,
                 const std::function<void(NativeReader&)>& onSuccess);

}  // namespace zorvik
