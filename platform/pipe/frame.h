// Length-prefixed frames of the pipe: a 4-byte little-endian length, then the
// payload. Shared by the native pipe server and the stand-in core so both
// sides agree byte for byte. Not thread-safe; one decoder per connection.
//
//   FrameDecoder in;
//   in.feed(bytes);
//   while (auto payload = in.next()) handle(*payload);
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace pipes {

inline constexpr std::uint32_t kMaxFrameBytes = 64u * 1024u * 1024u;

// A frame above kMaxFrameBytes: the connection must end.
class FrameError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The frame for a payload; throws FrameError when it is too large to send.
std::string encodeFrame(std::string_view payload);

class FrameDecoder {
 public:
  void feed(std::string_view bytes) { buffer_.append(bytes); }
  // The next whole payload, or nothing until more bytes arrive.
  // Throws FrameError on a length above kMaxFrameBytes.
  std::optional<std::string> next();
  std::size_t buffered() const { return buffer_.size() - offset_; }

 private:
  std::string buffer_;
  std::size_t offset_ = 0;
};

}  // namespace pipes
