// The flow print (module flow_print): square blocks a few millimetres high, each printed with its own
// flow ratio (in E, not by M221): walls, solid bottom, sparse middle, solid top whose last layer runs
// in one direction, and the block's change in percent in relief on its front edge. The blocks print
// one after the other, so the lines of a block hold that block alone.
#include <algorithm>
#include <cmath>
#include <string>

#include "gcode/gcode.h"
#include "pattern/bed_area.h"
#include "pattern/extrusion.h"
#include "pattern/pattern_digits.h"
#include "pattern/pattern_generators.h"
#include "pattern/pattern_shapes.h"

namespace {

constexpr double kBlockMm = 20;
constexpr double kBlockHeightMm = 2.4;
// The blocks print one after the other: the gap keeps the hot end's block clear of the printed ones.
constexpr double kBlockGapMm = 10;
constexpr int kBlockWalls = 2;
constexpr int kBottomLayers = 3;
constexpr int kTopLayers = 4;
constexpr double kSparseSpacingMm = 2.5;
constexpr int kReliefLayers = 2;
constexpr double kReliefSegmentMm = 2;
// The relief stands this far behind the front wall's inner edge.
constexpr double kReliefInsetMm = 1.5;

// The table's text of a change: "+5", "0", "-2.5".
std::string PercentText(double percent) {
  return (percent > 0 ? "+" : "") + FormatGCodeDecimals(percent, 2);
}

}  // namespace

void WriteFlowBlocks(PatternWriter& writer, const TPrintProfile& profile,
                     const std::vector<PatternStep>& steps) {
  const double nozzle = profile.nozzleDiameterMm;
  const double h1 = profile.firstLayerHeightMm;
  const double w1 = kFirstLayerWidthOfNozzle * nozzle;
  const double h = profile.layerHeightMm;
  const double w = kLineWidthOfNozzle * nozzle;
  const double s = BeadSpacingMm(w, h);
  const double s1 = BeadSpacingMm(w1, h1);
  // A side of whole bead spacings, so the solid layers fill the block without a gap or an overlap.
  const double side = std::round(kBlockMm / s) * s;
  const int layers =
      std::max(kBottomLayers + kTopLayers + 1, 1 + static_cast<int>(std::lround((kBlockHeightMm - h1) / h)));

  const TBedBox usable = UsableBedBox(profile.bedShape, kLayoutMarginMm);
  const double cell = side + w1;
  const auto across = [&](double room) {
    return room < cell ? size_t{0}
                       : static_cast<size_t>(std::floor((room + kBlockGapMm) / (cell + kBlockGapMm)));
  };
  const size_t columnsFit = across(BoxWidth(usable));
  const size_t rowsFit = across(BoxDepth(usable));
  if (columnsFit == 0 || rowsFit == 0) ThrowNoRoom(cell, cell, usable);
  if (steps.size() > columnsFit * rowsFit) ThrowTooMany(steps.size(), columnsFit * rowsFit, false);
  const size_t columns = std::min(steps.size(), columnsFit);
  const size_t rows = (steps.size() + columns - 1) / columns;
  const double gridX =
      BoxCentreX(usable) - (static_cast<double>(columns) * (cell + kBlockGapMm) - kBlockGapMm) / 2;
  const double gridY =
      BoxCentreY(usable) - (static_cast<double>(rows) * (cell + kBlockGapMm) - kBlockGapMm) / 2;
  std::vector<TBedRect> blocks;
  for (size_t i = 0; i < steps.size(); ++i) {
    // Rows run left to right and back, so the next block is always beside the last.
    const size_t row = i / columns;
    const size_t column = row % 2 == 0 ? i % columns : columns - 1 - i % columns;
    const double x = gridX + w1 / 2 + static_cast<double>(column) * (cell + kBlockGapMm);
    const double y = gridY + w1 / 2 + static_cast<double>(i / columns) * (cell + kBlockGapMm);
    blocks.push_back({x, y, x + side, y + side});
  }

  const double firstLayerSpeed = VolumeCappedSpeedMmS(profile.firstLayerSpeedMmS, BeadAreaMm2(w1, h1),
                                                      profile.flowRatio, profile.maxVolumetricSpeedMm3S);
  const double speed = VolumeCappedSpeedMmS(profile.printSpeedMmS, BeadAreaMm2(w, h), profile.flowRatio,
                                            profile.maxVolumetricSpeedMm3S);
  std::vector<int> items;
  for (const PatternStep& step : steps) {
    items.push_back(
        writer.AddItem(step.value, PercentText(step.entered) + " %: " + FormatGCodeDecimals(step.value, 3)));
  }

  for (size_t i = 0; i < blocks.size(); ++i) {
    const TBedRect& block = blocks[i];
    writer.BeforeFirstLayer();
    writer.BeginItem(items[i]);
    writer.SetFlowRatio(steps[i].value);
    for (int layer = 0; layer < layers; ++layer) {
      const bool first = layer == 0;
      const double spacing = first ? s1 : s;
      const TBedRect inner = InsetRect(block, (kBlockWalls - 1) * spacing);
      if (first) {
        writer.SetBead(w1, h1);
        writer.SetSpeed(firstLayerSpeed);
        if (i == 0) {
          writer.StartAt(inner.x0, inner.y0, h1);
        } else {
          writer.HopTo(inner.x0, inner.y0, h1);
        }
      } else {
        if (layer == 1) writer.AfterFirstLayer(true);
        writer.MoveZ(h1 + layer * h);
        writer.SetBead(w, h);
        writer.SetSpeed(speed);
      }
      WriteRectWalls(writer, block, kBlockWalls, spacing);
      const TBedRect fill = InsetRect(block, kBlockWalls * spacing);
      if (layer < kBottomLayers || layer >= layers - kTopLayers) {
        // The top layer runs along X; the solid layers below alternate.
        WriteRectFill(writer, fill, spacing, (layers - 1 - layer) % 2 == 0, true);
      } else {
        WriteRectFill(writer, fill, kSparseSpacingMm, layer % 2 == 0, false);
      }
    }
    // The change in percent, raised on the top in front.
    const std::string text = FormatGCodeDecimals(steps[i].entered, 2);
    const double x = (block.x0 + block.x1 - NumberLengthMm(text, kReliefSegmentMm)) / 2;
    const double y = block.y0 + kBlockWalls * s + kReliefInsetMm;
    const std::vector<DigitStroke> strokes = NumberStrokes(text, x, y, kReliefSegmentMm, false);
    writer.SetBead(nozzle, h);
    for (int layer = layers; layer < layers + kReliefLayers; ++layer) {
      writer.MoveZ(h1 + layer * h);
      for (const DigitStroke& stroke : strokes) writer.ExtrudePath(stroke);
    }
    writer.EndItem();
  }
}
