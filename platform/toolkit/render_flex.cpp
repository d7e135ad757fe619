/*
 * Lays out a row or column of boxes in two passes, then positions them. computeSizes sizes the
 * inflexible children with an unbounded main axis, splits what is left of a bounded main extent
 * among the flexible children by flex factor, and settles the box's own main and cross sizes. It
 * serves both dry layout, through getDryLayout, and real layout, through layout with
 * parentUsesSize. performLayout turns the leftover main space into leading and between gaps,
 * records overflow, and writes each child's offset, mirrored when the text or vertical direction
 * flips an axis. The intrinsic methods apply the same distribution rule to the children's
 * intrinsic sizes without laying anything out.
 */
#include "platform/toolkit/render_flex.h"

#include <algorithm>
#include <cmath>

#include "platform/toolkit/painting_context.h"

namespace ui {

// Each generated setter returns early on an equal value, so reassigning a property does not dirty
// layout; any change calls markNeedsLayout.
#define FLEX_SETTER(Name, Type, field)   \
  void RenderFlex::set##Name(Type v) {   \
    if (field == v) return;              \
    field = v;                           \
    markNeedsLayout();                   \
  }
FLEX_SETTER(Direction, Axis, direction_)
FLEX_SETTER(MainAxisAlignment, MainAxisAlignment, mainAxisAlignment_)
FLEX_SETTER(MainAxisSize, MainAxisSize, mainAxisSize_)
FLEX_SETTER(CrossAxisAlignment, CrossAxisAlignment, crossAxisAlignment_)
FLEX_SETTER(TextDirection, TextDirection, textDirection_)
FLEX_SETTER(VerticalDirection, VerticalDirection, verticalDirection_)
FLEX_SETTER(TextBaseline, TextBaseline, textBaseline_)
FLEX_SETTER(Spacing, double, spacing_)
#undef FLEX_SETTER

namespace {
// Casts without a check; it relies on createParentData handing every child a FlexParentData.
const FlexParentData& flexOf(const RenderBox& c) { return *c.parentDataAs<FlexParentData>(); }
}  // namespace

// Whether children run against reading order along the main axis: right to left for rows, bottom
// to top for columns.
bool RenderFlex::flipMain() const {
  return direction_ == Axis::horizontal ? textDirection_ == TextDirection::rtl
                                        : verticalDirection_ == VerticalDirection::up;
}

// The same test for the cross axis with the two settings swapped: rows flip on
// VerticalDirection::up, columns on rtl.
bool RenderFlex::flipCross() const {
  return direction_ == Axis::horizontal ? verticalDirection_ == VerticalDirection::up
                                        : textDirection_ == TextDirection::rtl;
}

// The caller picks the main range and the cross maximum comes from the parent. With stretch the
// cross axis is tight, so with maxHeight 100 a row child gets height exactly 100; otherwise it may
// take anything from 0 to 100.
BoxConstraints RenderFlex::childConstraints(const BoxConstraints& c, double minMain, double maxMain) const {
  bool stretch = crossAxisAlignment_ == CrossAxisAlignment::stretch;
  if (direction_ == Axis::horizontal) {
    double minCross = stretch ? c.maxHeight : 0;
    return {minMain, maxMain, std::min(minCross, c.maxHeight), c.maxHeight};
  }
  double minCross = stretch ? c.maxWidth : 0;
  return {std::min(minCross, c.maxWidth), c.maxWidth, minMain, maxMain};
}

RenderFlex::Sizes RenderFlex::computeSizes(const BoxConstraints& c, bool dry) {
  Sizes out;
  const auto& kids = children();
  out.childSizes.assign(kids.size(), Size());
  double maxMain = direction_ == Axis::horizontal ? c.maxWidth : c.maxHeight;
  // With an unbounded main axis there is no space to share, so flex factors are ignored and every
  // child is sized as inflexible.
  bool canFlex = maxMain < kInfinity;
  int totalFlex = 0;
  // Dry mode only asks for the child's dry size. Real mode lays the child out with parentUsesSize
  // true, so the child does not become a relayout boundary on that ground. Both record the size by
  // index and grow the largest cross extent.
  auto place = [&](std::size_t i, const BoxConstraints& cc) {
    RenderBox* k = kids[i];
    Size s = dry ? k->getDryLayout(cc) : (k->layout(cc, true), k->size());
    out.childSizes[i] = s;
    out.cross = std::max(out.cross, crossOf(s));
    return s;
  };
  for (std::size_t i = 0; i < kids.size(); ++i) {
    int flex = flexOf(*kids[i]).flex;
    // Flexible children are only counted here; they are placed in the second pass, once the
    // inflexible total is known.
    if (flex > 0 && canFlex) {
      totalFlex += flex;
      continue;
    }
    out.allocated += mainOf(place(i, childConstraints(c, 0, kInfinity)));
  }
  // Spacing goes only between children: three children with spacing 10 give 20.
  double gaps = kids.size() > 1 ? spacing_ * double(kids.size() - 1) : 0;
  if (totalFlex > 0) {
    // Free space never drops below zero, so flexible children get extent 0 once inflexible ones
    // overflow. Example: maxMain 300, inflexible 100, gaps 20 and flex 1 and 2 give free 180,
    // perFlex 60 and extents 60 and 120.
    double free = std::max(0.0, maxMain - out.allocated - gaps);
    double perFlex = free / totalFlex;
    for (std::size_t i = 0; i < kids.size(); ++i) {
      const FlexParentData& pd = flexOf(*kids[i]);
      if (pd.flex <= 0) continue;
      double extent = perFlex * pd.flex;
      // Tight fit forces exactly the share; loose fit lets the child take anything up to it.
      double minExtent = pd.fit == FlexFit::tight ? extent : 0;
      out.allocated += mainOf(place(i, childConstraints(c, minExtent, extent)));
    }
  }
  // allocated now holds the whole main extent the children and gaps need, which performLayout
  // compares against the box's main size.
  out.allocated += gaps;
  // Dry layout skips this step because children are not laid out, and a baseline is read only
  // after layout.
  if (crossAxisAlignment_ == CrossAxisAlignment::baseline && direction_ == Axis::horizontal && !dry) {
    // Cross size grows so that every child fits below the shared baseline.
    double above = 0, below = 0;
    for (std::size_t i = 0; i < kids.size(); ++i) {
      // A child with no baseline counts as aligned at its bottom edge.
      double d = kids[i]->getDistanceToBaseline(textBaseline_).value_or(out.childSizes[i].height);
      above = std::max(above, d);
      below = std::max(below, out.childSizes[i].height - d);
    }
    out.cross = std::max(out.cross, above + below);
  }
  // MainAxisSize::max fills a bounded main axis. Otherwise, or when the axis is unbounded, the box
  // shrinks to its children; either result is then clamped to the constraints.
  double idealMain = mainAxisSize_ == MainAxisSize::max && canFlex ? maxMain : out.allocated;
  if (direction_ == Axis::horizontal) {
    out.main = c.constrainWidth(idealMain);
    out.cross = c.constrainHeight(out.cross);
  } else {
    out.main = c.constrainHeight(idealMain);
    out.cross = c.constrainWidth(out.cross);
  }
  return out;
}

Size RenderFlex::computeDryLayout(const BoxConstraints& c) {
  Sizes s = computeSizes(c, true);
  return direction_ == Axis::horizontal ? Size(s.main, s.cross) : Size(s.cross, s.main);
}

// computeSizes has already laid out every child, so the child sizes read below are current.
void RenderFlex::performLayout() {
  Sizes s = computeSizes(constraints(), false);
  setSize(direction_ == Axis::horizontal ? Size(s.main, s.cross) : Size(s.cross, s.main));
  const auto& kids = children();
  // The gaps are inside allocated, so remaining is only the slack beyond children and spacing. A
  // negative value becomes the overflow, and the slack is then treated as 0.
  double remaining = s.main - s.allocated;
  overflow_ = std::max(0.0, -remaining);
  remaining = std::max(0.0, remaining);
  std::size_t n = kids.size();
  // between starts at the spacing and alignment adds slack to it. Example with remaining 120 and
  // three children: center leads by 60; spaceBetween adds 60; spaceAround leads by 20 and adds 40;
  // spaceEvenly leads by 30 and adds 30.
  double leading = 0, between = spacing_;
  switch (mainAxisAlignment_) {
    case MainAxisAlignment::start: break;
    case MainAxisAlignment::end: leading = remaining; break;
    case MainAxisAlignment::center: leading = remaining / 2; break;
    case MainAxisAlignment::spaceBetween: between += n > 1 ? remaining / double(n - 1) : 0; break;
    case MainAxisAlignment::spaceAround:
      leading = n ? remaining / double(n) / 2 : 0;
      between += n ? remaining / double(n) : 0;
      break;
    case MainAxisAlignment::spaceEvenly:
      leading = remaining / double(n + 1);
      between += remaining / double(n + 1);
      break;
  }
  double maxBaseline = 0;
  // The shared baseline sits at the deepest child baseline; each child is then shifted down by the
  // difference from its own baseline.
  if (crossAxisAlignment_ == CrossAxisAlignment::baseline && direction_ == Axis::horizontal)
    for (RenderBox* k : kids) maxBaseline = std::max(maxBaseline, k->getDistanceToBaseline(textBaseline_).value_or(0));
  bool fm = flipMain(), fc = flipCross();
  double pos = leading;
  for (std::size_t i = 0; i < n; ++i) {
    RenderBox* k = kids[i];
    Size cs = k->size();
    double childMain = mainOf(cs), childCross = crossOf(cs);
    double crossPos = 0;
    switch (crossAxisAlignment_) {
      // Under a flipped cross axis, start and end swap sides.
      case CrossAxisAlignment::start: crossPos = fc ? s.cross - childCross : 0; break;
      case CrossAxisAlignment::end: crossPos = fc ? 0 : s.cross - childCross; break;
      case CrossAxisAlignment::center: crossPos = (s.cross - childCross) / 2; break;
      case CrossAxisAlignment::stretch: crossPos = 0; break;
      case CrossAxisAlignment::baseline:
        if (direction_ == Axis::horizontal)
          crossPos = maxBaseline - k->getDistanceToBaseline(textBaseline_).value_or(0);
        break;
    }
    // A flipped main axis mirrors the position inside the box: main 300, pos 0 and child 50 give
    // 250, so the first child ends up at the far end.
    double mainPos = fm ? s.main - pos - childMain : pos;
    setChildOffset(*k, direction_ == Axis::horizontal ? Offset(mainPos, crossPos) : Offset(crossPos, mainPos));
    pos += childMain + between;
  }
}

void RenderFlex::paint(PaintingContext& context, Offset offset) {
  // The clip layer is pushed only when children overflow and a clip is requested; otherwise
  // children paint unclipped.
  if (overflow_ <= 0 || clipBehavior == engine::Clip::none) {
    defaultPaint(context, offset);
    return;
  }
  context.pushClipRect(needsCompositing(), offset, Rect::fromOffsetSize({}, size()),
                       [this](PaintingContext& c, Offset o) { defaultPaint(c, o); }, clipBehavior, nullptr);
}

// One routine serves all four intrinsic queries. extent is the size along the other axis, and max
// chooses between the children's max and min intrinsics.
double RenderFlex::intrinsic(Axis sizingAxis, double extent, bool max) {
  const auto& kids = children();
  auto childMain = [&](RenderBox* k, double crossExtent) {
    if (direction_ == Axis::horizontal)
      return max ? k->getMaxIntrinsicWidth(crossExtent) : k->getMinIntrinsicWidth(crossExtent);
    return max ? k->getMaxIntrinsicHeight(crossExtent) : k->getMinIntrinsicHeight(crossExtent);
  };
  if (sizingAxis == direction_) {
    // Main axis: inflexible children add up; flexible ones need room for the
    // largest extent per flex unit.
    double inflexible = 0, maxPerFlex = 0;
    int totalFlex = 0;
    for (RenderBox* k : kids) {
      int flex = flexOf(*k).flex;
      // Here extent is a cross size, passed to each child as its fixed other dimension.
      double m = childMain(k, extent);
      if (flex > 0) {
        totalFlex += flex;
        // Sizing by the largest need per flex unit gives every flexible child at least its
        // intrinsic size after a proportional split: needs of 30 at flex 1 and 80 at flex 2 give
        // 40 per unit, 120 in all.
        maxPerFlex = std::max(maxPerFlex, m / flex);
      } else {
        inflexible += m;
      }
    }
    double gaps = kids.size() > 1 ? spacing_ * double(kids.size() - 1) : 0;
    return inflexible + maxPerFlex * totalFlex + gaps;
  }
  // Cross axis: the largest child, with flexible children given their share
  // of the main extent.
  auto childCross = [&](RenderBox* k, double mainExtent) {
    if (direction_ == Axis::horizontal)
      return max ? k->getMaxIntrinsicHeight(mainExtent) : k->getMinIntrinsicHeight(mainExtent);
    return max ? k->getMaxIntrinsicWidth(mainExtent) : k->getMinIntrinsicWidth(mainExtent);
  };
  int totalFlex = 0;
  double inflexibleMain = 0, result = 0;
  for (RenderBox* k : kids) {
    int flex = flexOf(*k).flex;
    if (flex > 0) {
      totalFlex += flex;
      continue;
    }
    // Inflexible children take their max intrinsic main size at an unbounded cross extent,
    // whatever max says, and their cross size is measured at that main size.
    double m = direction_ == Axis::horizontal ? k->getMaxIntrinsicWidth(kInfinity) : k->getMaxIntrinsicHeight(kInfinity);
    inflexibleMain += m;
    result = std::max(result, childCross(k, m));
  }
  double gaps = kids.size() > 1 ? spacing_ * double(kids.size() - 1) : 0;
  // Flexible children are measured at their share of what the given main extent leaves. An
  // infinite extent gives an infinite share, which is passed as kInfinity.
  double perFlex = totalFlex > 0 ? std::max(0.0, extent - inflexibleMain - gaps) / totalFlex : 0;
  for (RenderBox* k : kids) {
    int flex = flexOf(*k).flex;
    if (flex > 0) result = std::max(result, childCross(k, std::isfinite(perFlex) ? perFlex * flex : kInfinity));
  }
  return result;
}

double RenderFlex::computeMinIntrinsicWidth(double h) { return intrinsic(Axis::horizontal, h, false); }
double RenderFlex::computeMaxIntrinsicWidth(double h) { return intrinsic(Axis::horizontal, h, true); }
double RenderFlex::computeMinIntrinsicHeight(double w) { return intrinsic(Axis::vertical, w, false); }
double RenderFlex::computeMaxIntrinsicHeight(double w) { return intrinsic(Axis::vertical, w, true); }

// Rows report the highest child baseline through the container helper; columns report the first
// child's.
std::optional<double> RenderFlex::computeDistanceToActualBaseline(TextBaseline b) {
  return direction_ == Axis::horizontal ? defaultComputeDistanceToHighestActualBaseline(b)
                                        : defaultComputeDistanceToFirstActualBaseline(b);
}

}  // namespace ui
