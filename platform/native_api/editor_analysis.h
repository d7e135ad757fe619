// Text analysis for the code editor over a Rope: fold ranges by indentation
// and multi-line brackets, the matching bracket of a bracket, indent guides
// near the visible lines, and the words for completion. Pure functions; safe
// on any thread for a rope nobody mutates meanwhile.
//
//   auto folds = computeFolds(rope, 2);
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/native_api/rope.h"

namespace nativeapi {

struct FoldRange {
  std::int32_t startLine;
  std::int32_t endLine;
  bool operator==(const FoldRange&) const = default;
};

// A guide under the first column of startLine, covering the deeper lines after it.
struct GuideBlock {
  std::int32_t startLine;
  std::int32_t endLine;
  std::int32_t indentLevel;
  std::int32_t leadingColumns;
  bool operator==(const GuideBlock&) const = default;
};

// At most one range per start line, ordered by start line.
std::vector<FoldRange> computeFolds(const Rope& rope, std::size_t tabSize);
std::optional<std::size_t> matchingBracket(const Rope& rope, std::size_t offset);
std::vector<GuideBlock> guidesForViewport(const Rope& rope, std::size_t firstLine,
                                          std::size_t lastLine, std::size_t tabSize);
std::vector<std::string> extractWords(const Rope& rope);

}  // namespace nativeapi
