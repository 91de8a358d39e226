// The calibration prints' generators: one whole print of each kind, on its default range with the
// default profile, as printcal-pattern and the page make it (the G-code, the items, the strokes of
// the preview and the estimate). Counters: the G-code's size and lines, the items and the strokes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>

#include "pattern/pattern.h"
#include "pattern/print_profile.h"

namespace {

void BM_Generate(benchmark::State& state, PatternKind kind) {
  const PatternKindInfo& info = PatternKindOf(kind);
  const TPrintProfile profile = DefaultPrintProfile();
  const PatternRange range{info.from, info.to, info.step};
  Pattern pattern;
  for (auto _ : state) {
    pattern = MakePattern(kind, profile, range);
    benchmark::DoNotOptimize(pattern.gcode.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(pattern.gcode.size()));
  state.counters["gcode_bytes"] = static_cast<double>(pattern.gcode.size());
  state.counters["gcode_lines"] =
      static_cast<double>(std::count(pattern.gcode.begin(), pattern.gcode.end(), '\n'));
  state.counters["items"] = static_cast<double>(pattern.items.size());
  state.counters["strokes"] = static_cast<double>(pattern.strokes.size());
}

// One benchmark per kind, named by the kind as printcal-pattern takes it.
const bool kRegistered = [] {
  for (const PatternKindInfo& info : PatternKinds()) {
    benchmark::RegisterBenchmark((std::string("BM_Generate/") + info.name).c_str(), BM_Generate, info.kind)
        ->Unit(benchmark::kMillisecond);
  }
  return true;
}();

}  // namespace
