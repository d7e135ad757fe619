// A text buffer for large documents: a balanced tree of UTF-8 chunks whose
// nodes carry byte, character and line-feed counts, so that line and offset
// queries and edits take logarithmic time. Nodes are immutable and shared:
// copying a Rope is O(1) and the copies are independent afterwards (a
// snapshot). Characters are code points; lines end at '\n'. One Rope is not
// safe for concurrent mutation; copies may be read on other threads.
//
//   Rope r("a\nb");
//   r.insert(1, "x");   // "ax\nb"
//   r.lineToChar(1);    // 3
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace nativeapi {

class Rope {
 public:
  struct Node;
  using NodePtr = std::shared_ptr<const Node>;

  Rope() = default;
  // The text must be valid UTF-8 (checked by the callers that read outside input).
  explicit Rope(std::string_view utf8);

  std::size_t lenBytes() const;
  std::size_t lenChars() const;
  std::size_t lenLines() const;

  // Offsets past the end are clamped to the end; line indexes to the last line.
  std::size_t lineToChar(std::size_t line) const;
  std::size_t charToLine(std::size_t offset) const;
  std::size_t charToByte(std::size_t offset) const;
  std::string line(std::size_t index) const;
  std::vector<std::string> lines(std::size_t startLine, std::size_t endLine) const;
  std::string slice(std::size_t start, std::size_t end) const;
  std::string text() const;

  void insert(std::size_t offset, std::string_view utf8);
  void remove(std::size_t start, std::size_t end);

  // Whether this text with [spliceStart, spliceStart + spliceLength) replaced
  // by spliceText equals the other rope's text.
  bool sameText(const Rope& other, std::size_t spliceStart, std::size_t spliceLength,
                std::string_view spliceText) const;

  // Visits the chunks covering bytes [byteStart, byteEnd) in order; stops when
  // the visitor returns false.
  void forEachChunk(std::size_t byteStart, std::size_t byteEnd,
                    const std::function<bool(std::string_view)>& visit) const;

  int height() const;

 private:
  explicit Rope(NodePtr root) : root_(std::move(root)) {}
  std::string bytesRange(std::size_t byteStart, std::size_t byteEnd) const;
  bool rangeEquals(std::size_t byteStart, const Rope& other, std::size_t otherByteStart,
                   std::size_t length) const;
  bool rangeEqualsText(std::size_t byteStart, std::string_view text) const;

  NodePtr root_;
};

}  // namespace nativeapi
