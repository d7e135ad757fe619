// Editor analysis in the native library over a rope: folds, bracket
// matching, indent guides, completion words. UI thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/native_api/records.h"
#include "app/native_api/rope.h"

namespace zorvik {

rt::Future<std::vector<NativeFoldRange>> foldsComputeAll(const RopeBridge& rope, std::uint64_t tabSize);
std::optional<std::uint64_t> foldsFindMatchingBracket(const RopeBridge& rope, std::uint64_t offset);
std::vector<GuideBlock> guidesComputeViewport(const RopeBridge& rope, std::uint64_t firstLine,
                                              std::uint64_t lastLine, std::uint64_t tabSize);
rt::Future<std::vector<std::string>> wordsExtract(const RopeBridge& rope);

}  // namespace zorvik
