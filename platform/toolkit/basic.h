// The common layout and effect components, each a thin description of the
// render object it configures.
//
//   auto row = make<Row>(std::vector<ComponentPtr>{make<Expanded>(a), b});
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/engine/layer.h"
#include "platform/toolkit/inherited.h"
#include "platform/toolkit/mouse_region.h"
#include "platform/toolkit/render_flex.h"
#include "platform/toolkit/render_object_component.h"
#include "platform/toolkit/render_proxy_box.h"
#include "platform/toolkit/render_shifted_box.h"
#include "platform/toolkit/render_stack.h"

namespace ui {

using Children = std::vector<ComponentPtr>;

// Insets its child by padding; the same value goes to RenderPadding on create and on update.
class Padding final : public SingleChildRenderObjectComponent {
 public:
  Padding(EdgeInsets padding, ComponentPtr child, KeyPtr key = nullptr)
      : SingleChildRenderObjectComponent(std::move(child), std::move(key)), padding(padding) {}
  EdgeInsets padding;
  std::unique_ptr<RenderObject> createRenderObject(BuildContext&) const override;
  void updateRenderObject(BuildContext&, RenderObject& r) const override;
};

// Passes alignment and the two optional factors to RenderPositionedBox unchanged, both at creation
// and on each update.
class Align : public SingleChildRenderObjectComponent {
 public:
  explicit Align(Alignment alignment, ComponentPtr child = nullptr, std::optional<double> widthFactor = std::nullopt,
                 std::optional<double> heightFactor = std::nullopt, KeyPtr key = nullptr)
      : SingleChildRenderObjectComponent(std::move(child), std::move(key)), alignment(alignment),
        widthFactor(widthFactor), heightFactor(heightFactor) {}
  Alignment alignment;
  std::optional<double> widthFactor, heightFactor;
  std::unique_ptr<RenderObject> createRenderObject(BuildContext&) const override;
  void updateRenderObject(BuildContext&, RenderObject& r) const override;
};

// An Align with Alignment::center and both size factors left empty.
class Center final : public Align {
 public:
  explicit Center(ComponentPtr child = nullptr, KeyPtr key = nullptr)
      : Align(Alignment::center(), std::move(child), std::nullopt, std::nullopt, std::move(key)) {}
};

// Its constraints become the additional constraints of a RenderConstrainedBox; the child may be
// null.
class ConstrainedBox : public SingleChildRenderObjectComponent {
 public:
  ConstrainedBox(BoxConstraints constraints, ComponentPtr child = nullptr, KeyPtr key = nullptr)
      : SingleChildRenderObjectComponent(std::move(child), std::move(key)), constraints(constraints) {}
  BoxConstraints constraints;
  std::unique_ptr<RenderObject> createRenderObject(BuildContext&) const override;
  void updateRenderObject(BuildContext&, RenderObject& r) const override;
};

// A ConstrainedBox whose constraints come from BoxConstraints::tightFor(width, height); an empty
// width or height is passed through as empty.
class SizedBox final : public ConstrainedBox {
 public:
  SizedBox(std::optional<double> width, std::optional<double> height, ComponentPtr child = nullptr,
           KeyPtr key = nullptr)
      : ConstrainedBox(BoxConstraints::tightFor(width, height), std::move(child), std::move(key)) {}
  // expand asks for kInfinity on both axes and shrink for 0 on both; neither factory takes a key.
  static ComponentPtr expand(ComponentPtr child = nullptr) { return make<SizedBox>(kInfinity, kInfinity, std::move(child)); }
  static ComponentPtr shrink(ComponentPtr child = nullptr) { return make<SizedBox>(0.0, 0.0, std::move(child)); }
};

// Lays out a list of children along direction. Every field below is copied onto RenderFlex by
// updateRenderObject, which createRenderObject also calls, so fields set after construction take
// effect on both paths.
class Flex : public MultiChildRenderObjectComponent {
 public:
  Flex(Axis direction, Children children, KeyPtr key = nullptr)
      : MultiChildRenderObjectComponent(std::move(children), std::move(key)), direction(direction) {}
  Axis direction;
  MainAxisAlignment mainAxisAlignment = MainAxisAlignment::start;
  MainAxisSize mainAxisSize = MainAxisSize::max;
  CrossAxisAlignment crossAxisAlignment = CrossAxisAlignment::center;
  std::optional<TextDirection> textDirection;  // from the enclosing Directionality when unset
  VerticalDirection verticalDirection = VerticalDirection::down;
  TextBaseline textBaseline = TextBaseline::alphabetic;
  double spacing = 0;
  // No clipping by default; changing it only triggers a repaint, never a relayout.
  engine::Clip clipBehavior = engine::Clip::none;
  std::unique_ptr<RenderObject> createRenderObject(BuildContext&) const override;
  void updateRenderObject(BuildContext&, RenderObject& r) const override;
};

// A Flex fixed to the horizontal axis; the other Flex fields keep their defaults unless set after
// construction.
class Row final : public Flex {
 public:
  explicit Row(Children children, KeyPtr key = nullptr) : Flex(Axis::horizontal, std::move(children), std::move(key)) {}
};

class Column final : public Flex {
 public:
  // A Flex fixed to the vertical axis, with the same defaults as Row.
  explicit Column(Children children, KeyPtr key = nullptr) : Flex(Axis::vertical, std::move(children), std::move(key)) {}
};

// Makes no render object of its own; it writes flex and fit into its child's FlexParentData and
// has no effect when the child carries another parent data type.
class Flexible : public ParentDataComponent {
 public:
  explicit Flexible(ComponentPtr child, int flex = 1, FlexFit fit = FlexFit::loose, KeyPtr key = nullptr)
      : ParentDataComponent(std::move(child), std::move(key)), flex(flex), fit(fit) {}
  // Copied to FlexParentData::flex; the constructor default is 1.
  int flex;
  FlexFit fit;
  void applyParentData(RenderObject& r) const override;
};

// A Flexible whose fit is always FlexFit::tight; only flex and key can be chosen.
class Expanded final : public Flexible {
 public:
  explicit Expanded(ComponentPtr child, int flex = 1, KeyPtr key = nullptr)
      : Flexible(std::move(child), flex, FlexFit::tight, std::move(key)) {}
};

// Stacks its children with the given alignment and fit; clipBehavior is set after construction and
// defaults to hard-edge clipping.
class Stack final : public MultiChildRenderObjectComponent {
 public:
  explicit Stack(Children children, Alignment alignment = Alignment::topLeft(), StackFit fit = StackFit::loose,
                 KeyPtr key = nullptr)
      : MultiChildRenderObjectComponent(std::move(children), std::move(key)), alignment(alignment), fit(fit) {}
  Alignment alignment;
  StackFit fit;
  engine::Clip clipBehavior = engine::Clip::hardEdge;
  std::unique_ptr<RenderObject> createRenderObject(BuildContext&) const override;
  void updateRenderObject(BuildContext&, RenderObject& r) const override;
};

// Parent data for a Stack child: six optional edges and sizes written into StackParentData,
// followed by a parent relayout when any of them changes.
class Positioned final : public ParentDataComponent {
 public:
  explicit Positioned(ComponentPtr child, KeyPtr key = nullptr) : ParentDataComponent(std::move(child), std::move(key)) {}
  // All six start empty; fill sets the four edges to 0, and at sets left, top and optionally width
  // and height.
  std::optional<double> left, top, right, bottom, width, height;
  // Returns a pointer to a const Positioned, so the edges cannot be changed afterwards through it.
  static std::shared_ptr<const Positioned> fill(ComponentPtr child);
  static std::shared_ptr<const Positioned> at(double left, double top, ComponentPtr child,
                                              std::optional<double> width = std::nullopt,
                                              std::optional<double> height = std::nullopt);
  void applyParentData(RenderObject& r) const override;
};

// Configures a RenderWrap from the fields below, all set after construction; the text direction is
// not a field and is always read from context.
class Wrap final : public MultiChildRenderObjectComponent {
 public:
  explicit Wrap(Children children, KeyPtr key = nullptr) : MultiChildRenderObjectComponent(std::move(children), std::move(key)) {}
  Axis direction = Axis::horizontal;
  WrapAlignment alignment = WrapAlignment::start;
  double spacing = 0;
  WrapAlignment runAlignment = WrapAlignment::start;
  double runSpacing = 0;
  WrapCrossAlignment crossAxisAlignment = WrapCrossAlignment::start;
  std::unique_ptr<RenderObject> createRenderObject(BuildContext&) const override;
  void updateRenderObject(BuildContext&, RenderObject& r) const override;
};

class RepaintBoundary final : public SingleChildRenderObjectComponent {
 public:
  explicit RepaintBoundary(ComponentPtr child, KeyPtr key = nullptr)
      : SingleChildRenderObjectComponent(std::move(child), std::move(key)) {}
  std::unique_ptr<RenderObject> createRenderObject(BuildContext&) const override;
};

// opacity is forwarded unchanged to RenderOpacity::setOpacity; no range check happens at this
// level.
class Opacity final : public SingleChildRenderObjectComponent {
 public:
  Opacity(double opacity, ComponentPtr child, KeyPtr key = nullptr)
      : SingleChildRenderObjectComponent(std::move(child), std::move(key)), opacity(opacity) {}
  double opacity;
  std::unique_ptr<RenderObject> createRenderObject(BuildContext&) const override;
  void updateRenderObject(BuildContext&, RenderObject& r) const override;
};

// Clips its child: to its bounds, rounded corners, a superellipse or a path.
class ClipRect final : public SingleChildRenderObjectComponent {
 public:
  // Defaults to hard-edge clipping, whereas ClipRRect and ClipPath default to anti-aliased
  // clipping.
  explicit ClipRect(ComponentPtr child, engine::Clip clip = engine::Clip::hardEdge, KeyPtr key = nullptr)
      : SingleChildRenderObjectComponent(std::move(child), std::move(key)), clipBehavior(clip) {}
  engine::Clip clipBehavior;
  std::unique_ptr<RenderObject> createRenderObject(BuildContext&) const override;
  void updateRenderObject(BuildContext&, RenderObject& r) const override;
};

class ClipRRect final : public SingleChildRenderObjectComponent {
 public:
  // radii holds four radii in the order setRadii expects; superellipse only takes effect when the
  // render object is first built.
  ClipRRect(std::array<Radius, 4> radii, ComponentPtr child, engine::Clip clip = engine::Clip::antiAlias,
            bool superellipse = false, KeyPtr key = nullptr)
      : SingleChildRenderObjectComponent(std::move(child), std::move(key)), radii(radii), clipBehavior(clip),
        superellipse(superellipse) {}
  std::array<Radius, 4> radii;
  engine::Clip clipBehavior;
  bool superellipse;
  std::unique_ptr<RenderObject> createRenderObject(BuildContext&) const override;
  void updateRenderObject(BuildContext&, RenderObject& r) const override;
};

class ClipPath final : public SingleChildRenderObjectComponent {
 public:
  // clipper is called with a Size and returns the path to clip to; the default clip is
  // anti-aliased.
  ClipPath(std::function<engine::Path(Size)> clipper, ComponentPtr child, engine::Clip clip = engine::Clip::antiAlias,
           KeyPtr key = nullptr)
      : SingleChildRenderObjectComponent(std::move(child), std::move(key)), clipper(std::move(clipper)), clipBehavior(clip) {}
  std::function<engine::Path(Size)> clipper;
  engine::Clip clipBehavior;
  std::unique_ptr<RenderObject> createRenderObject(BuildContext&) const override;
  void updateRenderObject(BuildContext&, RenderObject& r) const override;
};

// Wraps its child in a RenderTransform; alignment and origin are optional and both passed through
// on every update.
class Transform final : public SingleChildRenderObjectComponent {
 public:
  Transform(Matrix4 transform, ComponentPtr child, std::optional<Alignment> alignment = std::nullopt, KeyPtr key = nullptr)
      : SingleChildRenderObjectComponent(std::move(child), std::move(key)), transform(transform), alignment(alignment) {}
  Matrix4 transform;
  std::optional<Alignment> alignment;
  // Not a constructor argument; it stays empty unless set after construction.
  std::optional<Offset> origin;
  // Defaults to true; it is written directly onto the render object's field.
  bool transformHitTests = true;
  static std::shared_ptr<const Transform> translate(Offset o, ComponentPtr child);
  static std::shared_ptr<const Transform> scale(double s, ComponentPtr child, Alignment a = Alignment::center());
  static std::shared_ptr<const Transform> rotate(double radians, ComponentPtr child, Alignment a = Alignment::center());
  std::unique_ptr<RenderObject> createRenderObject(BuildContext&) const override;
  void updateRenderObject(BuildContext&, RenderObject& r) const override;
};

// Fills with color; the child may be null.
class ColoredBox final : public SingleChildRenderObjectComponent {
 public:
  explicit ColoredBox(Color color, ComponentPtr child = nullptr, KeyPtr key = nullptr)
      : SingleChildRenderObjectComponent(std::move(child), std::move(key)), color(color) {}
  Color color;
  std::unique_ptr<RenderObject> createRenderObject(BuildContext&) const override;
  void updateRenderObject(BuildContext&, RenderObject& r) const override;
};

// The decoration and its position, defaulting to background, go to RenderDecoratedBox on create
// and update.
class DecoratedBox final : public SingleChildRenderObjectComponent {
 public:
  explicit DecoratedBox(BoxDecoration decoration, ComponentPtr child = nullptr,
                        DecorationPosition position = DecorationPosition::background, KeyPtr key = nullptr)
      : SingleChildRenderObjectComponent(std::move(child), std::move(key)), decoration(std::move(decoration)),
        position(position) {}
  BoxDecoration decoration;
  DecorationPosition position;
  std::unique_ptr<RenderObject> createRenderObject(BuildContext&) const override;
  void updateRenderObject(BuildContext&, RenderObject& r) const override;
};

// painter comes from the constructor, while foregroundPainter is set afterwards and starts empty;
// size is handed to RenderCustomPaint as its preferred size, defaulting to Size().
class CustomPaint final : public SingleChildRenderObjectComponent {
 public:
  explicit CustomPaint(std::shared_ptr<const CustomPainter> painter, ComponentPtr child = nullptr,
                       Size size = Size(), KeyPtr key = nullptr)
      : SingleChildRenderObjectComponent(std::move(child), std::move(key)), painter(std::move(painter)), size(size) {}
  std::shared_ptr<const CustomPainter> painter, foregroundPainter;
  Size size;
  std::unique_ptr<RenderObject> createRenderObject(BuildContext&) const override;
  void updateRenderObject(BuildContext&, RenderObject& r) const override;
};

// cursor defaults to SystemMouseCursors::defer, and Binding::updateMouse skips any region whose
// cursor kind is defer when it picks the cursor to show.
class MouseRegion final : public SingleChildRenderObjectComponent {
 public:
  explicit MouseRegion(ComponentPtr child, MouseCursor cursor = SystemMouseCursors::defer(), KeyPtr key = nullptr)
      : SingleChildRenderObjectComponent(std::move(child), std::move(key)), cursor(std::move(cursor)) {}
  MouseCursor cursor;
  // Called from Binding::updateMouse: onEnter and onExit when this region joins or leaves the hit
  // path, onHover only for hover and move events.
  PointerCallback onEnter, onHover, onExit;
  // Sets the render object's hit test behavior: true maps to opaque, false to translucent.
  bool opaque = true;
  HitTestBehavior hitTestBehavior = HitTestBehavior::opaque;
  std::unique_ptr<RenderObject> createRenderObject(BuildContext&) const override;
  void updateRenderObject(BuildContext&, RenderObject& r) const override;
};

class IgnorePointer final : public SingleChildRenderObjectComponent {
 public:
  explicit IgnorePointer(ComponentPtr child, bool ignoring = true, KeyPtr key = nullptr)
      : SingleChildRenderObjectComponent(std::move(child), std::move(key)), ignoring(ignoring) {}
  bool ignoring;
  std::unique_ptr<RenderObject> createRenderObject(BuildContext&) const override;
  void updateRenderObject(BuildContext&, RenderObject& r) const override;
};

class Offstage final : public SingleChildRenderObjectComponent {
 public:
  // offstage defaults to true when not given.
  explicit Offstage(ComponentPtr child, bool offstage = true, KeyPtr key = nullptr)
      : SingleChildRenderObjectComponent(std::move(child), std::move(key)), offstage(offstage) {}
  bool offstage;
  std::unique_ptr<RenderObject> createRenderObject(BuildContext&) const override;
  void updateRenderObject(BuildContext&, RenderObject& r) const override;
};

class BackdropFilter final : public SingleChildRenderObjectComponent {
 public:
  BackdropFilter(engine::ImageFilter filter, ComponentPtr child, KeyPtr key = nullptr)
      : SingleChildRenderObjectComponent(std::move(child), std::move(key)), filter(filter) {}
  engine::ImageFilter filter;
  // Set after construction; defaults to srcOver.
  engine::BlendMode blendMode = engine::BlendMode::srcOver;
  std::unique_ptr<RenderObject> createRenderObject(BuildContext&) const override;
  void updateRenderObject(BuildContext&, RenderObject& r) const override;
};

class ImageFiltered final : public SingleChildRenderObjectComponent {
 public:
  ImageFiltered(engine::ImageFilter filter, ComponentPtr child, KeyPtr key = nullptr)
      : SingleChildRenderObjectComponent(std::move(child), std::move(key)), filter(filter) {}
  engine::ImageFilter filter;
  std::unique_ptr<RenderObject> createRenderObject(BuildContext&) const override;
  void updateRenderObject(BuildContext&, RenderObject& r) const override;
};

class ShaderMask final : public SingleChildRenderObjectComponent {
 public:
  // The blend mode defaults to modulate.
  ShaderMask(RenderShaderMask::ShaderCallback shader, ComponentPtr child,
             engine::BlendMode mode = engine::BlendMode::modulate, KeyPtr key = nullptr)
      : SingleChildRenderObjectComponent(std::move(child), std::move(key)), shaderCallback(std::move(shader)), blendMode(mode) {}
  RenderShaderMask::ShaderCallback shaderCallback;
  engine::BlendMode blendMode;
  std::unique_ptr<RenderObject> createRenderObject(BuildContext&) const override;
  void updateRenderObject(BuildContext&, RenderObject& r) const override;
};

// Marks where followers attach (the leader) and draws a child there.
class CompositedTransformTarget final : public SingleChildRenderObjectComponent {
 public:
  // link is held by shared_ptr, so a target and the followers given the same link share one
  // LayerLink object.
  CompositedTransformTarget(std::shared_ptr<engine::LayerLink> link, ComponentPtr child, KeyPtr key = nullptr)
      : SingleChildRenderObjectComponent(std::move(child), std::move(key)), link(std::move(link)) {}
  std::shared_ptr<engine::LayerLink> link;
  std::unique_ptr<RenderObject> createRenderObject(BuildContext&) const override;
  void updateRenderObject(BuildContext&, RenderObject& r) const override;
};

class CompositedTransformFollower final : public SingleChildRenderObjectComponent {
 public:
  // offset and showWhenUnlinked are pushed to the render object on every update, followed by a
  // repaint.
  CompositedTransformFollower(std::shared_ptr<engine::LayerLink> link, ComponentPtr child, Offset offset = {},
                              bool showWhenUnlinked = true, KeyPtr key = nullptr)
      : SingleChildRenderObjectComponent(std::move(child), std::move(key)), link(std::move(link)), offset(offset),
        showWhenUnlinked(showWhenUnlinked) {}
  std::shared_ptr<engine::LayerLink> link;
  Offset offset;
  bool showWhenUnlinked;
  std::unique_ptr<RenderObject> createRenderObject(BuildContext&) const override;
  void updateRenderObject(BuildContext&, RenderObject& r) const override;
};

// Builds with a callback: for contexts below a scope in the same build.
class Builder final : public StatelessComponent {
 public:
  explicit Builder(std::function<ComponentPtr(BuildContext&)> builder, KeyPtr key = nullptr)
      : StatelessComponent(std::move(key)), builder(std::move(builder)) {}
  // Called on each build with this component's context; whatever it returns becomes the child.
  std::function<ComponentPtr(BuildContext&)> builder;
  ComponentPtr build(BuildContext& context) const override { return builder(context); }
};

// The text direction for the subtree; left to right where none is set.
class Directionality final : public InheritedComponent {
 public:
  Directionality(TextDirection direction, ComponentPtr child, KeyPtr key = nullptr)
      : InheritedComponent(std::move(child), std::move(key)), textDirection(direction) {}
  TextDirection textDirection;
  // Dependents are notified only when the direction differs; the static_cast assumes old is a
  // Directionality.
  bool updateShouldNotify(const InheritedComponent& old) const override {
    return static_cast<const Directionality&>(old).textDirection != textDirection;
  }
  // Looks up the nearest Directionality through dependOnInheritedComponentOfExactType; Flex and
  // Wrap call this from updateRenderObject.
  static TextDirection of(BuildContext& context) {
    auto* d = context.dependOnInheritedComponentOfExactType<Directionality>();
    return d ? d->textDirection : TextDirection::ltr;
  }
};

}  // namespace ui
