/*
 * Encodes bridge requests and decodes bridge replies. NativeWriter appends fixed-size values and
 * length-prefixed byte runs into a buffer from the library's allocator, growing it through resize.
 * After handOver the library owns that buffer; otherwise the destructor discards it and releases
 * the handles it retained. NativeReader walks a reply from the front and throws NativeDecodeError
 * on short input, negative counts or invalid UTF-8 text. decodeReply splits off the action byte
 * and routes the payload to the success callback, the failure decoder or an exception.
 */
#include "app/native_api/codec.h"

#include <cstring>

namespace zorvik {

std::string toString(EditorOpenErrorKind kind) {
  switch (kind) {
    case EditorOpenErrorKind::notFound: return "EditorOpenErrorKind.notFound";
    case EditorOpenErrorKind::notUtf8: return "EditorOpenErrorKind.notUtf8";
    case EditorOpenErrorKind::unreadable: return "EditorOpenErrorKind.unreadable";
  }
  return "EditorOpenErrorKind.unknown";
}

NativeWriter::NativeWriter(const NativeAllocator& allocator) : allocator_(allocator) {
  // Starts at eight bytes; a null from allocate becomes an exception.
  buffer_ = allocator_.allocate(8);
  if (buffer_ == nullptr) throw NativeBridgeError("the library could not allocate a request");
  capacity_ = 8;
}

NativeWriter::~NativeWriter() {
  // Releases each retained handle, balancing handle(), unless handOver emptied the list. The
  // buffer is discarded only if it was never handed over and a discard function is set.
  for (auto [p, release] : retained_) release(p);
  if (buffer_ != nullptr && allocator_.discard) allocator_.discard(buffer_);
}

void NativeWriter::handOver() {
  buffer_ = nullptr;
  retained_.clear();
}

std::uint8_t* NativeWriter::reserve(std::size_t n) {
  const std::size_t needed = static_cast<std::size_t>(length_) + n;
  if (needed > 0x7fffffffu) throw NativeBridgeError("request is too large");
  if (needed > static_cast<std::size_t>(capacity_)) {
    // Doubles, but grows at least to what is needed: with capacity 8 and length 6, reserving 4
    // needs 10 and grows to 16. The size is capped at the int32 maximum because lengths are int32.
    const std::size_t grown = std::max(needed, static_cast<std::size_t>(capacity_) * 2);
    const auto next = static_cast<std::int32_t>(std::min<std::size_t>(grown, 0x7fffffffu));
    auto* b = allocator_.resize(buffer_, capacity_, next);
    if (b == nullptr) throw NativeBridgeError("the library could not grow a request");
    buffer_ = b;
    capacity_ = next;
  }
  // resize may move the buffer, so the returned pointer stays good only until the next write.
  auto* at = buffer_ + length_;
  length_ += static_cast<std::int32_t>(n);
  return at;
}

NativeWriter& NativeWriter::boolean(bool v) {
  *reserve(1) = v ? 1 : 0;
  return *this;
}
NativeWriter& NativeWriter::u32(std::uint32_t v) { std::memcpy(reserve(4), &v, 4); return *this; }
NativeWriter& NativeWriter::i32(std::int32_t v) { std::memcpy(reserve(4), &v, 4); return *this; }
NativeWriter& NativeWriter::u64(std::uint64_t v) { std::memcpy(reserve(8), &v, 8); return *this; }
NativeWriter& NativeWriter::f64(double v) { std::memcpy(reserve(8), &v, 8); return *this; }
NativeWriter& NativeWriter::count(std::size_t n) {
  // Written as u32 but kept within int32 range, which matches the reader's rejection of negative
  // counts.
  if (n > 0x7fffffffu) throw NativeBridgeError("list is too long for the bridge");
  return u32(static_cast<std::uint32_t>(n));
}
NativeWriter& NativeWriter::bytes(std::string_view b) {
  count(b.size());
  if (!b.empty()) std::memcpy(reserve(b.size()), b.data(), b.size());
  return *this;
}
NativeWriter& NativeWriter::byteList(const std::vector<int>& b) {
  count(b.size());
  auto* at = reserve(b.size());
  // Each int keeps only its low byte, so 300 is written as 44.
  for (std::size_t i = 0; i < b.size(); ++i) at[i] = static_cast<std::uint8_t>(b[i]);
  return *this;
}

NativeWriter& NativeWriter::handle(void* pointer, void (*retain)(void*), void (*release)(void*)) {
  // The handle is retained before anything is written; if the request is never handed over, the
  // destructor releases it.
  retain(pointer);
  retained_.emplace_back(pointer, release);
  return u64(static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(pointer)));
}

const char* NativeReader::take(std::size_t n) {
  // Compares against the bytes left instead of adding to offset_, so a huge n cannot overflow.
  if (bytes_.size() - offset_ < n) throw NativeDecodeError("reply is shorter than its type needs");
  const char* p = bytes_.data() + offset_;
  offset_ += n;
  return p;
}

std::int32_t NativeReader::count() {
  const auto n = fixed<std::int32_t>();
  if (n < 0) throw NativeDecodeError("negative count " + std::to_string(n) + " in reply");
  return n;
}

std::string NativeReader::bytes() {
  const auto n = static_cast<std::size_t>(count());
  return std::string(take(n), n);
}

namespace {

bool validUtf8(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const auto* end = p + s.size();
  while (p < end) {
    const unsigned c = *p;
    if (c < 0x80) { ++p; continue; }
    std::size_t n;
    std::uint32_t cp;
    if ((c & 0xe0) == 0xc0) { n = 1; cp = c & 0x1f; }
    else if ((c & 0xf0) == 0xe0) { n = 2; cp = c & 0x0f; }
    else if ((c & 0xf8) == 0xf0) { n = 3; cp = c & 0x07; }
    else return false;
    // n continuation bytes must follow the lead byte; fewer remaining means the text is truncated.
    if (static_cast<std::size_t>(end - p) <= n) return false;
    for (std::size_t i = 1; i <= n; ++i) {
      if ((p[i] & 0xc0) != 0x80) return false;
      cp = (cp << 6) | (p[i] & 0x3f);
    }
    static constexpr std::uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    // Rejects overlong forms, values past U+10FFFF and surrogate halves. For example, C0 80
    // decodes to 0, which is below the 0x80 minimum for two bytes.
    if (cp < kMin[n] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return false;
    p += n + 1;
  }
  return true;
}

}  // namespace

std::string NativeReader::text() {
  auto s = bytes();
  if (!validUtf8(s)) throw NativeDecodeError("reply text is not valid UTF-8");
  return s;
}

std::exception_ptr decodeErrorText(NativeReader& r) { return std::make_exception_ptr(NativeError(r.text())); }

std::exception_ptr decodeEditorOpenError(NativeReader& r) {
  const auto kind = r.enumeration<EditorOpenErrorKind>(3);
  return std::make_exception_ptr(EditorOpenError(kind, r.text()));
}

bool decodeReply(std::string_view reply, const NativeErrorDecoder& onError,
                 const std::function<void(NativeReader&)>& onSuccess) {
  if (reply.empty()) throw NativeDecodeError("empty reply");
  // The first byte picks the outcome and the rest is the payload: 0 success, 1 declared failure, 2
  // stream closed, 3 library panic.
  const auto action = static_cast<std::uint8_t>(reply[0]);
  NativeReader r(reply.substr(1));
  switch (action) {
    case 0:
      onSuccess(r);
      return true;
    case 1:
      if (!onError) {
        // The raw text kept is the whole reply, including the action byte.
        throw NativeGenericFailure("a failure reply arrived for an operation without a failure decoder",
                                   std::string(reply));
      }
      std::rethrow_exception(onError(r));
    case 2:
      return false;
    case 3:
      throw NativePanic(r.text());
    default:
      throw NativeBridgeError("Unsupported message (action=" + std::to_string(action) + ")");
  }
}

}  // namespace zorvik
