// Laid-out text. A ParagraphBuilder takes spans with nested styles; the
// Paragraph it builds is laid out to a width and then answers metrics,
// boxes and hit positions. Offsets count UTF-16 units. Shaping, fallback
// fonts and line breaking come from the engine's text stack; a paragraph is
// used on one thread at a time and drawn by recording it into a canvas.
//
//   ParagraphBuilder b(style);
//   b.pushStyle(bold); b.addText("Hello"); b.pop();
//   auto p = b.build(); p->layout(200);
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine/text_style.h"

namespace engine {

namespace internal {
struct ParagraphData;
}

class Paragraph {
 public:
  explicit Paragraph(std::unique_ptr<internal::ParagraphData> data);
  ~Paragraph();
  Paragraph(const Paragraph&) = delete;
  Paragraph& operator=(const Paragraph&) = delete;

  void layout(double width);

  double width() const { return width_; }
  double height() const { return height_; }
  double longestLine() const { return longestLine_; }
  // Intrinsic widths do not depend on the layout width; measured on first use.
  double minIntrinsicWidth() const;
  double maxIntrinsicWidth() const;
  double alphabeticBaseline() const { return alphabeticBaseline_; }
  double ideographicBaseline() const { return ideographicBaseline_; }
  bool didExceedMaxLines() const { return didExceedMaxLines_; }
  int numberOfLines() const;

  std::vector<TextBox> getBoxesForRange(int start, int end) const;
  TextPosition getPositionForOffset(Offset offset) const;
  std::vector<LineMetrics> computeLineMetrics() const;
  // The word around a UTF-16 offset, as [start, end).
  std::pair<int, int> getWordBoundary(int offset) const;
  const std::u16string& text() const;

  const internal::ParagraphData& data() const { return *data_; }

 private:
  std::unique_ptr<internal::ParagraphData> data_;
  double width_ = 0, height_ = 0, longestLine_ = 0;
  mutable double minIntrinsicWidth_ = -1, maxIntrinsicWidth_ = -1;
  double alphabeticBaseline_ = 0, ideographicBaseline_ = 0;
  bool didExceedMaxLines_ = false;
};

class ParagraphBuilder {
 public:
  explicit ParagraphBuilder(ParagraphStyle style);
  ~ParagraphBuilder();

  void pushStyle(const TextStyle& style);
  void pop();
  void addText(std::string_view utf8);
  std::shared_ptr<Paragraph> build();

 private:
  std::unique_ptr<internal::ParagraphData> data_;
  std::vector<TextStyle> stack_;
};

// The family the engine falls back to when a style names none.
const char* defaultFontFamily();

}  // namespace engine
