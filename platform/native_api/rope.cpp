/*
 * Stores text as an immutable tree of shared nodes: UTF-8 leaves of up to kMaxLeaf bytes, and
 * inner nodes that cache the byte, code-point and line-feed totals of their subtree. Edits never
 * change a node. split cuts the tree at a character offset into two trees, and join rebuilds a
 * height-checked tree from two, so insert and remove are each a split followed by joins. Queries
 * descend by the cached counts to a single leaf and scan only that leaf. Byte-range reads walk
 * leaves in order with ChunkCursor.
 */
#include "platform/native_api/rope.h"

#include <algorithm>
#include <cstring>

namespace nativeapi {

// Leaves hold up to this many bytes; small neighbours merge on concatenation
// so that typing one character at a time does not fragment the tree.
constexpr std::size_t kMaxLeaf = 1024;

// A node with no left child is a leaf, and only leaves use `leaf`; inner nodes always have both
// children, because makeNode returns the single child when the other is missing.
struct Rope::Node {
  NodePtr left, right;
  std::string leaf;
  std::size_t bytes = 0, chars = 0, newlines = 0;
  int height = 0;
  bool isLeaf() const { return !left; }
};

namespace {

using NodePtr = Rope::NodePtr;
using Node = Rope::Node;

// UTF-8 continuation bytes have the form 10xxxxxx; every other byte starts a code point, so
// counting non-continuation bytes counts characters.
bool isContinuation(char c) { return (static_cast<unsigned char>(c) & 0xc0) == 0x80; }

std::size_t countChars(std::string_view s) {
  std::size_t n = 0;
  for (char c : s) n += isContinuation(c) ? 0 : 1;
  return n;
}

// Byte index of the character `chars` within a leaf's text.
std::size_t byteOfChar(std::string_view s, std::size_t chars) {
  // Returns the index of the chars-th lead byte, or the leaf's size when the leaf has no more
  // characters; in "aéb" character 2 is at byte 3.
  std::size_t i = 0;
  for (; i < s.size(); ++i) {
    if (!isContinuation(s[i])) {
      if (chars == 0) return i;
      --chars;
    }
  }
  return s.size();
}

// An empty subtree counts as height -1, so a leaf at height 0 is one above it.
int heightOf(const NodePtr& n) { return n ? n->height : -1; }

NodePtr makeLeaf(std::string text) {
  auto n = std::make_shared<Node>();
  n->bytes = text.size();
  n->chars = countChars(text);
  n->newlines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
  n->leaf = std::move(text);
  return n;
}

// Two leaves that fit together in kMaxLeaf merge into one leaf of height 0 instead of getting a
// parent; this keeps single-character inserts from leaving a row of tiny leaves.
NodePtr makeNode(NodePtr l, NodePtr r) {
  if (!l) return r;
  if (!r) return l;
  if (l->isLeaf() && r->isLeaf() && l->bytes + r->bytes <= kMaxLeaf) {
    return makeLeaf(l->leaf + r->leaf);
  }
  auto n = std::make_shared<Node>();
  n->bytes = l->bytes + r->bytes;
  n->chars = l->chars + r->chars;
  n->newlines = l->newlines + r->newlines;
  n->height = std::max(l->height, r->height) + 1;
  n->left = std::move(l);
  n->right = std::move(r);
  return n;
}

// Both rotations rebuild through makeNode, so counts and heights are recomputed and small leaves
// may merge; rotateLeft needs an inner right child and rotateRight an inner left child.
NodePtr rotateLeft(const NodePtr& n) { return makeNode(makeNode(n->left, n->right->left), n->right->right); }
NodePtr rotateRight(const NodePtr& n) { return makeNode(n->left->left, makeNode(n->left->right, n->right)); }

NodePtr join(const NodePtr& l, const NodePtr& r);

// l is taller than r by more than one: descend l's right spine.
NodePtr joinRight(const NodePtr& l, const NodePtr& r) {
  // Tries to attach r beside the right child lr when their heights are close; otherwise it
  // recurses down the right spine. After rebuilding, it rotates when the new right side is more
  // than one level taller than ll.
  if (l->isLeaf()) return makeNode(l, r);
  const NodePtr& ll = l->left;
  const NodePtr& lr = l->right;
  if (heightOf(lr) <= heightOf(r) + 1) {
    NodePtr t = makeNode(lr, r);
    if (heightOf(t) <= heightOf(ll) + 1) return makeNode(ll, t);
    return rotateLeft(makeNode(ll, rotateRight(t)));
  }
  NodePtr t = joinRight(lr, r);
  NodePtr t2 = makeNode(ll, t);
  if (heightOf(t) <= heightOf(ll) + 1) return t2;
  return rotateLeft(t2);
}

NodePtr joinLeft(const NodePtr& l, const NodePtr& r) {
  if (r->isLeaf()) return makeNode(l, r);
  const NodePtr& rl = r->left;
  const NodePtr& rr = r->right;
  if (heightOf(rl) <= heightOf(l) + 1) {
    NodePtr t = makeNode(l, rl);
    if (heightOf(t) <= heightOf(rr) + 1) return makeNode(t, rr);
    return rotateRight(makeNode(rotateLeft(t), rr));
  }
  NodePtr t = joinLeft(l, rl);
  NodePtr t2 = makeNode(t, rr);
  if (heightOf(t) <= heightOf(rr) + 1) return t2;
  return rotateRight(t2);
}

// Heights within one of each other get a plain parent node; a larger gap sends the shorter tree
// down the spine of the taller one.
NodePtr join(const NodePtr& l, const NodePtr& r) {
  if (!l) return r;
  if (!r) return l;
  if (heightOf(l) > heightOf(r) + 1) return joinRight(l, r);
  if (heightOf(r) > heightOf(l) + 1) return joinLeft(l, r);
  return makeNode(l, r);
}

// Splits at a character offset: [0, at) and [at, end).
std::pair<NodePtr, NodePtr> split(const NodePtr& n, std::size_t at) {
  // Offsets at 0 or past the end return the whole tree on one side, with nothing cut.
  if (!n) return {nullptr, nullptr};
  if (at == 0) return {nullptr, n};
  if (at >= n->chars) return {n, nullptr};
  if (n->isLeaf()) {
    const auto b = byteOfChar(n->leaf, at);
    // The cut falls on a character boundary because byteOfChar lands on a lead byte.
    return {makeLeaf(n->leaf.substr(0, b)), makeLeaf(n->leaf.substr(b))};
  }
  if (at < n->left->chars) {
    auto [a, b] = split(n->left, at);
    // The half that leaves the node is rejoined with the untouched sibling, so both results keep
    // valid counts and heights.
    return {a, join(b, n->right)};
  }
  auto [a, b] = split(n->right, at - n->left->chars);
  return {join(n->left, a), b};
}

// Halves the range at the midpoint, so n leaves give a tree about log2(n) levels high; adjacent
// leaves may still merge in makeNode.
NodePtr buildBalanced(const std::vector<NodePtr>& leaves, std::size_t from, std::size_t to) {
  if (from >= to) return nullptr;
  if (to - from == 1) return leaves[from];
  const std::size_t mid = from + (to - from) / 2;
  return makeNode(buildBalanced(leaves, from, mid), buildBalanced(leaves, mid, to));
}

NodePtr build(std::string_view text) {
  std::vector<NodePtr> leaves;
  leaves.reserve(text.size() / kMaxLeaf + 1);
  std::size_t i = 0;
  // Cuts every kMaxLeaf bytes, backing up to a lead byte; a 2500-byte ASCII text becomes leaves of
  // 1024, 1024 and 452 bytes.
  while (i < text.size()) {
    std::size_t end = std::min(text.size(), i + kMaxLeaf);
    // Never cut inside a character.
    while (end < text.size() && end > i && isContinuation(text[end])) --end;
    leaves.push_back(makeLeaf(std::string(text.substr(i, end - i))));
    i = end;
  }
  return buildBalanced(leaves, 0, leaves.size());
}

// Walks leaves from a byte offset.
class ChunkCursor {
 public:
  // Keeps a stack of the right siblings skipped on the way down, so chunk() can reach the next
  // leaf in order without parent links.
  ChunkCursor(const NodePtr& root, std::size_t byte) {
    const Node* n = root.get();
    while (n != nullptr && !n->isLeaf()) {
      if (byte < n->left->bytes) {
        stack_.push_back(n->right.get());
        n = n->left.get();
      } else {
        byte -= n->left->bytes;
        n = n->right.get();
      }
    }
    // An offset past the end clamps to the end of the last leaf, which gives an empty chunk.
    if (n != nullptr) chunk_ = std::string_view(n->leaf).substr(std::min(byte, n->leaf.size()));
  }
  // The rest of the current chunk; empty at the end of the text.
  std::string_view chunk() {
    // Pops the next pending subtree and descends to its leftmost leaf, pushing right siblings
    // again; this loops past empty leaves.
    while (chunk_.empty() && !stack_.empty()) {
      const Node* n = stack_.back();
      stack_.pop_back();
      while (!n->isLeaf()) {
        stack_.push_back(n->right.get());
        n = n->left.get();
      }
      chunk_ = n->leaf;
    }
    return chunk_;
  }
  // n must not exceed the current chunk's size.
  void advance(std::size_t n) { chunk_.remove_prefix(n); }

 private:
  std::vector<const Node*> stack_;
  std::string_view chunk_;
};

}  // namespace

Rope::Rope(std::string_view utf8) : root_(build(utf8)) {}

std::size_t Rope::lenBytes() const { return root_ ? root_->bytes : 0; }
std::size_t Rope::lenChars() const { return root_ ? root_->chars : 0; }
// A text with k line feeds has k + 1 lines, so an empty rope still has one empty line.
std::size_t Rope::lenLines() const { return (root_ ? root_->newlines : 0) + 1; }
int Rope::height() const { return heightOf(root_); }

std::size_t Rope::lineToChar(std::size_t line) const {
  if (!root_ || line == 0) return 0;
  // Clamps to the last line. The descent then looks for the line-th '\n', and the answer is the
  // character that follows it.
  line = std::min(line, root_->newlines);
  std::size_t acc = 0;
  const Node* n = root_.get();
  while (!n->isLeaf()) {
    if (line <= n->left->newlines) {
      n = n->left.get();
    } else {
      line -= n->left->newlines;
      acc += n->left->chars;
      n = n->right.get();
    }
  }
  std::size_t chars = 0;
  for (char c : n->leaf) {
    if (!isContinuation(c)) ++chars;
    if (c == '\n' && --line == 0) break;
  }
  return acc + chars;
}

std::size_t Rope::charToLine(std::size_t offset) const {
  if (!root_) return 0;
  offset = std::min(offset, root_->chars);
  std::size_t acc = 0;
  const Node* n = root_.get();
  while (!n->isLeaf()) {
    if (offset < n->left->chars) {
      n = n->left.get();
    } else {
      offset -= n->left->chars;
      acc += n->left->newlines;
      n = n->right.get();
    }
  }
  const auto b = byteOfChar(n->leaf, offset);
  return acc + static_cast<std::size_t>(std::count(n->leaf.begin(), n->leaf.begin() + b, '\n'));
}

std::size_t Rope::charToByte(std::size_t offset) const {
  if (!root_) return 0;
  // Offsets at or past the end map to the byte length, which makes an end offset usable as an
  // exclusive bound.
  if (offset >= root_->chars) return root_->bytes;
  std::size_t acc = 0;
  const Node* n = root_.get();
  while (!n->isLeaf()) {
    if (offset < n->left->chars) {
      n = n->left.get();
    } else {
      offset -= n->left->chars;
      acc += n->left->bytes;
      n = n->right.get();
    }
  }
  return acc + byteOfChar(n->leaf, offset);
}

void Rope::forEachChunk(std::size_t byteStart, std::size_t byteEnd,
                        const std::function<bool(std::string_view)>& visit) const {
  byteEnd = std::min(byteEnd, lenBytes());
  if (byteStart >= byteEnd) return;
  ChunkCursor cursor(root_, byteStart);
  std::size_t left = byteEnd - byteStart;
  while (left > 0) {
    auto c = cursor.chunk();
    if (c.empty()) break;
    // Trims the last chunk so that no byte at or after byteEnd reaches the visitor.
    c = c.substr(0, left);
    left -= c.size();
    cursor.advance(c.size());
    if (!visit(c)) break;
  }
}

std::string Rope::bytesRange(std::size_t byteStart, std::size_t byteEnd) const {
  std::string out;
  if (byteEnd > byteStart) out.reserve(byteEnd - byteStart);
  forEachChunk(byteStart, byteEnd, [&](std::string_view c) {
    out.append(c);
    return true;
  });
  return out;
}

std::string Rope::slice(std::size_t start, std::size_t end) const {
  if (end <= start) return {};
  return bytesRange(charToByte(start), charToByte(end));
}

std::string Rope::text() const { return bytesRange(0, lenBytes()); }

std::string Rope::line(std::size_t index) const {
  auto l = lines(index, index + 1);
  return l.empty() ? std::string() : std::move(l.front());
}

std::vector<std::string> Rope::lines(std::size_t startLine, std::size_t endLine) const {
  std::vector<std::string> out;
  endLine = std::min(endLine, lenLines());
  if (startLine >= endLine) return out;
  out.reserve(endLine - startLine);
  const auto from = charToByte(lineToChar(startLine));
  // The end is the start of the line after the range, so each line in the range, including the
  // last, ends with a '\n'. The final line of the text runs to the end instead.
  const auto to = endLine < lenLines() ? charToByte(lineToChar(endLine)) : lenBytes();
  std::string current;
  forEachChunk(from, to, [&](std::string_view c) {
    for (std::size_t nl; (nl = c.find('\n')) != std::string_view::npos;) {
      current.append(c.substr(0, nl));
      out.push_back(std::move(current));
      current.clear();
      c.remove_prefix(nl + 1);
    }
    current.append(c);
    return true;
  });
  // The final line of the text has no '\n' to push it. For "a\nb", lines(0, 2) gives "a" and "b",
  // and lines(0, 1) gives only "a".
  if (out.size() < endLine - startLine) out.push_back(std::move(current));
  return out;
}

void Rope::insert(std::size_t offset, std::string_view utf8) {
  if (utf8.empty()) return;
  // An offset past the end appends to the text.
  auto [a, b] = split(root_, std::min(offset, lenChars()));
  root_ = join(join(a, build(utf8)), b);
}

void Rope::remove(std::size_t start, std::size_t end) {
  end = std::min(end, lenChars());
  if (start >= end) return;
  auto [a, rest] = split(root_, start);
  // rest begins at start, so the removed length is end - start characters of rest.
  auto [gone, b] = split(rest, end - start);
  root_ = join(a, b);
}

bool Rope::rangeEquals(std::size_t byteStart, const Rope& other, std::size_t otherByteStart,
                       std::size_t length) const {
  ChunkCursor x(root_, byteStart), y(other.root_, otherByteStart);
  while (length > 0) {
    auto cx = x.chunk();
    auto cy = y.chunk();
    const auto n = std::min({cx.size(), cy.size(), length});
    // One side ran out of text before length bytes were compared.
    if (n == 0) return false;
    if (std::memcmp(cx.data(), cy.data(), n) != 0) return false;
    x.advance(n);
    y.advance(n);
    length -= n;
  }
  return true;
}

bool Rope::rangeEqualsText(std::size_t byteStart, std::string_view text) const {
  ChunkCursor x(root_, byteStart);
  while (!text.empty()) {
    auto c = x.chunk();
    const auto n = std::min(c.size(), text.size());
    if (n == 0 || std::memcmp(c.data(), text.data(), n) != 0) return false;
    x.advance(n);
    text.remove_prefix(n);
  }
  return true;
}

bool Rope::sameText(const Rope& other, std::size_t spliceStart, std::size_t spliceLength,
                    std::string_view spliceText) const {
  const auto chars = lenChars();
  spliceStart = std::min(spliceStart, chars);
  spliceLength = std::min(spliceLength, chars - spliceStart);
  // Same root and an empty splice means the texts are the same tree, with no scan needed.
  if (spliceLength == 0 && spliceText.empty() && root_ == other.root_) return true;
  const auto headBytes = charToByte(spliceStart);
  const auto tailByte = charToByte(spliceStart + spliceLength);
  const auto tailBytes = lenBytes() - tailByte;
  // Comparing lengths first rejects most mismatches cheaply; "abc" with character 1 replaced by
  // "XY" must be 4 bytes, then it is checked as head "a", splice "XY" and tail "c".
  if (headBytes + spliceText.size() + tailBytes != other.lenBytes()) return false;
  return rangeEquals(0, other, 0, headBytes) &&
         other.rangeEqualsText(headBytes, spliceText) &&
         rangeEquals(tailByte, other, headBytes + spliceText.size(), tailBytes);
}

}  // namespace nativeapi
