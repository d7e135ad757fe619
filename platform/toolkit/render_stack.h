// Stack and wrap layouts. A stack sizes itself to its non-positioned
// children and aligns them; positioned children are placed by their edges.
// A wrap lays children in runs, starting a new run when one is full.
#pragma once

#include "platform/engine/paint.h"
#include "platform/toolkit/render_flex.h"

namespace ui {

// computeSize maps these to child constraints: loose loosens the incoming constraints, expand
// makes them tight at the biggest size, and passthrough hands them on unchanged.
enum class StackFit { loose, expand, passthrough };

struct StackParentData : BoxParentData {
  std::optional<double> left, top, right, bottom, width, height;
  // Any single field makes a child positioned, even width alone. Such a child then leaves the
  // stack's sizing and intrinsics and is placed by its edges or, lacking them, by the stack's
  // alignment.
  bool isPositioned() const { return left || top || right || bottom || width || height; }
};

class RenderStack : public RenderBoxContainer {
 public:
  // Alignment places non-positioned children and positioned children that have no edge on an axis.
  explicit RenderStack(Alignment alignment = Alignment::topLeft()) : alignment_(alignment) {}
  void setAlignment(Alignment a);
  void setFit(StackFit f);
  void setClipBehavior(engine::Clip c);
  std::string typeName() const override { return "RenderStack"; }

 protected:
  std::unique_ptr<ParentData> createParentData() const override { return std::make_unique<StackParentData>(); }
  void performLayout() override;
  Size computeDryLayout(const BoxConstraints& c) override;
  double computeMinIntrinsicWidth(double h) override;
  double computeMaxIntrinsicWidth(double h) override;
  double computeMinIntrinsicHeight(double w) override;
  double computeMaxIntrinsicHeight(double w) override;
  // Reports the highest actual baseline among the children.
  std::optional<double> computeDistanceToActualBaseline(TextBaseline b) override {
    return defaultComputeDistanceToHighestActualBaseline(b);
  }
  bool hitTestChildren(BoxHitTestResult& result, Offset position) override { return defaultHitTestChildren(result, position); }
  void paint(PaintingContext& context, Offset offset) override;

 private:
  Size computeSize(const BoxConstraints& c, bool dry);
  Alignment alignment_;
  StackFit fit_ = StackFit::loose;
  // Applied by paint only when the last layout found an overflowing positioned child.
  engine::Clip clip_ = engine::Clip::hardEdge;
  // Written by performLayout and read by paint, so paint sees the result of the most recent
  // layout.
  bool overflow_ = false;
};

enum class WrapAlignment { start, end, center, spaceBetween, spaceAround, spaceEvenly };
enum class WrapCrossAlignment { start, end, center };

class RenderWrap : public RenderBoxContainer {
 public:
  // These fields are public and plain, so assigning one schedules nothing; changed() must follow
  // for a new layout.
  Axis direction = Axis::horizontal;
  WrapAlignment alignment = WrapAlignment::start;
  // spacing separates items within a run; runSpacing separates runs from each other.
  double spacing = 0;
  WrapAlignment runAlignment = WrapAlignment::start;
  double runSpacing = 0;
  WrapCrossAlignment crossAxisAlignment = WrapCrossAlignment::start;
  // textDirection mirrors the main axis of a horizontal wrap and the cross axis of a vertical one.
  // verticalDirection does the opposite pairing.
  TextDirection textDirection = TextDirection::ltr;
  VerticalDirection verticalDirection = VerticalDirection::down;
  engine::Clip clipBehavior = engine::Clip::none;
  // Call after changing a field.
  void changed() { markNeedsLayout(); }
  std::string typeName() const override { return "RenderWrap"; }

 protected:
  void performLayout() override;
  Size computeDryLayout(const BoxConstraints& c) override;
  double computeMinIntrinsicWidth(double h) override;
  double computeMaxIntrinsicWidth(double h) override;
  double computeMinIntrinsicHeight(double w) override;
  double computeMaxIntrinsicHeight(double w) override;
  bool hitTestChildren(BoxHitTestResult& result, Offset position) override { return defaultHitTestChildren(result, position); }
  void paint(PaintingContext& context, Offset offset) override { defaultPaint(context, offset); }

 private:
  Size layoutRuns(const BoxConstraints& c, bool dry);
};

}  // namespace ui
