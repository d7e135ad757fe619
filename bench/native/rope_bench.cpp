// A 50 MB document in the rope: how long opening it takes, and what line and
// offset queries and small edits cost once it is open.
#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "platform/native_api/editor_analysis.h"
#include "platform/native_api/rope.h"

namespace {

// Builds the text once on first call and returns the same string afterwards; the fixed seed gives
// every run identical content.
const std::string& document() {
  static const std::string text = [] {
    std::string s;
    s.reserve(50u << 20);
    std::mt19937 rng(1);
    // The size check runs before each append, so the text stops at the first line that reaches 50
    // MiB (52,428,800 bytes) and may pass it by part of a line.
    while (s.size() < (50u << 20)) {
      // Indent of 0 to 14 spaces in steps of two, from rng() % 8 times 2.
      s.append(static_cast<std::size_t>(rng() % 8) * 2, ' ');
      s += "- name: proxy-" + std::to_string(rng() % 100000) + " \xE2\x82\xAC type: ss\n";
    }
    return s;
  }();
  return text;
}

// One rope shared by the query benchmarks and built on first call; it is fetched before each timed
// loop, so its build is not counted there.
const nativeapi::Rope& rope() {
  static const nativeapi::Rope r(document());
  return r;
}

void BM_OpenDocument(benchmark::State& state) {
  // Each iteration builds a fresh rope from the whole text; the bytes figure is iterations times
  // the document size.
  for (auto _ : state) benchmark::DoNotOptimize(nativeapi::Rope(document()));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * document().size()));
}
BENCHMARK(BM_OpenDocument)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_LineToChar(benchmark::State& state) {
  const auto& r = rope();
  std::mt19937 rng(2);
  for (auto _ : state) benchmark::DoNotOptimize(r.lineToChar(rng() % r.lenLines()));
}
BENCHMARK(BM_LineToChar);

void BM_CharToLine(benchmark::State& state) {
  const auto& r = rope();
  std::mt19937 rng(3);
  for (auto _ : state) benchmark::DoNotOptimize(r.charToLine(rng() % r.lenChars()));
}
BENCHMARK(BM_CharToLine);

void BM_LineBlock256(benchmark::State& state) {
  const auto& r = rope();
  std::mt19937 rng(4);
  for (auto _ : state) {
    // The start stays below lenLines() - 256, so the 256-line block always ends inside the
    // document.
    const auto start = rng() % (r.lenLines() - 256);
    benchmark::DoNotOptimize(r.lines(start, start + 256));
  }
}
BENCHMARK(BM_LineBlock256);

void BM_TypeOneCharacter(benchmark::State& state) {
  // Edits a copy so the shared rope stays unchanged for the other benchmarks; the copy grows by
  // one character per iteration, and each position is drawn from its current length.
  nativeapi::Rope r = rope();
  std::mt19937 rng(5);
  for (auto _ : state) r.insert(rng() % r.lenChars(), "x");
}
BENCHMARK(BM_TypeOneCharacter);

void BM_GuidesForViewport(benchmark::State& state) {
  const auto& r = rope();
  std::mt19937 rng(6);
  for (auto _ : state) {
    // The start stays below lenLines() - 60, so the 60-line window always lies inside the
    // document.
    const auto first = rng() % (r.lenLines() - 60);
    benchmark::DoNotOptimize(nativeapi::guidesForViewport(r, first, first + 60, 2));
  }
}
BENCHMARK(BM_GuidesForViewport);

}  // namespace
