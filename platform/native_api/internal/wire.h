// Library-side reader and writer of the bridge's byte codec: little-endian
// values back to back, counts as u32, text as counted UTF-8, optionals behind
// a presence byte. Not thread-safe; one per request or reply.
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace nativeapi {

// A request that does not decode: reported to the client as a failure.
class WireError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Reader {
 public:
  Reader(const std::uint8_t* data, std::size_t length) : data_(data), length_(length) {}

  bool boolean() { return take(1)[0] != 0; }
  std::uint32_t u32() { return fixed<std::uint32_t>(); }
  std::int32_t i32() { return fixed<std::int32_t>(); }
  std::uint64_t u64() { return fixed<std::uint64_t>(); }
  double f64() { return fixed<double>(); }
  std::int32_t count() {
    const auto n = fixed<std::int32_t>();
    if (n < 0) throw WireError("negative count in request");
    return n;
  }
  std::string_view bytes() {
    const auto n = static_cast<std::size_t>(count());
    return {reinterpret_cast<const char*>(take(n)), n};
  }
  std::string text();
  template <typename E>
  E enumeration(std::int32_t valueCount) {
    const auto i = fixed<std::int32_t>();
    if (i < 0 || i >= valueCount) throw WireError("enumeration index out of range");
    return static_cast<E>(i);
  }
  bool present() { return boolean(); }
  void* handle() { return reinterpret_cast<void*>(static_cast<std::uintptr_t>(u64())); }
  bool atEnd() const { return offset_ == length_; }
  // The whole request, whatever has been read.
  std::string_view whole() const { return {reinterpret_cast<const char*>(data_), length_}; }

 private:
  const std::uint8_t* take(std::size_t n) {
    if (length_ - offset_ < n) throw WireError("request is shorter than its arguments");
    const auto* p = data_ + offset_;
    offset_ += n;
    return p;
  }
  template <typename T>
  T fixed() {
    T v;
    std::memcpy(&v, take(sizeof(T)), sizeof(T));  // the host is little-endian
    return v;
  }

  const std::uint8_t* data_;
  std::size_t length_;
  std::size_t offset_ = 0;
};

class Writer {
 public:
  explicit Writer(std::uint8_t action = 0) { out_.push_back(static_cast<char>(action)); }

  Writer& boolean(bool v) { out_.push_back(v ? 1 : 0); return *this; }
  Writer& u32(std::uint32_t v) { return fixed(v); }
  Writer& i32(std::int32_t v) { return fixed(v); }
  Writer& u64(std::uint64_t v) { return fixed(v); }
  Writer& f64(double v) { return fixed(v); }
  Writer& count(std::size_t n) {
    if (n > 0x7fffffffu) throw WireError("reply list is too long");
    return fixed(static_cast<std::uint32_t>(n));
  }
  Writer& bytes(std::string_view b) { count(b.size()); out_.append(b); return *this; }
  Writer& text(std::string_view t) { return bytes(t); }
  Writer& enumeration(std::int32_t index) { return fixed(index); }
  Writer& absent() { return boolean(false); }
  Writer& handle(void* p, std::int32_t externalSize) {
    u64(static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(p)));
    return i32(externalSize);
  }
  const std::string& data() const { return out_; }
  std::string take() { return std::move(out_); }

 private:
  template <typename T>
  Writer& fixed(T v) {
    char b[sizeof(T)];
    std::memcpy(b, &v, sizeof(T));
    out_.append(b, sizeof(T));
    return *this;
  }

  std::string out_;
};

// Whole-buffer UTF-8 check (no overlongs, no surrogates, at most U+10FFFF).
bool isValidUtf8(std::string_view s);

// Replies with no payload or a failure text.
std::string successReply();
std::string failureReply(std::string_view message);
std::string panicReply(std::string_view message);
std::string streamClosedReply();

}  // namespace nativeapi
