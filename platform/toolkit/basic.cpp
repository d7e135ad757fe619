/*
 * Implements the component side of each layout and effect component: createRenderObject builds the
 * matching render object, and updateRenderObject pushes the component's current fields onto an
 * existing one when the component is replaced. Several create methods pass only some arguments to
 * the constructor and then call updateRenderObject, so one code path sets every field on both
 * creation and update. The two parent-data components, Flexible and Positioned, make no render
 * object; they write into the child's parent data and ask the child's parent to lay out again only
 * when a value has changed.
 */
#include "platform/toolkit/basic.h"

namespace ui {

namespace {
// Downcasts without a check, so each caller relies on the render object having come from the same
// component type's createRenderObject; a render object of another type here is undefined behavior
// under static_cast.
template <typename T>
T& as(RenderObject& r) {
  return static_cast<T&>(r);
}
}  // namespace

std::unique_ptr<RenderObject> Padding::createRenderObject(BuildContext&) const {
  return std::make_unique<RenderPadding>(padding);
}
void Padding::updateRenderObject(BuildContext&, RenderObject& r) const { as<RenderPadding>(r).setPadding(padding); }

std::unique_ptr<RenderObject> Align::createRenderObject(BuildContext&) const {
  return std::make_unique<RenderPositionedBox>(alignment, widthFactor, heightFactor);
}
void Align::updateRenderObject(BuildContext&, RenderObject& r) const {
  auto& b = as<RenderPositionedBox>(r);
  b.setAlignment(alignment);
  b.setWidthFactor(widthFactor);
  b.setHeightFactor(heightFactor);
}

std::unique_ptr<RenderObject> ConstrainedBox::createRenderObject(BuildContext&) const {
  return std::make_unique<RenderConstrainedBox>(constraints);
}
void ConstrainedBox::updateRenderObject(BuildContext&, RenderObject& r) const {
  as<RenderConstrainedBox>(r).setAdditionalConstraints(constraints);
}

// Only direction goes to the RenderFlex constructor; updateRenderObject then sets every other
// field, including the text direction taken from context.
std::unique_ptr<RenderObject> Flex::createRenderObject(BuildContext& context) const {
  auto r = std::make_unique<RenderFlex>(direction);
  updateRenderObject(context, *r);
  return r;
}
void Flex::updateRenderObject(BuildContext& context, RenderObject& r) const {
  auto& f = as<RenderFlex>(r);
  f.setDirection(direction);
  f.setMainAxisAlignment(mainAxisAlignment);
  f.setMainAxisSize(mainAxisSize);
  f.setCrossAxisAlignment(crossAxisAlignment);
  // value_or evaluates its argument before the call, so Directionality::of runs on every update
  // even when textDirection is set. When textDirection is unset, the enclosing Directionality is
  // used, or ltr where there is none.
  f.setTextDirection(textDirection.value_or(Directionality::of(context)));
  f.setVerticalDirection(verticalDirection);
  f.setTextBaseline(textBaseline);
  f.setSpacing(spacing);
  // clipBehavior is a plain field with no setter, so the change check happens here, and only a
  // repaint is requested; layout is left alone.
  if (f.clipBehavior != clipBehavior) {
    f.clipBehavior = clipBehavior;
    f.markNeedsPaint();
  }
}

// Writes flex and fit into the child's FlexParentData; a render object whose parent data is some
// other type is left unchanged.
void Flexible::applyParentData(RenderObject& r) const {
  auto* pd = r.parentDataAs<FlexParentData>();
  if (!dynamic_cast<FlexParentData*>(r.parentData())) return;
  // Returning on equal values keeps the parent from relaying out on every rebuild.
  if (pd->flex == flex && pd->fit == fit) return;
  pd->flex = flex;
  pd->fit = fit;
  // The parent is marked, not the child, because these values feed the parent's layout of its
  // children; a detached child has no parent, so nothing is marked.
  if (r.parent()) r.parent()->markNeedsLayout();
}

std::unique_ptr<RenderObject> Stack::createRenderObject(BuildContext& c) const {
  auto r = std::make_unique<RenderStack>(alignment);
  updateRenderObject(c, *r);
  return r;
}
void Stack::updateRenderObject(BuildContext&, RenderObject& r) const {
  auto& s = as<RenderStack>(r);
  s.setAlignment(alignment);
  s.setFit(fit);
  s.setClipBehavior(clipBehavior);
}

// All four edges become 0 and width and height stay unset, so the child gets zero insets on every
// side of the stack.
std::shared_ptr<const Positioned> Positioned::fill(ComponentPtr child) {
  auto p = std::make_shared<Positioned>(std::move(child));
  p->left = p->top = p->right = p->bottom = 0.0;
  return p;
}

// Only left, top and the optional size are set; right and bottom keep their default empty value.
std::shared_ptr<const Positioned> Positioned::at(double left, double top, ComponentPtr child,
                                                 std::optional<double> width, std::optional<double> height) {
  auto p = std::make_shared<Positioned>(std::move(child));
  p->left = left;
  p->top = top;
  p->width = width;
  p->height = height;
  return p;
}

void Positioned::applyParentData(RenderObject& r) const {
  auto* pd = dynamic_cast<StackParentData*>(r.parentData());
  if (!pd) return;
  // All six optionals are compared, so going from unset to 0, or from 0 to unset, counts as a
  // change and triggers relayout.
  if (pd->left == left && pd->top == top && pd->right == right && pd->bottom == bottom && pd->width == width &&
      pd->height == height)
    return;
  pd->left = left;
  pd->top = top;
  pd->right = right;
  pd->bottom = bottom;
  pd->width = width;
  pd->height = height;
  if (r.parent()) r.parent()->markNeedsLayout();
}

std::unique_ptr<RenderObject> Wrap::createRenderObject(BuildContext& c) const {
  auto r = std::make_unique<RenderWrap>();
  updateRenderObject(c, *r);
  return r;
}
// Fields are assigned directly and changed() is called once at the end, on every update whether or
// not anything differs. Unlike Flex, there is no per-component text direction; it always comes
// from the enclosing Directionality.
void Wrap::updateRenderObject(BuildContext& context, RenderObject& r) const {
  auto& w = as<RenderWrap>(r);
  w.direction = direction;
  w.alignment = alignment;
  w.spacing = spacing;
  w.runAlignment = runAlignment;
  w.runSpacing = runSpacing;
  w.crossAxisAlignment = crossAxisAlignment;
  w.textDirection = Directionality::of(context);
  w.changed();
}

// RepaintBoundary carries no fields, so there is no updateRenderObject override to keep in step.
std::unique_ptr<RenderObject> RepaintBoundary::createRenderObject(BuildContext&) const {
  return std::make_unique<RenderRepaintBoundary>();
}

std::unique_ptr<RenderObject> Opacity::createRenderObject(BuildContext&) const {
  return std::make_unique<RenderOpacity>(opacity);
}
void Opacity::updateRenderObject(BuildContext&, RenderObject& r) const { as<RenderOpacity>(r).setOpacity(opacity); }

std::unique_ptr<RenderObject> ClipRect::createRenderObject(BuildContext&) const {
  return std::make_unique<RenderClip>(ClipShape::rect, clipBehavior);
}
// Only clip behavior can change here; the rectangle shape was fixed at construction.
void ClipRect::updateRenderObject(BuildContext&, RenderObject& r) const { as<RenderClip>(r).setClipBehavior(clipBehavior); }

std::unique_ptr<RenderObject> ClipRRect::createRenderObject(BuildContext& c) const {
  // The shape is chosen once, from superellipse, when the render object is built.
  // updateRenderObject never resets it, so the shape chosen here stays for the render object's
  // life.
  auto r = std::make_unique<RenderClip>(superellipse ? ClipShape::rsuperellipse : ClipShape::rrect, clipBehavior);
  updateRenderObject(c, *r);
  return r;
}
void ClipRRect::updateRenderObject(BuildContext&, RenderObject& r) const {
  auto& c = as<RenderClip>(r);
  c.setClipBehavior(clipBehavior);
  // Radii are passed in array order; what each index means is up to RenderClip::setRadii.
  c.setRadii(radii[0], radii[1], radii[2], radii[3]);
}

std::unique_ptr<RenderObject> ClipPath::createRenderObject(BuildContext& c) const {
  auto r = std::make_unique<RenderClip>(ClipShape::path, clipBehavior);
  updateRenderObject(c, *r);
  return r;
}
void ClipPath::updateRenderObject(BuildContext&, RenderObject& r) const {
  auto& c = as<RenderClip>(r);
  c.setClipBehavior(clipBehavior);
  // The clipper function is handed over as is; it maps a Size to the clip path.
  c.setClipper(clipper);
}

// translate leaves alignment empty, while scale and rotate pass Alignment::center unless the
// caller gives another.
std::shared_ptr<const Transform> Transform::translate(Offset o, ComponentPtr child) {
  return make<Transform>(Matrix4::translation(o.dx, o.dy), std::move(child));
}
std::shared_ptr<const Transform> Transform::scale(double s, ComponentPtr child, Alignment a) {
  // Uniform scaling: the same factor s on both x and y.
  return make<Transform>(Matrix4::scaling(s, s), std::move(child), a);
}
std::shared_ptr<const Transform> Transform::rotate(double radians, ComponentPtr child, Alignment a) {
  return make<Transform>(Matrix4::rotationZ(radians), std::move(child), a);
}

std::unique_ptr<RenderObject> Transform::createRenderObject(BuildContext& c) const {
  auto r = std::make_unique<RenderTransform>(transform);
  updateRenderObject(c, *r);
  return r;
}
void Transform::updateRenderObject(BuildContext&, RenderObject& r) const {
  auto& t = as<RenderTransform>(r);
  t.setTransform(transform);
  t.setAlignment(alignment);
  t.setOrigin(origin);
  // transformHitTests is a plain field assignment with no setter, so no repaint or layout is
  // requested for it here.
  t.transformHitTests = transformHitTests;
}

std::unique_ptr<RenderObject> ColoredBox::createRenderObject(BuildContext&) const {
  return std::make_unique<RenderColoredBox>(color);
}
void ColoredBox::updateRenderObject(BuildContext&, RenderObject& r) const { as<RenderColoredBox>(r).setColor(color); }

std::unique_ptr<RenderObject> DecoratedBox::createRenderObject(BuildContext&) const {
  return std::make_unique<RenderDecoratedBox>(decoration, position);
}
void DecoratedBox::updateRenderObject(BuildContext&, RenderObject& r) const {
  auto& d = as<RenderDecoratedBox>(r);
  d.setDecoration(decoration);
  d.setPosition(position);
}

std::unique_ptr<RenderObject> CustomPaint::createRenderObject(BuildContext& c) const {
  auto r = std::make_unique<RenderCustomPaint>();
  updateRenderObject(c, *r);
  return r;
}
void CustomPaint::updateRenderObject(BuildContext&, RenderObject& r) const {
  auto& p = as<RenderCustomPaint>(r);
  p.setPainter(painter);
  p.setForegroundPainter(foregroundPainter);
  p.setPreferredSize(size);
}

std::unique_ptr<RenderObject> MouseRegion::createRenderObject(BuildContext& c) const {
  auto r = std::make_unique<RenderMouseRegion>();
  updateRenderObject(c, *r);
  return r;
}
void MouseRegion::updateRenderObject(BuildContext&, RenderObject& r) const {
  auto& m = as<RenderMouseRegion>(r);
  m.cursor = cursor;
  m.onEnter = onEnter;
  m.onHover = onHover;
  m.onExit = onExit;
  // The hit test behavior comes from the opaque flag: true gives opaque, false gives translucent.
  // Cursor and callbacks are reassigned on every update.
  m.behavior = opaque ? HitTestBehavior::opaque : HitTestBehavior::translucent;
}

std::unique_ptr<RenderObject> IgnorePointer::createRenderObject(BuildContext& c) const {
  auto r = std::make_unique<RenderIgnorePointer>();
  updateRenderObject(c, *r);
  return r;
}
// ignoring is assigned straight to the field, with no repaint or layout request.
void IgnorePointer::updateRenderObject(BuildContext&, RenderObject& r) const { as<RenderIgnorePointer>(r).ignoring = ignoring; }

std::unique_ptr<RenderObject> Offstage::createRenderObject(BuildContext& c) const {
  auto r = std::make_unique<RenderOffstage>();
  updateRenderObject(c, *r);
  return r;
}
void Offstage::updateRenderObject(BuildContext&, RenderObject& r) const { as<RenderOffstage>(r).setOffstage(offstage); }

std::unique_ptr<RenderObject> BackdropFilter::createRenderObject(BuildContext&) const {
  return std::make_unique<RenderBackdropFilter>(filter, blendMode);
}
void BackdropFilter::updateRenderObject(BuildContext&, RenderObject& r) const {
  auto& b = as<RenderBackdropFilter>(r);
  b.setFilter(filter);
  b.setBlendMode(blendMode);
}

std::unique_ptr<RenderObject> ImageFiltered::createRenderObject(BuildContext&) const {
  return std::make_unique<RenderImageFiltered>(filter);
}
void ImageFiltered::updateRenderObject(BuildContext&, RenderObject& r) const { as<RenderImageFiltered>(r).setFilter(filter); }

std::unique_ptr<RenderObject> ShaderMask::createRenderObject(BuildContext&) const {
  return std::make_unique<RenderShaderMask>(shaderCallback, blendMode);
}
void ShaderMask::updateRenderObject(BuildContext&, RenderObject& r) const {
  auto& s = as<RenderShaderMask>(r);
  s.setShaderCallback(shaderCallback);
  s.setBlendMode(blendMode);
}

std::unique_ptr<RenderObject> CompositedTransformTarget::createRenderObject(BuildContext&) const {
  return std::make_unique<RenderLeaderLayer>(link);
}
void CompositedTransformTarget::updateRenderObject(BuildContext&, RenderObject& r) const {
  as<RenderLeaderLayer>(r).setLink(link);
}

std::unique_ptr<RenderObject> CompositedTransformFollower::createRenderObject(BuildContext& c) const {
  auto r = std::make_unique<RenderFollowerLayer>(link);
  updateRenderObject(c, *r);
  return r;
}
void CompositedTransformFollower::updateRenderObject(BuildContext&, RenderObject& r) const {
  auto& f = as<RenderFollowerLayer>(r);
  f.setLink(link);
  f.offset = offset;
  f.showWhenUnlinked = showWhenUnlinked;
  // Paint is requested on every update, even when link, offset and showWhenUnlinked are all
  // unchanged.
  f.markNeedsPaint();
}

}  // namespace ui
