// Costs on the paths the kit runs often: a theme change (a light and a dark
// scheme of one seed), solving single colours, building a morph, and one
// animation frame of a morph.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "cadrel_ui/hct/color_scheme.h"
#include "cadrel_ui/hct/hct.h"
#include "cadrel_ui/shapes/material_shapes.h"
#include "cadrel_ui/shapes/morph.h"

namespace cadrel {
namespace {

void BM_SeededSchemePair(benchmark::State& state) {
  const auto style = static_cast<ColorStyle>(state.range(0));
  std::uint32_t seed = 0xFF007AFF;
  for (auto _ : state) {
    // A new seed each round, so the palette reuse only helps the dark half.
    seed = 0xFF000000u | ((seed * 2654435761u) & 0x00FFFFFFu);
    benchmark::DoNotOptimize(seededColorScheme(Brightness::light, Color(seed), style));
    benchmark::DoNotOptimize(seededColorScheme(Brightness::dark, Color(seed), style));
  }
}
BENCHMARK(BM_SeededSchemePair)->Arg(int(ColorStyle::vivid))->Arg(int(ColorStyle::soft))->Unit(benchmark::kMicrosecond);

void BM_HctRoundTrip(benchmark::State& state) {
  std::uint32_t argb = 0xFF123456;
  for (auto _ : state) {
    argb = 0xFF000000u | ((argb * 2654435761u) & 0x00FFFFFFu);
    const Hct hct = Hct::fromInt(argb);
    benchmark::DoNotOptimize(Hct::from(hct.hue(), hct.chroma(), hct.tone()));
  }
}
BENCHMARK(BM_HctRoundTrip);

void BM_MorphBuild(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(Morph(MaterialShapes::circle(), MaterialShapes::cookie9Sided()));
}
BENCHMARK(BM_MorphBuild)->Unit(benchmark::kMicrosecond);

void BM_MorphFrame(benchmark::State& state) {
  const Morph morph(MaterialShapes::circle(), MaterialShapes::cookie12Sided());
  double t = 0;
  for (auto _ : state) {
    t = t > 1 ? 0 : t + 0.01;
    benchmark::DoNotOptimize(morph.asCubics(t));
  }
}
BENCHMARK(BM_MorphFrame);

}  // namespace
}  // namespace cadrel
