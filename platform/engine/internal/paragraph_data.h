// What a paragraph keeps of its text stack; only the engine's own files see
// it (the rasteriser draws the layout lines directly).
#pragma once

#include <pango/pango.h>

#include <string>
#include <vector>

#include "platform/engine/text_style.h"

namespace engine::internal {

struct ParagraphData {
  struct Span {
    int byteStart = 0, byteEnd = 0;
    TextStyle style;  // fully resolved
  };
  ParagraphStyle style;
  std::string utf8;
  std::u16string utf16;
  std::vector<int> byteOfUnit;  // UTF-16 index -> byte index, one extra at the end
  std::vector<Span> spans;
  PangoLayout* layout = nullptr;
  int visibleLines = 0;  // lines drawn and measured (max lines applied)

  ~ParagraphData();
  int unitOfByte(int byte) const;
};

}  // namespace engine::internal
