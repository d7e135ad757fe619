// Build, layout and paint time of one frame of 2,000 text rows at 1280x800,
// each phase reported as its own counter, plus rasterising that frame.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "platform/runtime/loop.h"
#include "platform/toolkit/basic.h"
#include "platform/toolkit/binding.h"
#include "platform/toolkit/text.h"

namespace {

using Clock = std::chrono::steady_clock;

// Both texts are built from i, and the value also from generation, so each new generation changes
// every value text: row 1 shows 131 KB/s at generation 0 and 132 KB/s at generation 1.
ui::ComponentPtr rows(int generation) {
  ui::TextStyle style;
  style.fontFamily = "DejaVu Sans";
  style.fontSize = 13;
  style.color = ui::Color(0xff202020);
  ui::Children kids;
  kids.reserve(2000);
  for (int i = 0; i < 2000; ++i) {
    auto label = ui::make<ui::Text>("Connection " + std::to_string(i) + " to host-" + std::to_string(i * 7 % 997) +
                                        ".example:443", style);
    auto value = ui::make<ui::Text>(std::to_string((i * 131 + generation) % 100000) + " KB/s", style);
    // Each row carries its index as key, so successive generations line up row by row.
    kids.push_back(ui::make<ui::Padding>(ui::EdgeInsets::symmetric(8, 2),
                                         ui::make<ui::Row>(ui::Children{ui::make<ui::Expanded>(label), value}),
                                         ui::Key::value(i)));
  }
  auto column = std::make_shared<ui::Column>(kids);
  column->crossAxisAlignment = ui::CrossAxisAlignment::stretch;
  column->mainAxisSize = ui::MainAxisSize::min;
  column->clipBehavior = engine::Clip::hardEdge;
  return ui::make<ui::ClipRect>(ui::make<ui::Align>(ui::Alignment::topLeft(), column));
}

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

void BM_Frame2000TextRows(benchmark::State& state) {
  rt::TestLoop loop;
  ui::Scheduler scheduler(loop);
  // A no-op requester keeps the scheduler from asking for frames, since the loop drives every
  // phase by hand.
  scheduler.setFrameRequester([] {});
  ui::Binding binding(scheduler, {ui::Size(1280, 800), 1});
  int generation = 0;
  binding.attachRootComponent(rows(generation));
  // The first frame is drawn outside the timed loop, so the one-off initial build and layout are
  // not counted.
  binding.drawFrame();
  double build = 0, layout = 0, paint = 0;
  for (auto _ : state) {
    // New components with new values: every row rebuilds, relays out and repaints.
    auto next = rows(++generation);
    auto t0 = Clock::now();
    binding.attachRootComponent(next);
    binding.buildOwner().buildScope(binding.rootElement());
    auto t1 = Clock::now();
    binding.pipelineOwner().flushLayout();
    auto t2 = Clock::now();
    // Compositing bits, paint and the scene composite are all counted as paint.
    binding.pipelineOwner().flushCompositingBits();
    binding.pipelineOwner().flushPaint();
    auto scene = binding.renderView().compositeFrame();
    auto t3 = Clock::now();
    // Runs after t3, so tree finalisation is outside every counter.
    binding.buildOwner().finalizeTree();
    benchmark::DoNotOptimize(scene);
    build += ms(t1 - t0);
    layout += ms(t2 - t1);
    paint += ms(t3 - t2);
  }
  // kAvgIterations turns the summed milliseconds into an average per frame.
  state.counters["build_ms"] = benchmark::Counter(build, benchmark::Counter::kAvgIterations);
  state.counters["layout_ms"] = benchmark::Counter(layout, benchmark::Counter::kAvgIterations);
  state.counters["paint_ms"] = benchmark::Counter(paint, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_Frame2000TextRows)->Unit(benchmark::kMillisecond);

void BM_Rasterise2000TextRows(benchmark::State& state) {
  rt::TestLoop loop;
  ui::Scheduler scheduler(loop);
  scheduler.setFrameRequester([] {});
  ui::Binding binding(scheduler, {ui::Size(1280, 800), 1});
  binding.attachRootComponent(rows(0));
  binding.drawFrame();
  // The tree never changes here, so each round times only rasterising the same frame.
  for (auto _ : state) {
    auto image = binding.renderImage();
    benchmark::DoNotOptimize(image);
  }
}
BENCHMARK(BM_Rasterise2000TextRows)->Unit(benchmark::kMillisecond);

}  // namespace
