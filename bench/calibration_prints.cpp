// The calibration prints printcal generates: each kind on its default range for the default printer,
// made whole (checks, layout, G-code text, items, strokes) per iteration. Bytes per second is the
// G-code's size; the counters give the lines and strokes of one print.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>

#include "pattern/pattern.h"
#include "pattern/print_profile.h"

namespace {

void MakeDefaultPrint(benchmark::State& state) {
  const PatternKindInfo& info = PatternKinds()[static_cast<size_t>(state.range(0))];
  const TPrintProfile profile = DefaultPrintProfile();
  const PatternRange range{info.from, info.to, info.step};
  state.SetLabel(info.name);
  size_t bytes = 0;
  size_t strokes = 0;
  for (auto _ : state) {
    const Pattern pattern = MakePattern(info.kind, profile, range);
    bytes = pattern.gcode.size();
    strokes = pattern.strokes.size();
    benchmark::DoNotOptimize(pattern.gcode.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes) * state.iterations());
  state.counters["strokes"] = static_cast<double>(strokes);
  state.counters["KiB"] = static_cast<double>(bytes) / 1024;
}
BENCHMARK(MakeDefaultPrint)
    ->DenseRange(0, static_cast<int64_t>(PatternKinds().size()) - 1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
