/*
 * Pairs up the cubics of two outlines so that they can be blended. match measures both outlines,
 * lets featureMapper relate their progress scales and shifts the end outline so that its progress
 * 0 meets the start's. It then walks both lists together, cutting whichever piece reaches further,
 * so each pair covers one stretch. asCubics only interpolates those pairs.
 */
#include "cadrel_ui/shapes/morph.h"

#include <algorithm>
#include <optional>

#include "cadrel_ui/shapes/feature_mapping.h"
#include "cadrel_ui/shapes/polygon_measure.h"
#include "cadrel_ui/shapes/utils.h"

namespace cadrel {

Morph::Morph(const RoundedPolygon& start, const RoundedPolygon& end) : pairs_(match(start, end)) {}

std::vector<std::pair<Cubic, Cubic>> Morph::match(const RoundedPolygon& p1, const RoundedPolygon& p2) {
  const MeasuredPolygon m1 = MeasuredPolygon::measurePolygon(p1);
  const MeasuredPolygon measured2 = MeasuredPolygon::measurePolygon(p2);
  const DoubleMapper mapper = featureMapper(m1.features(), measured2.features());
  // Where the start's progress 0 lands on the end outline.
  const double cut = mapper.map(0);
  const MeasuredPolygon m2 = measured2.cutAndShift(cut);

  std::vector<std::pair<Cubic, Cubic>> result;
  std::optional<MeasuredCubic> a(m1[0]);
  std::optional<MeasuredCubic> b(m2[0]);
  std::size_t nextA = 1;
  std::size_t nextB = 1;
  auto fetch = [](const MeasuredPolygon& m, std::size_t& next) {
    const MeasuredCubic* c = m.getOrNull(static_cast<std::ptrdiff_t>(next++));
    return c ? std::optional<MeasuredCubic>(*c) : std::nullopt;
  };
  while (a && b) {
    // The last piece is taken to end at exactly 1.
    const double aEnd = nextA == m1.size() ? 1.0 : a->endOutlineProgress();
    // The progress of b is shifted by cut; adding cut back and mapping back gives b's end in the
    // start's scale.
    const double bEnd =
        nextB == m2.size() ? 1.0 : mapper.mapBack(positiveModulo(b->endOutlineProgress() + cut, 1));
    const double limit = std::min(aEnd, bEnd);

    std::optional<MeasuredCubic> segA;
    // An overshoot within the tolerance counts as ending here, so no sliver pieces are cut.
    if (aEnd > limit + progressTolerance) {
      auto [head, tail] = a->cutAtProgress(limit);
      segA = head;
      a = tail;
    } else {
      segA = a;
      a = fetch(m1, nextA);
    }
    std::optional<MeasuredCubic> segB;
    if (bEnd > limit + progressTolerance) {
      // The limit is mapped to the end scale, then moved into m2's shifted scale by subtracting
      // cut.
      auto [head, tail] = b->cutAtProgress(positiveModulo(mapper.map(limit) - cut, 1));
      segB = head;
      b = tail;
    } else {
      segB = b;
      b = fetch(m2, nextB);
    }
    result.emplace_back(segA->cubic(), segB->cubic());
  }
  return result;
}

std::vector<Cubic> Morph::asCubics(double progress) const {
  std::vector<Cubic> out;
  out.reserve(pairs_.size());
  for (const auto& [from, to] : pairs_) {
    std::array<double, 8> p{};
    // Each of the eight coordinates is blended on its own.
    for (int i = 0; i < 8; ++i) p[i] = interpolate(from.points()[i], to.points()[i], progress);
    out.emplace_back(p);
  }
  // Close the chain exactly on the first cubic's start.
  if (!out.empty()) out.back() = out.back().withAnchor1(out.front().anchor0X(), out.front().anchor0Y());
  return out;
}

}  // namespace cadrel
