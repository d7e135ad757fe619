/*
 * Builds an engine paragraph from a TextSpan tree on demand, caches it, and remembers the width it
 * was last laid out at. Any setter that changes a value drops the cache and marks the box for
 * layout. ensureParagraph rebuilds the paragraph, and layoutText lays it out again only when the
 * target width changes. Dry layout, dry baseline and intrinsic heights may lay the shared
 * paragraph out at another width and then restore the earlier width, so the real layout stays
 * valid for paint. Paint clips to the box when performLayout found overflow and overflow is not
 * visible.
 */
#include "platform/toolkit/render_paragraph.h"

#include <algorithm>
#include <cmath>

#include "platform/engine/picture.h"
#include "platform/toolkit/painting_context.h"

namespace ui {

std::string TextSpan::toPlainText() const {
  std::string s = text;
  // Depth first: a span's own text comes before its children's.
  for (const auto& c : children) s += c.toPlainText();
  return s;
}

void TextSpan::build(engine::ParagraphBuilder& b) const {
  // The style is pushed before the children and popped after them, so children build inside it;
  // push and pop are always paired.
  if (style) b.pushStyle(*style);
  if (!text.empty()) b.addText(text);
  for (const auto& c : children) c.build(b);
  if (style) b.pop();
}

RenderParagraph::RenderParagraph(TextSpan text, engine::TextAlign align, TextDirection direction)
    : text_(std::move(text)), align_(align), direction_(direction) {}

void RenderParagraph::invalidate() {
  paragraph_.reset();
  // -1 marks that the paragraph is not laid out at any width.
  layoutWidth_ = -1;
  markNeedsLayout();
}

void RenderParagraph::setText(const TextSpan& t) {
  // Each setter returns early on an equal value, so an unchanged property never forces a new
  // paragraph or a relayout.
  if (text_ == t) return;
  text_ = t;
  invalidate();
}
void RenderParagraph::setTextAlign(engine::TextAlign a) {
  if (align_ == a) return;
  align_ = a;
  invalidate();
}
void RenderParagraph::setTextDirection(TextDirection d) {
  if (direction_ == d) return;
  direction_ = d;
  invalidate();
}
void RenderParagraph::setSoftWrap(bool w) {
  if (softWrap_ == w) return;
  softWrap_ = w;
  invalidate();
}
void RenderParagraph::setOverflow(TextOverflow o) {
  if (overflow_ == o) return;
  overflow_ = o;
  invalidate();
}
void RenderParagraph::setMaxLines(std::optional<int> m) {
  if (maxLines_ == m) return;
  maxLines_ = m;
  invalidate();
}
void RenderParagraph::setTextScaler(engine::TextScaler s) {
  if (scaler_ == s) return;
  scaler_ = s;
  invalidate();
}

void RenderParagraph::ensureParagraph() {
  if (paragraph_) return;
  engine::ParagraphStyle ps;
  ps.textAlign = align_;
  ps.textDirection = direction_;
  ps.maxLines = maxLines_;
  ps.softWrap = softWrap_;
  ps.textScaler = scaler_;
  // An ellipsis string is set only in ellipsis mode.
  if (overflow_ == TextOverflow::ellipsis) ps.ellipsis = "\u2026";
  engine::ParagraphBuilder b(ps);
  text_.build(b);
  paragraph_ = b.build();
  // A freshly built paragraph has not been laid out yet.
  layoutWidth_ = -1;
}

Size RenderParagraph::layoutText(double minWidth, double maxWidth) {
  ensureParagraph();
  // Without soft wrap or an ellipsis the paragraph is laid out at infinite width, so lines never
  // break.
  bool widthMatters = softWrap_ || overflow_ == TextOverflow::ellipsis;
  // Laid out at the content width, so alignment happens within the text.
  double content = std::clamp(std::ceil(paragraph_->maxIntrinsicWidth()), minWidth, maxWidth);
  // Example: a maxIntrinsicWidth of 120.3 with constraints 0..100 gives ceil 121, clamped to 100.
  // With wrapping the target is 100; without it the target is infinite while the box is still 100
  // wide.
  double target = widthMatters ? (std::isfinite(content) ? content : maxWidth) : kInfinity;
  // The layout is skipped when the paragraph is already laid out at this width.
  if (layoutWidth_ != target) {
    paragraph_->layout(target);
    layoutWidth_ = target;
  }
  double w = std::isfinite(content) ? content : std::ceil(paragraph_->maxIntrinsicWidth());
  return {w, std::ceil(paragraph_->height())};
}

void RenderParagraph::performLayout() {
  const BoxConstraints& c = constraints();
  Size text = layoutText(c.minWidth, c.maxWidth);
  setSize(c.constrain(text));
  // Small tolerances keep rounding noise from counting as overflow; a line must be more than half
  // a pixel wider than the box.
  bool overflowsW = text.width > size().width + 1e-9 || paragraph_->longestLine() > size().width + 0.5;
  bool overflowsH = text.height > size().height + 1e-9 || paragraph_->didExceedMaxLines();
  needsClip_ = overflow_ != TextOverflow::visible && (overflowsW || overflowsH);
}

Size RenderParagraph::computeDryLayout(const BoxConstraints& c) {
  // The real layout width is saved, because the dry pass below may lay the shared paragraph out at
  // another width.
  double saved = layoutWidth_;
  Size s = c.constrain(layoutText(c.minWidth, c.maxWidth));
  // A saved value below zero means there was no earlier layout to restore.
  if (saved >= 0 && saved != layoutWidth_) {
    paragraph_->layout(saved);
    layoutWidth_ = saved;
  }
  return s;
}

// Text width does not depend on the height argument; values are rounded up to whole pixels.
double RenderParagraph::computeMinIntrinsicWidth(double) {
  ensureParagraph();
  return std::ceil(paragraph_->minIntrinsicWidth());
}

double RenderParagraph::computeMaxIntrinsicWidth(double) {
  ensureParagraph();
  return std::ceil(paragraph_->maxIntrinsicWidth());
}

// Text height depends only on the width, so the minimum and maximum heights are the same value.
double RenderParagraph::computeMinIntrinsicHeight(double w) { return computeMaxIntrinsicHeight(w); }

double RenderParagraph::computeMaxIntrinsicHeight(double w) {
  // Lays the text out dry with width capped at w and unbounded height.
  return computeDryLayout(BoxConstraints{0, w, 0, kInfinity}).height;
}

std::optional<double> RenderParagraph::computeDistanceToActualBaseline(TextBaseline b) {
  // Before the first layout there is no paragraph and so no baseline.
  if (!paragraph_) return std::nullopt;
  return b == TextBaseline::alphabetic ? paragraph_->alphabeticBaseline() : paragraph_->ideographicBaseline();
}

std::optional<double> RenderParagraph::computeDryBaseline(const BoxConstraints& c, TextBaseline b) {
  double saved = layoutWidth_;
  layoutText(c.minWidth, c.maxWidth);
  double v = b == TextBaseline::alphabetic ? paragraph_->alphabeticBaseline() : paragraph_->ideographicBaseline();
  // Restores the earlier layout width, as computeDryLayout does, so paint still sees the real
  // layout.
  if (saved >= 0 && saved != layoutWidth_) {
    paragraph_->layout(saved);
    layoutWidth_ = saved;
  }
  return v;
}

void RenderParagraph::paint(PaintingContext& context, Offset offset) {
  // Nothing is painted before the paragraph has been built.
  if (!paragraph_) return;
  engine::Canvas& canvas = context.canvas();
  if (needsClip_) {
    canvas.save();
    // Overflowing text is cut at the box edges; save and restore bracket the clip.
    canvas.clipRect(Rect::fromOffsetSize(offset, size()));
  }
  canvas.drawParagraph(paragraph_, offset);
  if (needsClip_) canvas.restore();
}

std::string RenderParagraph::describe() const { return "\"" + plainText() + "\" " + RenderBox::describe(); }

}  // namespace ui
