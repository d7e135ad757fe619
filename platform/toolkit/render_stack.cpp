/*
 * Lays out, paints and measures RenderStack and RenderWrap. A stack first sizes itself from its
 * non-positioned children through computeSize, which layout and dry layout share. performLayout
 * then aligns those children and lays out each positioned child with constraints taken from its
 * edges, setting overflow_ when one sticks out; paint reads overflow_ to decide whether to clip. A
 * wrap packs children greedily into runs in layoutRuns, which also serves dry layout by returning
 * before any offsets are set. It then spreads the free space across runs and within each run,
 * mirroring positions for right-to-left or upward directions.
 */
#include "platform/toolkit/render_stack.h"

#include <algorithm>

#include "platform/toolkit/painting_context.h"

namespace ui {

// Each setter returns early on an equal value, so no needless relayout or repaint is queued. Clip
// behavior only repaints, since it changes neither size nor child offsets.
void RenderStack::setAlignment(Alignment a) {
  if (alignment_ == a) return;
  alignment_ = a;
  markNeedsLayout();
}
void RenderStack::setFit(StackFit f) {
  if (fit_ == f) return;
  fit_ = f;
  markNeedsLayout();
}
void RenderStack::setClipBehavior(engine::Clip c) {
  if (clip_ == c) return;
  clip_ = c;
  markNeedsPaint();
}

namespace {
// Assumes the child's parent data is a StackParentData, which createParentData supplies; the
// pointer is dereferenced unchecked.
const StackParentData& stackOf(const RenderBox& c) { return *c.parentDataAs<StackParentData>(); }

// Tightens only the axes the edges determine, and leaves the rest as a default-constructed
// BoxConstraints. Both opposite edges take precedence over an explicit width or height. Example:
// stack width 300 with left 10 and right 20 gives a tight width of 270; if left plus right
// exceeded 300, the width would clamp to 0.
BoxConstraints positionedConstraints(const StackParentData& pd, Size size) {
  BoxConstraints c;
  if (pd.left && pd.right)
    c = c.tighten(std::max(0.0, size.width - *pd.right - *pd.left), std::nullopt);
  else if (pd.width)
    c = c.tighten(*pd.width, std::nullopt);
  if (pd.top && pd.bottom)
    c = c.tighten(std::nullopt, std::max(0.0, size.height - *pd.bottom - *pd.top));
  else if (pd.height)
    c = c.tighten(std::nullopt, *pd.height);
  return c;
}
}  // namespace

// Returns the stack's size without placing anything. w and h start at the constraint minimums, so
// the result never falls below them. Example: loose fit over 0..400 by 0..300 with children 100x50
// and 80x120 gives 100x120. With no non-positioned children the stack takes c.biggest().
Size RenderStack::computeSize(const BoxConstraints& c, bool dry) {
  BoxConstraints nonPositioned;
  switch (fit_) {
    case StackFit::loose: nonPositioned = c.loosen(); break;
    case StackFit::expand: nonPositioned = BoxConstraints::tight(c.biggest()); break;
    case StackFit::passthrough: nonPositioned = c; break;
  }
  bool any = false;
  double w = c.minWidth, h = c.minHeight;
  for (RenderBox* k : children()) {
    if (stackOf(*k).isPositioned()) continue;
    any = true;
    // The dry path asks for a size without laying the child out. The wet path lays the child out,
    // so performLayout can read k->size() afterwards without a second layout.
    Size s = dry ? k->getDryLayout(nonPositioned) : (k->layout(nonPositioned, true), k->size());
    w = std::max(w, s.width);
    h = std::max(h, s.height);
  }
  return any ? c.constrain({w, h}) : c.biggest();
}

Size RenderStack::computeDryLayout(const BoxConstraints& c) { return computeSize(c, true); }

void RenderStack::performLayout() {
  // Non-positioned children are laid out inside computeSize. Positioned ones wait until here
  // because their constraints depend on the final stack size.
  setSize(computeSize(constraints(), false));
  // Reset on every layout; only a positioned child can set it again below.
  overflow_ = false;
  Size sz = size();
  for (RenderBox* k : children()) {
    const StackParentData& pd = stackOf(*k);
    if (!pd.isPositioned()) {
      // Example: a 200x100 stack with a 50x40 child leaves 150x60 of free space for the alignment
      // to split.
      Offset free(sz.width - k->size().width, sz.height - k->size().height);
      setChildOffset(*k, alignment_.alongOffset(free));
      continue;
    }
    k->layout(positionedConstraints(pd, sz), true);
    Size cs = k->size();
    // left wins over right. With only right set, x is measured back from the right edge: width
    // 300, right 20 and child width 60 give x 220. With neither set, x comes from the alignment. y
    // follows the same rule with top and bottom.
    double x = pd.left ? *pd.left
               : pd.right ? sz.width - *pd.right - cs.width
                          : alignment_.alongOffset({sz.width - cs.width, sz.height - cs.height}).dx;
    double y = pd.top ? *pd.top
               : pd.bottom ? sz.height - *pd.bottom - cs.height
                           : alignment_.alongOffset({sz.width - cs.width, sz.height - cs.height}).dy;
    // Overflow means any part of the child falls outside the stack's own box, on any side.
    if (x < 0 || y < 0 || x + cs.width > sz.width || y + cs.height > sz.height) overflow_ = true;
    setChildOffset(*k, {x, y});
  }
}

void RenderStack::paint(PaintingContext& context, Offset offset) {
  // A clip layer is pushed only when clipping is enabled and some positioned child overflowed;
  // otherwise children paint directly.
  if (clip_ != engine::Clip::none && overflow_) {
    context.pushClipRect(needsCompositing(), offset, Rect::fromOffsetSize({}, size()),
                         [this](PaintingContext& c, Offset o) { defaultPaint(c, o); }, clip_, nullptr);
    return;
  }
  defaultPaint(context, offset);
}

// Positioned children are ignored by all four intrinsics, and a stack with no non-positioned
// children reports 0.
double RenderStack::computeMinIntrinsicWidth(double h) {
  double r = 0;
  for (RenderBox* k : children())
    if (!stackOf(*k).isPositioned()) r = std::max(r, k->getMinIntrinsicWidth(h));
  return r;
}
double RenderStack::computeMaxIntrinsicWidth(double h) {
  double r = 0;
  for (RenderBox* k : children())
    if (!stackOf(*k).isPositioned()) r = std::max(r, k->getMaxIntrinsicWidth(h));
  return r;
}
double RenderStack::computeMinIntrinsicHeight(double w) {
  double r = 0;
  for (RenderBox* k : children())
    if (!stackOf(*k).isPositioned()) r = std::max(r, k->getMinIntrinsicHeight(w));
  return r;
}
double RenderStack::computeMaxIntrinsicHeight(double w) {
  double r = 0;
  for (RenderBox* k : children())
    if (!stackOf(*k).isPositioned()) r = std::max(r, k->getMaxIntrinsicHeight(w));
  return r;
}

// Children are limited on the main axis by the wrap's maximum and are unbounded on the cross axis,
// so a run can be as thick as its tallest item.
Size RenderWrap::layoutRuns(const BoxConstraints& c, bool dry) {
  bool horizontal = direction == Axis::horizontal;
  double mainLimit = horizontal ? c.maxWidth : c.maxHeight;
  BoxConstraints childC = horizontal ? BoxConstraints{0, c.maxWidth, 0, kInfinity}
                                     : BoxConstraints{0, kInfinity, 0, c.maxHeight};
  struct Run {
    double main = 0, cross = 0;
    std::vector<std::pair<RenderBox*, Size>> items;
  };
  // Starts with one empty run so runs.back() is always valid. A run's first item is always
  // accepted, even when it alone exceeds mainLimit.
  std::vector<Run> runs(1);
  for (RenderBox* k : children()) {
    Size s = dry ? k->getDryLayout(childC) : (k->layout(childC, true), k->size());
    double m = horizontal ? s.width : s.height, x = horizontal ? s.height : s.width;
    Run* run = &runs.back();
    // The 1e-9 slack stops rounding from breaking an exact fit. Example: limit 100, spacing 10,
    // run main 60 and a child of 40 give 110, so a new run starts.
    if (!run->items.empty() && run->main + spacing + m > mainLimit + 1e-9) {
      runs.emplace_back();
      run = &runs.back();
    }
    if (!run->items.empty()) run->main += spacing;
    run->main += m;
    run->cross = std::max(run->cross, x);
    run->items.emplace_back(k, s);
  }
  double mainExtent = 0, crossExtent = 0;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    mainExtent = std::max(mainExtent, runs[i].main);
    // Runs stack along the cross axis with runSpacing between them but not before the first.
    crossExtent += runs[i].cross + (i ? runSpacing : 0);
  }
  Size size = horizontal ? c.constrain({mainExtent, crossExtent}) : c.constrain({crossExtent, mainExtent});
  // Dry layout stops here, before any child offset is written.
  if (dry) return size;
  double containerMain = horizontal ? size.width : size.height;
  double containerCross = horizontal ? size.height : size.width;
  // Turns free space into a leading offset and a gap between items. Examples: spaceBetween with
  // free 60, 4 items and gap 10 gives leading 0 and between 30. spaceEvenly with free 60 and 2
  // items gives leading 20 and between 30.
  auto distribute = [](WrapAlignment a, double free, std::size_t n, double gap, double& leading, double& between) {
    leading = 0;
    between = gap;
    switch (a) {
      case WrapAlignment::start: break;
      case WrapAlignment::end: leading = free; break;
      case WrapAlignment::center: leading = free / 2; break;
      case WrapAlignment::spaceBetween: between += n > 1 ? free / double(n - 1) : 0; break;
      case WrapAlignment::spaceAround:
        between += n ? free / double(n) : 0;
        leading = n ? free / double(n) / 2 : 0;
        break;
      case WrapAlignment::spaceEvenly:
        between += free / double(n + 1);
        leading = free / double(n + 1);
        break;
    }
  };
  double runLeading, runBetween;
  // Free space is clamped at 0, so content larger than the container is never pulled back by a
  // negative leading offset.
  distribute(runAlignment, std::max(0.0, containerCross - crossExtent), runs.size(), runSpacing, runLeading, runBetween);
  bool flipMain = horizontal ? textDirection == TextDirection::rtl : verticalDirection == VerticalDirection::up;
  bool flipCross = horizontal ? verticalDirection == VerticalDirection::up : textDirection == TextDirection::rtl;
  double crossPos = runLeading;
  for (const Run& run : runs) {
    double leading, between;
    distribute(alignment, std::max(0.0, containerMain - run.main), run.items.size(), spacing, leading, between);
    double mainPos = leading;
    for (const auto& [k, s] : run.items) {
      double m = horizontal ? s.width : s.height, x = horizontal ? s.height : s.width;
      // Positions the item within its run's cross extent: 0 for start, the whole slack for end,
      // half of it for center.
      double inRun = crossAxisAlignment == WrapCrossAlignment::start ? 0
                     : crossAxisAlignment == WrapCrossAlignment::end ? run.cross - x
                                                                     : (run.cross - x) / 2;
      // Mirrors the main position. Example: containerMain 300, mainPos 10 and m 50 give 240.
      double mp = flipMain ? containerMain - mainPos - m : mainPos;
      double cp = flipCross ? containerCross - crossPos - inRun - x : crossPos + inRun;
      setChildOffset(*k, horizontal ? Offset(mp, cp) : Offset(cp, mp));
      mainPos += m + between;
    }
    crossPos += run.cross + runBetween;
  }
  return size;
}

void RenderWrap::performLayout() { setSize(layoutRuns(constraints(), false)); }
Size RenderWrap::computeDryLayout(const BoxConstraints& c) { return layoutRuns(c, true); }

// For a horizontal wrap, the minimum width is the widest child, since each child may take its own
// run. The maximum is all children side by side plus spacing. A cross-axis intrinsic falls back to
// a dry layout limited by the given extent.
double RenderWrap::computeMinIntrinsicWidth(double h) {
  double r = 0;
  if (direction == Axis::horizontal) {
    for (RenderBox* k : children()) r = std::max(r, k->getMinIntrinsicWidth(kInfinity));
    return r;
  }
  return getDryLayout(BoxConstraints{0, kInfinity, 0, h}).width;
}
double RenderWrap::computeMaxIntrinsicWidth(double h) {
  double r = 0;
  if (direction == Axis::horizontal) {
    for (RenderBox* k : children()) r += k->getMaxIntrinsicWidth(kInfinity);
    return r + (childCount() > 1 ? spacing * double(childCount() - 1) : 0);
  }
  return getDryLayout(BoxConstraints{0, kInfinity, 0, h}).width;
}
double RenderWrap::computeMinIntrinsicHeight(double w) {
  if (direction == Axis::horizontal) return getDryLayout(BoxConstraints{0, w, 0, kInfinity}).height;
  double r = 0;
  for (RenderBox* k : children()) r = std::max(r, k->getMinIntrinsicHeight(kInfinity));
  return r;
}
double RenderWrap::computeMaxIntrinsicHeight(double w) {
  if (direction == Axis::horizontal) return getDryLayout(BoxConstraints{0, w, 0, kInfinity}).height;
  double r = 0;
  for (RenderBox* k : children()) r += k->getMaxIntrinsicHeight(kInfinity);
  return r + (childCount() > 1 ? spacing * double(childCount() - 1) : 0);
}

}  // namespace ui
