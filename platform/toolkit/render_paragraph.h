// A box that lays out and paints a paragraph of styled text, sized to the
// text within its constraints.
#pragma once

#include <memory>

#include "platform/engine/paragraph.h"
#include "platform/toolkit/render_box.h"
#include "platform/toolkit/text_span.h"

namespace ui {

// Setters invalidate the cached paragraph, and RenderBox calls the layout, intrinsic, baseline and
// paint overrides in turn.
class RenderParagraph : public RenderBox {
 public:
  explicit RenderParagraph(TextSpan text, engine::TextAlign align = engine::TextAlign::start,
                           TextDirection direction = TextDirection::ltr);
  void setText(const TextSpan& t);
  void setTextAlign(engine::TextAlign a);
  void setTextDirection(TextDirection d);
  void setSoftWrap(bool w);
  void setOverflow(TextOverflow o);
  void setMaxLines(std::optional<int> m);
  void setTextScaler(engine::TextScaler s);
  const TextSpan& text() const { return text_; }
  std::string plainText() const { return text_.toPlainText(); }
  // Null until the first layout.
  const engine::Paragraph* paragraph() const { return paragraph_.get(); }
  // false before the first layout, when there is no paragraph.
  bool didExceedMaxLines() const { return paragraph_ && paragraph_->didExceedMaxLines(); }
  std::string typeName() const override { return "RenderParagraph"; }
  std::string describe() const override;

 protected:
  void performLayout() override;
  Size computeDryLayout(const BoxConstraints& c) override;
  double computeMinIntrinsicWidth(double h) override;
  double computeMaxIntrinsicWidth(double h) override;
  double computeMinIntrinsicHeight(double w) override;
  double computeMaxIntrinsicHeight(double w) override;
  std::optional<double> computeDistanceToActualBaseline(TextBaseline b) override;
  std::optional<double> computeDryBaseline(const BoxConstraints& c, TextBaseline b) override;
  // Reports a hit for any position it is asked about.
  bool hitTestSelf(Offset) override { return true; }
  void paint(PaintingContext& context, Offset offset) override;

 private:
  void ensureParagraph();
  // Lays the paragraph out for the constraints; returns the box size.
  Size layoutText(double minWidth, double maxWidth);
  void invalidate();

  TextSpan text_;
  engine::TextAlign align_;
  TextDirection direction_;
  // Lines wrap by default.
  bool softWrap_ = true;
  TextOverflow overflow_ = TextOverflow::clip;
  std::optional<int> maxLines_;
  engine::TextScaler scaler_;
  // Null until ensureParagraph builds it, and again after any setter that changes a value.
  std::shared_ptr<engine::Paragraph> paragraph_;
  // Width of the last layout, which may be infinite; -1 when there is none.
  double layoutWidth_ = -1;
  // Set by performLayout and read by paint.
  bool needsClip_ = false;
};

}  // namespace ui
