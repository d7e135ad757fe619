/*
 * Encodes and decodes length-prefixed frames. encodeFrame puts a little-endian 32-bit size in
 * front of a payload, and FrameDecoder holds the bytes it is fed, hands back each whole payload in
 * turn, and advances a read offset instead of erasing at once.
 */
#include "platform/pipe/frame.h"

namespace pipes {

std::string encodeFrame(std::string_view payload) {
  if (payload.size() > kMaxFrameBytes) {
    throw FrameError("frame of " + std::to_string(payload.size()) + " bytes is too large");
  }
  const auto n = static_cast<std::uint32_t>(payload.size());
  std::string out;
  out.reserve(4 + payload.size());
  // Least significant byte first: a length of 300 gives 0x2C, 0x01, 0, 0.
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((n >> (8 * i)) & 0xff));
  out.append(payload);
  return out;
}

std::optional<std::string> FrameDecoder::next() {
  if (buffer_.size() - offset_ < 4) return std::nullopt;
  std::uint32_t n = 0;
  for (int i = 0; i < 4; ++i) {
    n |= static_cast<std::uint32_t>(static_cast<unsigned char>(buffer_[offset_ + i])) << (8 * i);
  }
  // The length is checked before the body arrives, so an oversized announcement fails at once
  // instead of buffering up to 4 GiB.
  if (n > kMaxFrameBytes) {
    throw FrameError("incoming frame of " + std::to_string(n) + " bytes is too large");
  }
  // Cannot underflow, because at least four unread bytes were checked above.
  if (buffer_.size() - offset_ - 4 < n) return std::nullopt;
  std::string payload = buffer_.substr(offset_ + 4, n);
  offset_ += 4 + n;
  // Compact once the consumed prefix dominates, so long streams stay small.
  if (offset_ > 65536 && offset_ * 2 > buffer_.size()) {
    buffer_.erase(0, offset_);
    offset_ = 0;
  }
  return payload;
}

}  // namespace pipes
