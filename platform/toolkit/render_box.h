// Boxes: render objects laid out by box constraints into a size, with dry
// layout (the size without laying out), intrinsic sizes and baselines, all
// cached until the next markNeedsLayout. Children sit at an offset kept in
// their BoxParentData. RenderBoxContainer keeps an ordered list of children.
//
//   box.layout(BoxConstraints::loose(Size(200, 100)), /*parentUsesSize=*/true);
//   Size s = box.size();
#pragma once

#include <optional>
#include <utility>
#include <vector>

#include "platform/toolkit/render_object.h"

namespace ui {

struct BoxParentData : ParentData {
  Offset offset;
};

enum class TextBaseline { alphabetic, ideographic };

class RenderBox : public RenderObject {
 public:
  Size size() const { return size_; }
  bool hasSize() const { return hasSize_; }
  const BoxConstraints& constraints() const { return constraints_; }
  bool hasConstraints() const { return hasConstraints_; }

  void layout(const BoxConstraints& constraints, bool parentUsesSize = false);
  void layoutWithoutResize() override;

  Size getDryLayout(const BoxConstraints& constraints);
  double getMinIntrinsicWidth(double height);
  double getMaxIntrinsicWidth(double height);
  double getMinIntrinsicHeight(double width);
  double getMaxIntrinsicHeight(double width);
  // Distance from the top to the baseline, after layout. With onlyReal
  // false a box without one answers its height.
  std::optional<double> getDistanceToBaseline(TextBaseline baseline, bool onlyReal = false);
  std::optional<double> getDistanceToActualBaseline(TextBaseline baseline);
  std::optional<double> getDryBaseline(const BoxConstraints& constraints, TextBaseline baseline);

  virtual bool hitTest(BoxHitTestResult& result, Offset position);
  void setupParentData(RenderObject& child) override;
  void applyPaintTransform(RenderObject& child, Matrix4& transform) const override;
  Rect paintBounds() const override { return Rect::fromOffsetSize({}, size_); }
  Offset globalToLocal(Offset point, const RenderObject* ancestor = nullptr) const;
  Offset localToGlobal(Offset point, const RenderObject* ancestor = nullptr) const;
  std::string typeName() const override { return "RenderBox"; }
  std::string describe() const override;

 protected:
  virtual Size computeDryLayout(const BoxConstraints& constraints) { return constraints.smallest(); }
  virtual double computeMinIntrinsicWidth(double height) { return 0; }
  virtual double computeMaxIntrinsicWidth(double height) { return 0; }
  virtual double computeMinIntrinsicHeight(double width) { return 0; }
  virtual double computeMaxIntrinsicHeight(double width) { return 0; }
  virtual std::optional<double> computeDistanceToActualBaseline(TextBaseline baseline) { return std::nullopt; }
  virtual std::optional<double> computeDryBaseline(const BoxConstraints& constraints, TextBaseline baseline) {
    return std::nullopt;
  }
  virtual bool hitTestSelf(Offset position) { return false; }
  virtual bool hitTestChildren(BoxHitTestResult& result, Offset position) { return false; }
  void performResize() override { size_ = computeDryLayout(constraints_); }
  void setSize(Size s) {
    size_ = s;
    hasSize_ = true;
  }
  bool clearLayoutCaches() override;

  // The offset stored on a child.
  static Offset childOffset(const RenderBox& child) { return child.parentDataAs<BoxParentData>()->offset; }
  static void setChildOffset(RenderBox& child, Offset o) { child.parentDataAs<BoxParentData>()->offset = o; }

 private:
  enum class Intrinsic { minWidth, maxWidth, minHeight, maxHeight };
  double cachedIntrinsic(Intrinsic kind, double argument);

  Size size_;
  bool hasSize_ = false;
  BoxConstraints constraints_;
  bool hasConstraints_ = false;
  std::vector<std::pair<BoxConstraints, Size>> dryCache_;
  std::vector<std::pair<std::pair<int, double>, double>> intrinsicCache_;
  std::vector<std::pair<int, std::optional<double>>> baselineCache_;
};

// A box with an ordered list of children; subclasses give each child its
// own parent data through createParentData.
class RenderBoxContainer : public RenderBox {
 public:
  const std::vector<RenderBox*>& children() const { return children_; }
  std::size_t childCount() const { return children_.size(); }
  RenderBox* firstChild() const { return children_.empty() ? nullptr : children_.front(); }
  RenderBox* lastChild() const { return children_.empty() ? nullptr : children_.back(); }
  RenderBox* childAfter(const RenderBox* child) const;
  RenderBox* childBefore(const RenderBox* child) const;

  // Inserts after `after`, or first when it is null.
  void insert(RenderBox& child, RenderBox* after = nullptr);
  void add(RenderBox& child) { insert(child, lastChild()); }
  void remove(RenderBox& child);
  void move(RenderBox& child, RenderBox* after);
  void removeAll();

  void visitChildren(const std::function<void(RenderObject&)>& visitor) override;
  void setupParentData(RenderObject& child) override;

 protected:
  virtual std::unique_ptr<ParentData> createParentData() const { return std::make_unique<BoxParentData>(); }
  bool defaultHitTestChildren(BoxHitTestResult& result, Offset position);
  void defaultPaint(PaintingContext& context, Offset offset);
  std::optional<double> defaultComputeDistanceToFirstActualBaseline(TextBaseline baseline);
  std::optional<double> defaultComputeDistanceToHighestActualBaseline(TextBaseline baseline);

 private:
  std::vector<RenderBox*> children_;
};

}  // namespace ui
