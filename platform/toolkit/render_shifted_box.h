// Single-child boxes that place their child at an offset: padding and
// alignment (with optional size factors).
#pragma once

#include "platform/toolkit/render_proxy_box.h"

namespace ui {

class RenderShiftedBox : public RenderBoxWithChild {
 protected:
  void paint(PaintingContext& context, Offset offset) override;
  bool hitTestChildren(BoxHitTestResult& result, Offset position) override;
  std::optional<double> computeDistanceToActualBaseline(TextBaseline b) override;
};

class RenderPadding : public RenderShiftedBox {
 public:
  // Defaults to a default-constructed EdgeInsets.
  explicit RenderPadding(EdgeInsets p = {}) : padding_(p) {}
  void setPadding(const EdgeInsets& p);
  const EdgeInsets& padding() const { return padding_; }
  std::string typeName() const override { return "RenderPadding"; }

 protected:
  void performLayout() override;
  Size computeDryLayout(const BoxConstraints& c) override;
  double computeMinIntrinsicWidth(double h) override;
  double computeMaxIntrinsicWidth(double h) override;
  double computeMinIntrinsicHeight(double w) override;
  double computeMaxIntrinsicHeight(double w) override;
  // Only the padding box overrides dry baseline; RenderPositionedBox keeps whatever it inherits.
  std::optional<double> computeDryBaseline(const BoxConstraints& c, TextBaseline b) override;

 private:
  EdgeInsets padding_;
};

// Aligns its child within itself. Without a factor it fills the bounded
// axis; with one its extent is the child's times the factor.
class RenderPositionedBox : public RenderShiftedBox {
 public:
  // Defaults to center alignment with no factor on either axis.
  explicit RenderPositionedBox(Alignment a = Alignment::center(), std::optional<double> widthFactor = std::nullopt,
                               std::optional<double> heightFactor = std::nullopt)
      : alignment_(a), widthFactor_(widthFactor), heightFactor_(heightFactor) {}
  void setAlignment(Alignment a);
  void setWidthFactor(std::optional<double> f);
  void setHeightFactor(std::optional<double> f);
  std::string typeName() const override { return "RenderPositionedBox"; }

 protected:
  void performLayout() override;
  Size computeDryLayout(const BoxConstraints& c) override;
  double computeMinIntrinsicWidth(double h) override;
  double computeMaxIntrinsicWidth(double h) override;
  double computeMinIntrinsicHeight(double w) override;
  double computeMaxIntrinsicHeight(double w) override;

 private:
  Size sizeFor(const BoxConstraints& c, std::optional<Size> child) const;
  Alignment alignment_;
  // The two factors are independent, so one axis can size from its child while the other does not.
  std::optional<double> widthFactor_, heightFactor_;
};

}  // namespace ui
