// The first-layer print (module first_layer_print): single-layer square patches at the four corners
// and in the middle of the bed, to judge and adjust the first layer's squish across the bed.
#include <array>
#include <string>

#include "gcode/gcode.h"
#include "pattern/bed_area.h"
#include "pattern/extrusion.h"
#include "pattern/pattern_generators.h"
#include "pattern/pattern_shapes.h"

namespace {

constexpr double kPatchMarginMm = 10;
// Patches in a row or column keep at least this apart.
constexpr double kPatchGapMm = 5;

}  // namespace

void WriteFirstLayerPatches(PatternWriter& writer, const TPrintProfile& profile,
                            const std::vector<PatternStep>& steps) {
  const double side = steps.front().value;
  const double h1 = profile.firstLayerHeightMm;
  const double w1 = kFirstLayerWidthOfNozzle * profile.nozzleDiameterMm;
  const double s1 = BeadSpacingMm(w1, h1);
  const TBedBox usable = UsableBedBox(profile.bedShape, kPatchMarginMm);
  const double width = BoxWidth(usable);
  const double depth = BoxDepth(usable);
  // The middle patch needs a free row or column between the corner ones.
  const double apart = 3 * side + 2 * kPatchGapMm;
  if (side > width || side > depth || (width < apart && depth < apart)) {
    throw PatternError("Тест не помещается на стол: пять квадратов по " + FormatGCodeDecimals(side, 1) +
                       " мм требуют " + FormatGCodeDecimals(apart + 2 * kPatchMarginMm, 0) +
                       " мм стола в ширину или в глубину.");
  }
  struct Patch {
    const char* place;
    double x, y;
  };
  const std::array<Patch, 5> patches = {{
      {"спереди слева", usable.minX, usable.minY},
      {"спереди справа", usable.maxX - side, usable.minY},
      {"сзади слева", usable.minX, usable.maxY - side},
      {"сзади справа", usable.maxX - side, usable.maxY - side},
      {"в центре", BoxCentreX(usable) - side / 2, BoxCentreY(usable) - side / 2},
  }};
  writer.SetBead(w1, h1);
  writer.SetSpeed(VolumeCappedSpeedMmS(profile.firstLayerSpeedMmS, BeadAreaMm2(w1, h1), profile.flowRatio,
                                       profile.maxVolumetricSpeedMm3S));
  // The text names the patch's place and layer and, as every item's does, ends with its value.
  const std::string layer = ", слой " + FormatGCodeDecimals(h1, 2) + " мм, сторона " + FormatGCodeDecimals(side, 1) + " мм";
  for (size_t i = 0; i < patches.size() && i < steps.size(); ++i) {
    const Patch& patch = patches[i];
    const TBedRect rect = {patch.x, patch.y, patch.x + side, patch.y + side};
    const int item = writer.AddItem(side, patch.place + layer);
    writer.BeginItem(item);
    if (i == 0) {
      writer.StartAt(rect.x0, rect.y0, h1);
    } else {
      writer.HopTo(rect.x0, rect.y0);
    }
    WriteRectWalls(writer, rect, 1, s1);
    WriteRectFill(writer, InsetRect(rect, s1), s1, true, true);
    writer.EndItem();
  }
}
