// Row, column and flex layout: inflexible children take their size, then
// the remaining main-axis space goes to flexible children by their flex
// factors; the rest is distributed by the main-axis alignment.
#pragma once

#include "platform/engine/paint.h"
#include "platform/toolkit/render_box.h"

namespace ui {

// Children are laid out along the main axis; the other axis is the cross axis.
enum class Axis { horizontal, vertical };
enum class MainAxisAlignment { start, end, center, spaceBetween, spaceAround, spaceEvenly };
enum class MainAxisSize { min, max };
enum class CrossAxisAlignment { start, end, center, stretch, baseline };
// Only up changes anything: it flips the main axis of a column and the cross axis of a row.
enum class VerticalDirection { up, down };
// tight forces a flexible child to exactly its share of free space; loose caps the child at that
// share.
enum class FlexFit { tight, loose };

// createParentData makes one for each child. A flex of 0 or below makes the child inflexible, and
// its fit then goes unused.
struct FlexParentData : BoxParentData {
  int flex = 0;
  FlexFit fit = FlexFit::tight;
};

class RenderFlex : public RenderBoxContainer {
 public:
  // Other defaults: start alignment, max main size, a centered cross axis, left to right, top to
  // bottom, and no spacing.
  explicit RenderFlex(Axis direction = Axis::horizontal) : direction_(direction) {}
  void setDirection(Axis a);
  void setMainAxisAlignment(MainAxisAlignment a);
  void setMainAxisSize(MainAxisSize s);
  void setCrossAxisAlignment(CrossAxisAlignment a);
  void setTextDirection(TextDirection d);
  void setVerticalDirection(VerticalDirection d);
  void setTextBaseline(TextBaseline b);
  void setSpacing(double s);
  Axis direction() const { return direction_; }
  // Whether overflowing children are clipped to the box.
  engine::Clip clipBehavior = engine::Clip::none;
  // How far children extend past the box along the main axis; 0 when they fit.
  double overflow() const { return overflow_; }
  std::string typeName() const override { return "RenderFlex"; }

 protected:
  // Every child gets FlexParentData, which the implementation casts to without checking.
  std::unique_ptr<ParentData> createParentData() const override { return std::make_unique<FlexParentData>(); }
  void performLayout() override;
  Size computeDryLayout(const BoxConstraints& c) override;
  double computeMinIntrinsicWidth(double h) override;
  double computeMaxIntrinsicWidth(double h) override;
  double computeMinIntrinsicHeight(double w) override;
  double computeMaxIntrinsicHeight(double w) override;
  std::optional<double> computeDistanceToActualBaseline(TextBaseline b) override;
  bool hitTestChildren(BoxHitTestResult& result, Offset position) override { return defaultHitTestChildren(result, position); }
  void paint(PaintingContext& context, Offset offset) override;

 private:
  // The result of computeSizes. main and cross are the box's own extents after clamping to the
  // constraints. allocated is the children's main total plus spacing. childSizes is indexed like
  // children().
  struct Sizes {
    double main = 0, cross = 0, allocated = 0;
    std::vector<Size> childSizes;
  };
  Sizes computeSizes(const BoxConstraints& c, bool dry);
  double intrinsic(Axis sizingAxis, double extent, bool max);
  BoxConstraints childConstraints(const BoxConstraints& c, double minMain, double maxMain) const;
  // These map a Size to its main and cross extents for the current direction.
  double mainOf(Size s) const { return direction_ == Axis::horizontal ? s.width : s.height; }
  double crossOf(Size s) const { return direction_ == Axis::horizontal ? s.height : s.width; }
  bool flipMain() const;
  bool flipCross() const;

  Axis direction_;
  MainAxisAlignment mainAxisAlignment_ = MainAxisAlignment::start;
  MainAxisSize mainAxisSize_ = MainAxisSize::max;
  CrossAxisAlignment crossAxisAlignment_ = CrossAxisAlignment::center;
  TextDirection textDirection_ = TextDirection::ltr;
  VerticalDirection verticalDirection_ = VerticalDirection::down;
  TextBaseline textBaseline_ = TextBaseline::alphabetic;
  double spacing_ = 0;
  // performLayout sets this to how far allocated exceeds the main size.
  double overflow_ = 0;
};

}  // namespace ui
