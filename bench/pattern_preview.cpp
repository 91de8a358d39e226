// The picture of the test prints' page: each kind's print of its default range on the default
// printer, drawn into a 700 × 400 image as the page repaints it (one item highlighted, one chosen),
// and the preparation of the picture when a print is made. A repaint must stay well within a frame
// (16 ms) for the largest print, so the highlight can follow a print line by line.
#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>

#include "app/pictures/pattern_preview.h"
#include "pattern/pattern.h"
#include "pattern/print_profile.h"

namespace {

const PatternKindInfo& KindOf(const benchmark::State& state) {
  return PatternKinds()[static_cast<size_t>(state.range(0))];
}

Pattern DefaultPattern(const PatternKindInfo& info) {
  return MakePattern(info.kind, DefaultPrintProfile(), PatternRange{info.from, info.to, info.step});
}

void BM_PreviewRepaint(benchmark::State& state) {
  const PatternKindInfo& info = KindOf(state);
  const Pattern pattern = DefaultPattern(info);
  TPatternPreview preview;
  preview.resize(700, 400);
  preview.SetPattern(pattern, DefaultPrintProfile().bedShape);
  preview.SetCurrentItem(static_cast<int>(pattern.items.size() / 2));
  preview.SetChosenItem(0);
  QImage image(700, 400, QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    QPainter painter(&image);
    preview.Render(painter, image.size());
  }
  state.SetLabel(info.name);
  state.counters["strokes"] = static_cast<double>(pattern.strokes.size());
}
BENCHMARK(BM_PreviewRepaint)->DenseRange(0, static_cast<int>(PatternKinds().size()) - 1)->Unit(benchmark::kMillisecond);

void BM_PreviewSetPattern(benchmark::State& state) {
  const PatternKindInfo& info = KindOf(state);
  const Pattern pattern = DefaultPattern(info);
  TPatternPreview preview;
  preview.resize(700, 400);
  for (auto _ : state) preview.SetPattern(pattern, DefaultPrintProfile().bedShape);
  state.SetLabel(info.name);
  state.counters["strokes"] = static_cast<double>(pattern.strokes.size());
}
BENCHMARK(BM_PreviewSetPattern)->DenseRange(0, static_cast<int>(PatternKinds().size()) - 1)->Unit(benchmark::kMillisecond);

}  // namespace
