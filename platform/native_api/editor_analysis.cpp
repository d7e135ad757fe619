/*
 * Derives editor structure from a Rope by scanning its text chunk by chunk. computeFolds merges
 * folds from multi-line bracket pairs with folds from indentation, which it gets from indentFolds.
 * guidesForViewport runs indentFolds again, but only over a window of lines around the viewport.
 * matchingBracket scans forward or backward from one bracket, within a fixed budget of characters,
 * and extractWords collects distinct identifiers. registerEditorOperations binds these functions
 * to wire operations; the two asynchronous ones copy the rope while decoding, so the work on the
 * worker holds only that copy.
 */
#include "platform/native_api/editor_analysis.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <map>
#include <unordered_set>

#include "platform/native_api/internal/dispatch.h"
#include "platform/native_api/internal/handles.h"

namespace nativeapi {
namespace {

// Bracket matching runs while painting: look this far and no further.
constexpr std::size_t kBracketScanChars = 200000;
// Indent guides look this many lines around the viewport for their headers.
constexpr std::size_t kGuideContextLines = 2000;

// Marks a line with no text; indentFolds skips such lines, so blank lines neither open nor close a
// fold.
constexpr int kBlank = -1;

// Leading columns of a line, or kBlank for a line of only white space.
int indentOf(std::string_view line, std::size_t tabSize) {
  // A tab size of 0 counts as 1. A tab advances to the next multiple of the tab size: at column 3
  // with size 4 it adds 4 - 3 % 4 = 1 and reaches column 4. A carriage return adds nothing.
  const std::size_t tab = std::max<std::size_t>(tabSize, 1);
  std::size_t col = 0;
  for (char c : line) {
    if (c == ' ') ++col;
    else if (c == '\t') col += tab - col % tab;
    else if (c == '\r') continue;
    else return static_cast<int>(col);
  }
  return kBlank;
}

char closerOf(char c) { return c == '(' ? ')' : c == '[' ? ']' : c == '{' ? '}' : 0; }
char openerOf(char c) { return c == ')' ? '(' : c == ']' ? '[' : c == '}' ? '{' : 0; }

// Indentation folds from the indents of consecutive lines starting at `base`.
void indentFolds(const std::vector<int>& indents, std::int32_t base,
                 std::map<std::int32_t, std::int32_t>& out, bool closeOpenAtEnd,
                 std::vector<std::pair<std::int32_t, int>>* stillOpen = nullptr) {
  // Headers whose blocks are still open, innermost last; the loop below keeps their indents
  // strictly increasing.
  std::vector<std::pair<std::int32_t, int>> stack;  // header line, its indent
  std::int32_t lastNonBlank = -1;
  // Closes the innermost header. Its block ends at the last non-blank line seen before the line
  // that closed it, and a header with no deeper line after it gets no fold. When a bracket fold
  // already starts on that line, out keeps the larger end.
  auto closeTop = [&] {
    const auto [line, _] = stack.back();
    stack.pop_back();
    if (lastNonBlank > line) {
      auto& end = out[line];
      end = std::max(end, lastNonBlank);
    }
  };
  for (std::size_t i = 0; i < indents.size(); ++i) {
    const int d = indents[i];
    if (d == kBlank) continue;
    const auto line = base + static_cast<std::int32_t>(i);
    while (!stack.empty() && stack.back().second >= d) closeTop();
    stack.emplace_back(line, d);
    lastNonBlank = line;
  }
  // Copied before the final closing, so callers can see the headers whose blocks reach the end of
  // the input.
  if (stillOpen != nullptr) *stillOpen = stack;
  if (closeOpenAtEnd) {
    while (!stack.empty()) closeTop();
  }
}

}  // namespace

// Bracket folds and indentation folds go into one map keyed by start line. A line that starts both
// keeps the later end, and the map yields the ranges in start order.
std::vector<FoldRange> computeFolds(const Rope& rope, std::size_t tabSize) {
  std::vector<int> indents;
  indents.reserve(rope.lenLines());
  std::map<std::int32_t, std::int32_t> ends;
  std::vector<std::pair<char, std::int32_t>> brackets;  // opener, its line
  std::string line;
  std::int32_t lineNo = 0;
  auto endLine = [&] {
    indents.push_back(indentOf(line, tabSize));
    line.clear();
    ++lineNo;
  };
  rope.forEachChunk(0, rope.lenBytes(), [&](std::string_view c) {
    for (char ch : c) {
      if (ch == '\n') {
        endLine();
        continue;
      }
      line.push_back(ch);
      // closerOf is non-zero only for '(', '[' and '{', so only openers are pushed, each with its
      // line.
      if (closerOf(ch) != 0) {
        brackets.emplace_back(ch, lineNo);
      } else if (const char open = openerOf(ch); open != 0) {
        // A closer pops only when it matches the innermost opener; a mismatched closer leaves the
        // stack as it is. Openers still on the stack at the end give no fold, and a pair on one
        // line gives none either.
        if (!brackets.empty() && brackets.back().first == open) {
          const auto from = brackets.back().second;
          brackets.pop_back();
          if (lineNo > from) {
            auto& end = ends[from];
            end = std::max(end, lineNo);
          }
        }
      }
    }
    return true;
  });
  // The last line has no newline after it, so it is ended here; a text ending in a newline thus
  // also gets an entry for the empty line after it.
  endLine();
  indentFolds(indents, 0, ends, true);
  std::vector<FoldRange> out;
  out.reserve(ends.size());
  for (const auto& [start, end] : ends) {
    if (end > start) out.push_back({start, end});
  }
  return out;
}

// offset counts characters, not bytes. A character whose slice is longer than one byte is never a
// bracket, so it yields nothing.
std::optional<std::size_t> matchingBracket(const Rope& rope, std::size_t offset) {
  if (offset >= rope.lenChars()) return std::nullopt;
  const auto here = rope.slice(offset, offset + 1);
  if (here.size() != 1) return std::nullopt;
  const char c = here[0];
  if (const char close = closerOf(c); close != 0) {
    int depth = 0;
    std::size_t pos = offset;
    std::optional<std::size_t> found;
    std::size_t scanned = 0;
    // Scans forward from the opener itself, which raises depth to 1; the closer that brings depth
    // back to 0 is the match. Other bracket kinds are ignored. pos skips UTF-8 continuation bytes,
    // so the result is a character offset. After more than kBracketScanChars characters the scan
    // gives up with nothing.
    rope.forEachChunk(rope.charToByte(offset), rope.lenBytes(), [&](std::string_view chunk) {
      for (char ch : chunk) {
        if ((static_cast<unsigned char>(ch) & 0xc0) == 0x80) continue;
        if (ch == c) ++depth;
        else if (ch == close && --depth == 0) {
          found = pos;
          return false;
        }
        ++pos;
        if (++scanned > kBracketScanChars) return false;
      }
      return true;
    });
    return found;
  }
  if (const char open = openerOf(c); open != 0) {
    // Scans back over at most kBracketScanChars characters, starting at depth 1 for the closer.
    // For "(a(b))" with the closer at 5, depth goes 2 at 4, back to 1 at 2, and to 0 at 0, so the
    // result is 0. The opener's byte index is turned back into characters by counting
    // non-continuation bytes.
    const std::size_t lo = offset > kBracketScanChars ? offset - kBracketScanChars : 0;
    const auto before = rope.slice(lo, offset);
    int depth = 1;
    for (std::size_t b = before.size(); b-- > 0;) {
      const char ch = before[b];
      if (ch == c) ++depth;
      else if (ch == open && --depth == 0) {
        std::size_t chars = 0;
        for (std::size_t i = 0; i < b; ++i) chars += (static_cast<unsigned char>(before[i]) & 0xc0) != 0x80;
        return lo + chars;
      }
    }
  }
  return std::nullopt;
}

// Line numbers count from 0, and lastLine is clamped to the last line. Indents are computed over a
// window reaching kGuideContextLines past the viewport on each side, so headers above the viewport
// still produce guides.
std::vector<GuideBlock> guidesForViewport(const Rope& rope, std::size_t firstLine,
                                          std::size_t lastLine, std::size_t tabSize) {
  const std::size_t lines = rope.lenLines();
  if (firstLine >= lines || lastLine < firstLine) return {};
  lastLine = std::min(lastLine, lines - 1);
  const std::size_t top = firstLine > kGuideContextLines ? firstLine - kGuideContextLines : 0;
  const std::size_t bottom = std::min(lines, lastLine + 1 + kGuideContextLines);
  const auto text = rope.lines(top, bottom);
  std::vector<int> indents;
  indents.reserve(text.size());
  for (const auto& l : text) indents.push_back(indentOf(l, tabSize));

  std::map<std::int32_t, std::int32_t> ends;
  std::vector<std::pair<std::int32_t, int>> open;
  indentFolds(indents, static_cast<std::int32_t>(top), ends, false, &open);
  // Blocks still open at the window's end run at least to its last deeper line.
  std::int32_t lastNonBlank = -1;
  for (std::size_t i = indents.size(); i-- > 0;) {
    if (indents[i] != kBlank) {
      lastNonBlank = static_cast<std::int32_t>(top + i);
      break;
    }
  }
  for (const auto& [line, _] : open) {
    if (lastNonBlank > line) ends[line] = std::max(ends[line], lastNonBlank);
  }
  const std::size_t tab = std::max<std::size_t>(tabSize, 1);
  std::vector<GuideBlock> out;
  for (const auto& [start, end] : ends) {
    if (end <= start) continue;
    // Only blocks that overlap firstLine..lastLine are returned.
    if (static_cast<std::size_t>(start) > lastLine || static_cast<std::size_t>(end) < firstLine) continue;
    // start lies inside the window, so start - top indexes its indent. indentLevel counts whole
    // tab widths: 6 columns with tab 4 give level 1 and leadingColumns 6.
    const int cols = indents[static_cast<std::size_t>(start) - top];
    out.push_back({start, end, static_cast<std::int32_t>(cols / static_cast<int>(tab)), cols});
  }
  return out;
}

// Returns distinct words in order of first appearance. A word starts with '_', '$' or a letter and
// continues with those, digits or '-'. Trailing hyphens are dropped and words under 2 bytes are
// skipped, so "a-b--" yields "a-b".
std::vector<std::string> extractWords(const Rope& rope) {
  std::unordered_set<std::string> seen;
  std::vector<std::string> out;
  std::string word;
  std::string pending;  // bytes of a character split across chunks
  auto flush = [&] {
    while (!word.empty() && word.back() == '-') word.pop_back();
    if (word.size() >= 2 && seen.insert(word).second) out.push_back(word);
    word.clear();
  };
  auto isWordStart = [](UChar32 cp) { return cp == '_' || cp == '$' || u_isalpha(cp); };
  auto isWordPart = [](UChar32 cp) { return cp == '_' || cp == '$' || cp == '-' || u_isalnum(cp); };
  rope.forEachChunk(0, rope.lenBytes(), [&](std::string_view chunk) {
    std::string joined;
    // Bytes held back from the previous chunk are put in front of this one, so a character split
    // across chunks is decoded whole.
    if (!pending.empty()) {
      joined = pending;
      joined.append(chunk);
      chunk = joined;
      pending.clear();
    }
    std::size_t i = 0;
    while (i < chunk.size()) {
      const auto lead = static_cast<unsigned char>(chunk[i]);
      // The sequence length comes from the lead byte alone; if it runs past the chunk end, the
      // tail waits in pending.
      const std::size_t n = lead < 0x80 ? 1 : lead < 0xe0 ? 2 : lead < 0xf0 ? 3 : 4;
      if (i + n > chunk.size()) {
        pending.assign(chunk.substr(i));
        break;
      }
      // The lead byte keeps 7 - n payload bits (mask 0x1f for two bytes), and each following byte
      // adds six bits.
      UChar32 cp = n == 1 ? lead : lead & (0xff >> (n + 1));
      for (std::size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(chunk[i + k]) & 0x3f);
      if (word.empty() ? isWordStart(cp) : isWordPart(cp)) {
        word.append(chunk.substr(i, n));
      } else {
        flush();
      }
      i += n;
    }
    return true;
  });
  // The last word has no delimiter after it, so it is flushed here.
  flush();
  return out;
}

namespace {

Writer& writeFolds(Writer& w, const std::vector<FoldRange>& folds) {
  w.count(folds.size());
  for (const auto& f : folds) w.i32(f.startLine).i32(f.endLine);
  return w;
}

}  // namespace

void registerEditorOperations(OpTable& t) {
  using nativewire::Op;
  // The handle reference from argRef is dropped when this statement ends, so the work holds only
  // its own copy of the rope.
  t.async(Op::foldsComputeAll, [](Reader& r) {
    Rope snapshot = argRef<RopeHandle>(r)->rope;
    const auto tab = r.u64();
    return [snapshot = std::move(snapshot), tab] {
      Writer w;
      writeFolds(w, computeFolds(snapshot, tab));
      return w.take();
    };
  });
  t.sync(Op::foldsFindMatchingBracket, [](Reader& r) {
    auto h = argRef<RopeHandle>(r);
    const auto found = matchingBracket(h->rope, r.u64());
    Writer w;
    // Either a true presence byte followed by the character offset, or a single false byte.
    if (found) w.boolean(true).u64(*found);
    else w.absent();
    return w.take();
  });
  t.sync(Op::guidesComputeViewport, [](Reader& r) {
    auto h = argRef<RopeHandle>(r);
    const auto first = r.u64();
    const auto last = r.u64();
    const auto tab = r.u64();
    const auto blocks = guidesForViewport(h->rope, first, last, tab);
    Writer w;
    w.count(blocks.size());
    for (const auto& b : blocks) w.i32(b.startLine).i32(b.endLine).i32(b.indentLevel).i32(b.leadingColumns);
    return w.take();
  });
  t.async(Op::wordsExtract, [](Reader& r) {
    return [snapshot = argRef<RopeHandle>(r)->rope] {
      const auto words = extractWords(snapshot);
      Writer w;
      w.count(words.size());
      for (const auto& s : words) w.text(s);
      return w.take();
    };
  });
}

}  // namespace nativeapi
