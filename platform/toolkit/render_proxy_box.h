// Single-child boxes. A proxy box takes its child's size; the others in this
// header add one effect each (constraints, opacity, clips, transforms,
// decoration, custom painting, filters, leader and follower, pointer rules).
// Effects that need a layer keep it in a LayerHandle across frames.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>

#include "platform/engine/layer.h"
#include "platform/engine/paint.h"
#include "platform/toolkit/painting_context.h"
#include "platform/toolkit/render_box.h"

namespace ui {

class Listenable;

// Holds one optional child box.
class RenderBoxWithChild : public RenderBox {
 public:
  ~RenderBoxWithChild() override;
  // Returns null when no child is set; every member in this header that uses the child checks this
  // before touching it.
  RenderBox* child() const { return child_; }
  void setChild(RenderBox* child);
  // Calls the visitor once with the child, or not at all when there is none.
  void visitChildren(const std::function<void(RenderObject&)>& visitor) override {
    if (child_) visitor(*child_);
  }

 private:
  RenderBox* child_ = nullptr;
};

class RenderProxyBox : public RenderBoxWithChild {
 public:
  std::string typeName() const override { return "RenderProxyBox"; }

 protected:
  void performLayout() override;
  Size computeDryLayout(const BoxConstraints& c) override;
  double computeMinIntrinsicWidth(double h) override;
  double computeMaxIntrinsicWidth(double h) override;
  double computeMinIntrinsicHeight(double w) override;
  double computeMaxIntrinsicHeight(double w) override;
  std::optional<double> computeDistanceToActualBaseline(TextBaseline b) override;
  std::optional<double> computeDryBaseline(const BoxConstraints& c, TextBaseline b) override;
  bool hitTestChildren(BoxHitTestResult& result, Offset position) override;
  void paint(PaintingContext& context, Offset offset) override;
  // The empty body leaves the matrix unchanged, so the child's paint coordinates are taken to be
  // this box's own; RenderTransform and RenderFollowerLayer override this because they move their
  // child.
  void applyPaintTransform(RenderObject& child, Matrix4& transform) const override {}
};

class RenderProxyBoxWithHitTestBehavior : public RenderProxyBox {
 public:
  // Defaults to deferToChild, which leaves the box itself unhit unless a subclass or caller picks
  // opaque.
  explicit RenderProxyBoxWithHitTestBehavior(HitTestBehavior b = HitTestBehavior::deferToChild) : behavior(b) {}
  HitTestBehavior behavior;
  bool hitTest(BoxHitTestResult& result, Offset position) override;

 protected:
  // Only the opaque behaviour makes the box count itself as hit; every other behaviour returns
  // false here, leaving the answer to the child.
  bool hitTestSelf(Offset) override { return behavior == HitTestBehavior::opaque; }
};

class RenderConstrainedBox : public RenderProxyBox {
 public:
  // With no argument the extra constraints are a default-constructed BoxConstraints.
  explicit RenderConstrainedBox(BoxConstraints additional = {}) : additional_(additional) {}
  const BoxConstraints& additionalConstraints() const { return additional_; }
  void setAdditionalConstraints(const BoxConstraints& c);
  std::string typeName() const override { return "RenderConstrainedBox"; }

 protected:
  void performLayout() override;
  Size computeDryLayout(const BoxConstraints& c) override;
  double computeMinIntrinsicWidth(double h) override;
  double computeMaxIntrinsicWidth(double h) override;
  double computeMinIntrinsicHeight(double w) override;
  double computeMaxIntrinsicHeight(double w) override;

 private:
  BoxConstraints additional_;
};

class RenderOpacity : public RenderProxyBox {
 public:
  // The initial opacity goes through the same setter as later changes instead of being written
  // straight into opacity_ and alpha_.
  explicit RenderOpacity(double opacity = 1) { setOpacity(opacity); }
  double opacity() const { return opacity_; }
  void setOpacity(double o);
  // A layer is requested only with a child and a partial alpha: alpha 128 needs compositing, while
  // 0 and 255 do not, and neither does a box without a child.
  bool alwaysNeedsCompositing() const override { return child() && alpha_ != 0 && alpha_ != 255; }
  std::string typeName() const override { return "RenderOpacity"; }

 protected:
  void paint(PaintingContext& context, Offset offset) override;

 private:
  double opacity_ = 1;
  // Starts at 255 to match the default opacity_ of 1, so a box that never had setOpacity called
  // reports no compositing need.
  int alpha_ = 255;
  std::shared_ptr<engine::OpacityLayer> layer_;
};

enum class ClipShape { rect, rrect, rsuperellipse, path };

// Clips its child to its bounds, a rounded rectangle or superellipse of its
// bounds, or a path from a clipper; hits outside the clip miss.
class RenderClip : public RenderProxyBox {
 public:
  // Clip behaviour defaults to antiAlias when only the shape is given.
  explicit RenderClip(ClipShape shape, engine::Clip behavior = engine::Clip::antiAlias)
      : shape_(shape), clipBehavior_(behavior) {}
  void setClipBehavior(engine::Clip c);
  void setRadii(Radius tl, Radius tr, Radius br, Radius bl);
  void setClipper(std::function<engine::Path(Size)> clipper);
  std::string typeName() const override { return "RenderClip"; }

 protected:
  void paint(PaintingContext& context, Offset offset) override;
  bool hitTest(BoxHitTestResult& result, Offset position) override;

 private:
  RRect rrect() const;
  ClipShape shape_;
  engine::Clip clipBehavior_;
  // Corner radii kept in the same top-left, top-right, bottom-right, bottom-left order that
  // setRadii takes them.
  Radius tl_, tr_, br_, bl_;
  // Called with the box's size and returns the path to clip to, so the path can follow size
  // changes.
  std::function<engine::Path(Size)> clipper_;
  std::shared_ptr<engine::ContainerLayer> layer_;
};

class RenderTransform : public RenderProxyBox {
 public:
  // A default-constructed Matrix4 is used when no transform is passed.
  explicit RenderTransform(Matrix4 transform = {}) : transform_(transform) {}
  void setTransform(const Matrix4& m);
  void setOrigin(std::optional<Offset> origin);
  void setAlignment(std::optional<Alignment> alignment);
  // Public flag, on by default, read by the hit-testing code rather than through a setter.
  bool transformHitTests = true;
  Matrix4 effectiveTransform() const;
  void applyPaintTransform(RenderObject& child, Matrix4& transform) const override;
  // The child may be painted outside this box's own bounds.
  bool hitTest(BoxHitTestResult& result, Offset position) override { return hitTestChildren(result, position); }
  std::string typeName() const override { return "RenderTransform"; }

 protected:
  bool hitTestChildren(BoxHitTestResult& result, Offset position) override;
  void paint(PaintingContext& context, Offset offset) override;

 private:
  Matrix4 transform_;
  // Both origin and alignment are empty by default and are only set through their setters.
  std::optional<Offset> origin_;
  std::optional<Alignment> alignment_;
  std::shared_ptr<engine::TransformLayer> layer_;
};

class RenderRepaintBoundary : public RenderProxyBox {
 public:
  // Answers true unconditionally; this box adds nothing else to a proxy box.
  bool isRepaintBoundary() const override { return true; }
  std::string typeName() const override { return "RenderRepaintBoundary"; }
};

struct BoxShadow {
  Color color{0xff000000};
  Offset offset;
  double blurRadius = 0, spreadRadius = 0;
  // The defaulted comparison checks colour, offset, blur and spread, so two shadows differing only
  // in spread compare unequal.
  bool operator==(const BoxShadow&) const = default;
  // Gaussian sigma of a blur radius, as shadows are specified.
  static double convertRadiusToSigma(double radius) { return radius > 0 ? radius * 0.57735 + 0.5 : 0; }
};

enum class BoxShape { rectangle, circle };

struct BoxDecoration {
  std::optional<Color> color;
  // Shared and const, so several decorations can point at one gradient without copying it.
  std::shared_ptr<const engine::Gradient> gradient;  // in the box's coordinates
  std::optional<std::array<Radius, 4>> borderRadius;  // tl, tr, br, bl
  std::vector<BoxShadow> boxShadow;
  std::optional<Color> borderColor;
  // A width of 0 is the default even when borderColor is set.
  double borderWidth = 0;
  BoxShape shape = BoxShape::rectangle;
  bool operator==(const BoxDecoration& o) const;
  // circular(8) yields four identical Radius::circular(8) corners, ready for borderRadius.
  static std::array<Radius, 4> circular(double r) { return {Radius::circular(r), Radius::circular(r), Radius::circular(r), Radius::circular(r)}; }
};

enum class DecorationPosition { background, foreground };

class RenderDecoratedBox : public RenderProxyBox {
 public:
  // Defaults to an empty decoration painted behind the child.
  explicit RenderDecoratedBox(BoxDecoration d = {}, DecorationPosition p = DecorationPosition::background)
      : decoration_(std::move(d)), position_(p) {}
  void setDecoration(BoxDecoration d);
  void setPosition(DecorationPosition p);
  const BoxDecoration& decoration() const { return decoration_; }
  std::string typeName() const override { return "RenderDecoratedBox"; }
  // Static, so the same decoration painting can be used on any canvas and rectangle without a box
  // instance.
  static void paintDecoration(engine::Canvas& canvas, const Rect& rect, const BoxDecoration& d);

 protected:
  void paint(PaintingContext& context, Offset offset) override;
  bool hitTestSelf(Offset position) override;

 private:
  BoxDecoration decoration_;
  DecorationPosition position_;
};

// Fills its bounds with a colour; hits anywhere inside.
class RenderColoredBox : public RenderProxyBoxWithHitTestBehavior {
 public:
  // Passes opaque to the base so hitTestSelf returns true and the whole box is hit, child or not.
  explicit RenderColoredBox(Color c) : RenderProxyBoxWithHitTestBehavior(HitTestBehavior::opaque), color_(c) {}
  void setColor(Color c);
  std::string typeName() const override { return "RenderColoredBox"; }

 protected:
  void paint(PaintingContext& context, Offset offset) override;

 private:
  Color color_;
};

// Paints in the box's coordinates; repaints when shouldRepaint says so or
// its repaint listenable notifies.
class CustomPainter {
 public:
  // The repaint listenable is optional and defaults to null.
  explicit CustomPainter(Listenable* repaint = nullptr) : repaint(repaint) {}
  virtual ~CustomPainter() = default;
  virtual void paint(engine::Canvas& canvas, Size size) const = 0;
  // The default answer is true whatever the old painter was, so a subclass that wants to skip
  // repaints must override it.
  virtual bool shouldRepaint(const CustomPainter& old) const { return true; }
  // Gives no answer by default; an override returns true or false to decide a hit at a position
  // itself.
  virtual std::optional<bool> hitTest(Offset position) const { return std::nullopt; }
  Listenable* repaint;
};

class RenderCustomPaint : public RenderProxyBox {
 public:
  ~RenderCustomPaint() override;
  void setPainter(std::shared_ptr<const CustomPainter> p);
  void setForegroundPainter(std::shared_ptr<const CustomPainter> p);
  void setPreferredSize(Size s);
  void attach(PipelineOwner& owner) override;
  void detach() override;
  std::string typeName() const override { return "RenderCustomPaint"; }

 protected:
  Size computeDryLayout(const BoxConstraints& c) override;
  void performLayout() override;
  void paint(PaintingContext& context, Offset offset) override;
  bool hitTestSelf(Offset position) override;
  bool hitTestChildren(BoxHitTestResult& result, Offset position) override;

 private:
  void listen(bool on);
  // Background and foreground painters are held as shared const pointers, and either may be null.
  std::shared_ptr<const CustomPainter> painter_, foreground_;
  Size preferred_;
  // Both listener identifiers start at 0 before any listening begins.
  std::uint64_t painterListener_ = 0, foregroundListener_ = 0;
};

// Filters what is already painted behind the child, within the clip.
class RenderBackdropFilter : public RenderProxyBox {
 public:
  // Blend mode defaults to srcOver when only a filter is given.
  explicit RenderBackdropFilter(engine::ImageFilter f, engine::BlendMode m = engine::BlendMode::srcOver)
      : filter_(f), mode_(m) {}
  void setFilter(const engine::ImageFilter& f);
  void setBlendMode(engine::BlendMode m);
  // Compositing is needed only while there is a child; without one nothing is filtered.
  bool alwaysNeedsCompositing() const override { return child() != nullptr; }
  std::string typeName() const override { return "RenderBackdropFilter"; }

 protected:
  void paint(PaintingContext& context, Offset offset) override;

 private:
  engine::ImageFilter filter_;
  engine::BlendMode mode_;
  std::shared_ptr<engine::BackdropFilterLayer> layer_;
};

// Filters the child's own painting: blur or colour matrix.
class RenderImageFiltered : public RenderProxyBox {
 public:
  explicit RenderImageFiltered(engine::ImageFilter f) : filter_(f) {}
  void setFilter(const engine::ImageFilter& f);
  // As with the backdrop filter, a layer is needed only when there is a child.
  bool alwaysNeedsCompositing() const override { return child() != nullptr; }
  std::string typeName() const override { return "RenderImageFiltered"; }

 protected:
  void paint(PaintingContext& context, Offset offset) override;

 private:
  engine::ImageFilter filter_;
  std::shared_ptr<engine::ImageFilterLayer> layer_;
};

class RenderShaderMask : public RenderProxyBox {
 public:
  using ShaderCallback = std::function<std::shared_ptr<const engine::Gradient>(const Rect& bounds)>;
  RenderShaderMask(ShaderCallback cb, engine::BlendMode m) : callback_(std::move(cb)), mode_(m) {}
  void setShaderCallback(ShaderCallback cb);
  void setBlendMode(engine::BlendMode m);
  // Needs compositing only while there is a child to mask.
  bool alwaysNeedsCompositing() const override { return child() != nullptr; }
  std::string typeName() const override { return "RenderShaderMask"; }

 protected:
  void paint(PaintingContext& context, Offset offset) override;

 private:
  ShaderCallback callback_;
  engine::BlendMode mode_;
  std::shared_ptr<engine::ShaderMaskLayer> layer_;
};

class RenderLeaderLayer : public RenderProxyBox {
 public:
  explicit RenderLeaderLayer(std::shared_ptr<engine::LayerLink> link) : link_(std::move(link)) {}
  void setLink(std::shared_ptr<engine::LayerLink> link);
  // Answers true even without a child, so the leader's layer exists for followers regardless.
  bool alwaysNeedsCompositing() const override { return true; }
  std::string typeName() const override { return "RenderLeaderLayer"; }

 protected:
  void paint(PaintingContext& context, Offset offset) override;

 private:
  std::shared_ptr<engine::LayerLink> link_;
  std::shared_ptr<engine::LeaderLayer> layer_;
};

// Paints its child where the linked leader is; hits follow the same transform.
class RenderFollowerLayer : public RenderProxyBox {
 public:
  explicit RenderFollowerLayer(std::shared_ptr<engine::LayerLink> link) : link_(std::move(link)) {}
  void setLink(std::shared_ptr<engine::LayerLink> link);
  // Public flag, true by default.
  bool showWhenUnlinked = true;
  // Public offset, kept separate from the private paintOffset_.
  Offset offset;
  bool alwaysNeedsCompositing() const override { return true; }
  void applyPaintTransform(RenderObject& child, Matrix4& transform) const override;
  bool hitTest(BoxHitTestResult& result, Offset position) override;
  std::string typeName() const override { return "RenderFollowerLayer"; }

 protected:
  void paint(PaintingContext& context, Offset offset) override;
  bool hitTestChildren(BoxHitTestResult& result, Offset position) override;

 private:
  // The follower's transform from its child to its own box.
  Matrix4 childTransform() const;
  std::shared_ptr<engine::LayerLink> link_;
  std::shared_ptr<engine::FollowerLayer> layer_;
  // A private offset distinct from the public offset field.
  Offset paintOffset_;
};

// Ignoring: neither it nor its subtree is hit. Absorbing: the subtree is
// not hit but the box itself is, hiding what is behind.
class RenderIgnorePointer : public RenderProxyBox {
 public:
  // Starts ignoring, so a fresh box blocks hits until the flag is cleared.
  bool ignoring = true;
  bool hitTest(BoxHitTestResult& result, Offset position) override {
    // When ignoring, the base hit test never runs, so neither this box nor anything below it is
    // added to the result.
    return !ignoring && RenderProxyBox::hitTest(result, position);
  }
};

class RenderAbsorbPointer : public RenderProxyBox {
 public:
  // Starts absorbing, like the ignoring flag on RenderIgnorePointer.
  bool absorbing = true;
  bool hitTest(BoxHitTestResult& result, Offset position) override {
    // While absorbing the base hit test is skipped, so the subtree never sees the position and
    // nothing is added to the result; only the bounds check decides the return value.
    if (absorbing) return size().contains(position);
    return RenderProxyBox::hitTest(result, position);
  }
};

// Laid out but neither painted nor hit while offstage.
class RenderOffstage : public RenderProxyBox {
 public:
  void setOffstage(bool o);
  bool offstage() const { return offstage_; }

 protected:
  void performLayout() override;
  Size computeDryLayout(const BoxConstraints& c) override;
  void paint(PaintingContext& context, Offset offset) override;
  bool hitTest(BoxHitTestResult& result, Offset position) override;

 private:
  // Defaults to true, so a newly made box starts offstage.
  bool offstage_ = true;
};

}  // namespace ui
