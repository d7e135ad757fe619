/*
 * Lays out, paints and hit-tests a single child that sits at a stored offset inside its parent.
 * The shifted-box base reads that offset through childOffset for painting, hit testing and
 * baselines, while each subclass computes it in performLayout with setChildOffset. Padding shrinks
 * the constraints by its insets, places the child at the top-left inset, and sizes itself to the
 * child plus the insets. The positioned box loosens the constraints, either fills each bounded
 * axis or shrinks to the child times a factor, and aligns the child in the space left over.
 * Setters return early on equal values and otherwise mark layout dirty.
 */
#include "platform/toolkit/render_shifted_box.h"

#include <algorithm>

namespace ui {

void RenderShiftedBox::paint(PaintingContext& context, Offset offset) {
  // The child is painted at this box's offset plus the child offset stored during layout.
  if (child()) context.paintChild(*child(), offset + childOffset(*child()));
}

bool RenderShiftedBox::hitTestChildren(BoxHitTestResult& result, Offset position) {
  RenderBox* c = child();
  if (!c) return false;
  // The child's offset is handed to the result so the position is shifted into the child's
  // coordinates before the child tests it.
  return result.addWithPaintOffset(childOffset(*c), position,
                                   [c](BoxHitTestResult& r, Offset p) { return c->hitTest(r, p); });
}

std::optional<double> RenderShiftedBox::computeDistanceToActualBaseline(TextBaseline b) {
  if (!child()) return std::nullopt;
  auto d = child()->getDistanceToActualBaseline(b);
  if (!d) return std::nullopt;
  // The child's baseline is moved by the child's vertical offset: a baseline 12 down in a child
  // placed 8 down reports 20. There is no result when either the child or its baseline is missing.
  return *d + childOffset(*child()).dy;
}

void RenderPadding::setPadding(const EdgeInsets& p) {
  // Equal padding returns early so no relayout is scheduled.
  if (padding_ == p) return;
  padding_ = p;
  markNeedsLayout();
}

void RenderPadding::performLayout() {
  if (!child()) {
    // Without a child the box is just the padding totals: 10 on every side gives 20 by 20 before
    // constraining.
    setSize(constraints().constrain({padding_.horizontal(), padding_.vertical()}));
    return;
  }
  // Deflating the constraints by the padding ensures the child plus the padding stays within the
  // limits this box was given.
  child()->layout(constraints().deflate(padding_), true);
  setChildOffset(*child(), padding_.topLeft());
  Size cs = child()->size();
  // A 50 by 30 child with 8 on each side horizontally and 4 on each side vertically gives 66 by
  // 38, then clamped by the constraints.
  setSize(constraints().constrain({cs.width + padding_.horizontal(), cs.height + padding_.vertical()}));
}

Size RenderPadding::computeDryLayout(const BoxConstraints& c) {
  if (!child()) return c.constrain({padding_.horizontal(), padding_.vertical()});
  Size cs = child()->getDryLayout(c.deflate(padding_));
  return c.constrain({cs.width + padding_.horizontal(), cs.height + padding_.vertical()});
}

std::optional<double> RenderPadding::computeDryBaseline(const BoxConstraints& c, TextBaseline b) {
  if (!child()) return std::nullopt;
  auto d = child()->getDryBaseline(c.deflate(padding_), b);
  if (!d) return std::nullopt;
  // Only the top padding is added, because the child is placed at the top-left inset.
  return *d + padding_.top;
}

double RenderPadding::computeMinIntrinsicWidth(double h) {
  // The opposite axis is reduced by the padding and clamped at zero: height 10 with vertical
  // padding 16 asks the child at 0. The padding is counted even without a child.
  double inner = std::max(0.0, h - padding_.vertical());
  return padding_.horizontal() + (child() ? child()->getMinIntrinsicWidth(inner) : 0);
}
double RenderPadding::computeMaxIntrinsicWidth(double h) {
  double inner = std::max(0.0, h - padding_.vertical());
  return padding_.horizontal() + (child() ? child()->getMaxIntrinsicWidth(inner) : 0);
}
double RenderPadding::computeMinIntrinsicHeight(double w) {
  double inner = std::max(0.0, w - padding_.horizontal());
  return padding_.vertical() + (child() ? child()->getMinIntrinsicHeight(inner) : 0);
}
double RenderPadding::computeMaxIntrinsicHeight(double w) {
  double inner = std::max(0.0, w - padding_.horizontal());
  return padding_.vertical() + (child() ? child()->getMaxIntrinsicHeight(inner) : 0);
}

void RenderPositionedBox::setAlignment(Alignment a) {
  if (alignment_ == a) return;
  alignment_ = a;
  markNeedsLayout();
}
void RenderPositionedBox::setWidthFactor(std::optional<double> f) {
  if (widthFactor_ == f) return;
  widthFactor_ = f;
  markNeedsLayout();
}
void RenderPositionedBox::setHeightFactor(std::optional<double> f) {
  if (heightFactor_ == f) return;
  heightFactor_ = f;
  markNeedsLayout();
}

Size RenderPositionedBox::sizeFor(const BoxConstraints& c, std::optional<Size> child) const {
  // An axis shrinks to the child when a factor is set or the axis is unbounded. Otherwise
  // kInfinity is passed, which constrain clamps to the maximum, so the box fills that axis.
  bool shrinkW = widthFactor_ || !c.hasBoundedWidth();
  bool shrinkH = heightFactor_ || !c.hasBoundedHeight();
  if (!child) return c.constrain({shrinkW ? 0 : kInfinity, shrinkH ? 0 : kInfinity});
  // The child's extent is scaled by the factor, or by 1 when none is set: widthFactor 2 and a 40
  // wide child ask for 80. Without a child, a shrinking axis asks for 0.
  return c.constrain({shrinkW ? child->width * widthFactor_.value_or(1) : kInfinity,
                      shrinkH ? child->height * heightFactor_.value_or(1) : kInfinity});
}

void RenderPositionedBox::performLayout() {
  if (!child()) {
    setSize(sizeFor(constraints(), std::nullopt));
    return;
  }
  // Loosening drops the minimum so the child can be smaller than this box and be aligned inside
  // it.
  child()->layout(constraints().loosen(), true);
  setSize(sizeFor(constraints(), child()->size()));
  // The leftover space can be negative: widthFactor 0.5 with a 100 wide child gives a 50 wide box
  // and a free width of -50.
  Offset free(size().width - child()->size().width, size().height - child()->size().height);
  setChildOffset(*child(), alignment_.alongOffset(free));
}

Size RenderPositionedBox::computeDryLayout(const BoxConstraints& c) {
  if (!child()) return sizeFor(c, std::nullopt);
  // Mirrors performLayout using dry sizes, so nothing is laid out or stored.
  return sizeFor(c, child()->getDryLayout(c.loosen()));
}

double RenderPositionedBox::computeMinIntrinsicWidth(double h) {
  // Intrinsic sizes are the child's scaled by the factor, or unchanged without one; with no child
  // they are 0.
  return child() ? child()->getMinIntrinsicWidth(h) * widthFactor_.value_or(1) : 0;
}
double RenderPositionedBox::computeMaxIntrinsicWidth(double h) {
  return child() ? child()->getMaxIntrinsicWidth(h) * widthFactor_.value_or(1) : 0;
}
double RenderPositionedBox::computeMinIntrinsicHeight(double w) {
  return child() ? child()->getMinIntrinsicHeight(w) * heightFactor_.value_or(1) : 0;
}
double RenderPositionedBox::computeMaxIntrinsicHeight(double w) {
  return child() ? child()->getMaxIntrinsicHeight(w) * heightFactor_.value_or(1) : 0;
}

}  // namespace ui
