// The code editor's text buffer, held in the native library as a rope, and
// the incremental builder that loads large byte buffers in chunks. Offsets
// and lengths count code points; lines end at '\n'. UI thread only.
//
//   auto rope = co_await RopeBridge::load(bytes);
//   auto n = rope.lenLines();
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/native_api/handle.h"
#include "platform/runtime/future.h"

namespace zorvik {

class RopeBridge {
 public:
  // Chunk size of uploads: buffers up to this size load in one call.
  static constexpr std::size_t kUploadChunk = 262144;

  RopeBridge() = default;
  explicit RopeBridge(NativeHandle handle) : handle_(std::move(handle)) {}

  static RopeBridge create(const std::string& text);
  static rt::Future<RopeBridge> fromUtf8(std::string bytes);
  static rt::Future<RopeBridge> openFile(const std::string& path);
  // The editor's loader: one call for small buffers, chunked uploads above.
  static rt::Future<RopeBridge> load(std::string bytes);

  std::vector<std::string> cachedLinesRange(std::uint64_t startLine, std::uint64_t endLine) const;
  std::uint64_t charToLine(std::uint64_t offset) const;
  std::string getText() const;
  void insert(std::uint64_t offset, const std::string& text) const;
  std::uint64_t lenChars() const;
  std::uint64_t lenLines() const;
  std::string line(std::uint64_t index) const;
  std::uint64_t lineToChar(std::uint64_t line) const;
  void remove(std::uint64_t start, std::uint64_t end) const;
  bool sameText(const RopeBridge& other, std::uint64_t spliceStart = 0, std::uint64_t spliceLength = 0,
                const std::string& spliceText = {}) const;
  std::string slice(std::uint64_t start, std::uint64_t end) const;
  RopeBridge snapshot() const;
  rt::Future<std::string> utf8Bytes() const;

  void dispose() { handle_.dispose(); }
  bool isDisposed() const { return handle_.isDisposed(); }
  const NativeHandle& handle() const { return handle_; }

 private:
  NativeHandle handle_;
};

class RopeUpload {
 public:
  RopeUpload() = default;
  explicit RopeUpload(NativeHandle handle) : handle_(std::move(handle)) {}

  static RopeUpload create(std::uint64_t expectedBytes);
  rt::Future<void> push(std::string chunk) const;
  rt::Future<RopeBridge> finish() const;

  void dispose() { handle_.dispose(); }
  const NativeHandle& handle() const { return handle_; }

 private:
  NativeHandle handle_;
};

}  // namespace zorvik
