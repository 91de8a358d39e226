// The pressure advance prints (module pa_prints): lines that run slow, fast and slow again between the
// sides of a closed frame, and nested chevrons whose corners show the advance, one K per item.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "gcode/gcode.h"
#include "pattern/bed_area.h"
#include "pattern/extrusion.h"
#include "pattern/pattern.h"
#include "pattern/pattern_digits.h"
#include "pattern/pattern_generators.h"
#include "pattern/pattern_shapes.h"

namespace {

// Labels: seven-segment digits of this segment, printed a nozzle wide.
constexpr double kDigitSegmentMm = 2;
// The fast part runs at least at this speed unless the volumetric limit holds it lower; the slow parts
// at a tenth of it, but not below kSlowSpeedMmS.
constexpr double kFastSpeedFloorMmS = 100;
constexpr double kSlowSpeedMmS = 20;

std::string KText(double k) {
  return FormatGCodeDecimals(k, PatternKindOf(PatternKind::kPaLine).decimals);
}

// Lets the moves before finish, then sets K; an item's K command is the item's first line.
void SetAdvance(PatternWriter& writer, double k, int item) {
  writer.Line("M400");
  if (item >= 0) writer.BeginItem(item);
  writer.Line({"M900 K", KText(k)});
}

double FastSpeedMmS(const TPrintProfile& profile, double areaMm2) {
  return VolumeCappedSpeedMmS(std::max(profile.printSpeedMmS, kFastSpeedFloorMmS), areaMm2, profile.flowRatio,
                              profile.maxVolumetricSpeedMm3S);
}

double FirstLayerSpeedMmS(const TPrintProfile& profile, double areaMm2) {
  return VolumeCappedSpeedMmS(profile.firstLayerSpeedMmS, areaMm2, profile.flowRatio,
                              profile.maxVolumetricSpeedMm3S);
}

// The label of every second item.
double LongestLabelMm(const std::vector<PatternStep>& steps) {
  double longest = 0;
  for (size_t i = 0; i < steps.size(); i += 2)
    longest = std::max(longest, NumberLengthMm(KText(steps[i].value), kDigitSegmentMm));
  return longest;
}

void WriteLabel(PatternWriter& writer, const std::string& text, double x, double y, bool upward) {
  bool first = true;
  for (const DigitStroke& stroke : NumberStrokes(text, x, y, kDigitSegmentMm, upward)) {
    if (first) writer.HopTo(stroke.front().x, stroke.front().y);
    first = false;
    writer.ExtrudePath(stroke);
  }
}

// --- Lines

constexpr double kSlowPartMm = 20;
constexpr double kFastPartMm = 40;
// On a small bed the fast part shrinks, down to this.
constexpr double kShortestFastPartMm = 10;
constexpr double kLinePitchMm = 5;
constexpr double kNarrowLinePitchMm = 4;
// The frame reaches this far in front of the first line and behind the last.
constexpr double kFrameReachMm = 3;
constexpr double kPrimeGapMm = 3;
constexpr double kLabelGapMm = 3;
constexpr int kFrameLoops = 2;

double LineWidthMm(double nozzleMm) {
  return nozzleMm < 0.51 ? 1.5 * nozzleMm : 1.05 * nozzleMm;
}

}  // namespace

void WritePaLine(PatternWriter& writer, const TPrintProfile& profile, const std::vector<PatternStep>& steps) {
  const double h = profile.firstLayerHeightMm;
  const double w = LineWidthMm(profile.nozzleDiameterMm);
  const double s = BeadSpacingMm(w, h);
  const double frameMm = (kFrameLoops - 1) * s;
  const double labelMm = LongestLabelMm(steps);
  const TBedBox usable = UsableBedBox(profile.bedShape, kLayoutMarginMm);

  // Across: the frame's sides, the label column; the fast part takes what is left, up to its length.
  const double besideLines = 2 * frameMm + kLabelGapMm + labelMm;
  const double fastMm = std::min(kFastPartMm, BoxWidth(usable) - besideLines - 2 * kSlowPartMm);
  if (fastMm < kShortestFastPartMm)
    ThrowNoRoom(besideLines + 2 * kSlowPartMm + kShortestFastPartMm, BoxDepth(usable), usable);
  const double lineMm = 2 * kSlowPartMm + fastMm;
  // Along Y: the prime line, the frame and the lines.
  const double aroundLines = kPrimeGapMm + 2 * frameMm + 2 * kFrameReachMm;
  const auto fit = [&](double pitch) {
    const double room = BoxDepth(usable) - aroundLines;
    return room < 0 ? size_t{0} : static_cast<size_t>(std::floor(room / pitch + 1e-9)) + 1;
  };
  const double pitch = steps.size() <= fit(kLinePitchMm) ? kLinePitchMm : kNarrowLinePitchMm;
  if (steps.size() > fit(pitch)) {
    if (fit(pitch) == 0) ThrowNoRoom(besideLines + lineMm, aroundLines, usable);
    ThrowTooMany(steps.size(), fit(pitch), false);
  }
  const double depth = aroundLines + static_cast<double>(steps.size() - 1) * pitch;
  const double xLeft = BoxCentreX(usable) - (lineMm + besideLines) / 2 + frameMm;
  const double xRight = xLeft + lineMm;
  const double primeY = BoxCentreY(usable) - depth / 2;
  const double firstLineY = primeY + kPrimeGapMm + frameMm + kFrameReachMm;
  const double lastLineY = firstLineY + static_cast<double>(steps.size() - 1) * pitch;
  const auto lineY = [&](size_t i) { return firstLineY + static_cast<double>(i) * pitch; };

  const double area = BeadAreaMm2(w, h);
  const double fast = FastSpeedMmS(profile, area);
  const double slow = std::min(std::max(kSlowSpeedMmS, fast / 10), fast);
  const double firstLayer = FirstLayerSpeedMmS(profile, area);

  // The prime line and the frame at the first K.
  writer.Line({"M900 K", KText(steps.front().value)});
  writer.SetBead(w, h);
  writer.SetSpeed(firstLayer);
  writer.StartAt(xRight + frameMm, primeY, h);
  writer.ExtrudeTo(xLeft - frameMm, primeY);
  WriteRectWalls(writer,
                 {xLeft - frameMm, firstLineY - kFrameReachMm - frameMm, xRight + frameMm,
                  lastLineY + kFrameReachMm + frameMm},
                 kFrameLoops, s);

  for (size_t i = 0; i < steps.size(); ++i) {
    SetAdvance(writer, steps[i].value, writer.AddItem(steps[i].value, "M900 K" + KText(steps[i].value)));
    writer.HopTo(xLeft, lineY(i));
    writer.SetSpeed(slow);
    writer.ExtrudeTo(xLeft + kSlowPartMm, lineY(i));
    writer.SetSpeed(fast);
    writer.ExtrudeTo(xLeft + kSlowPartMm + fastMm, lineY(i));
    writer.SetSpeed(slow);
    writer.ExtrudeTo(xRight, lineY(i));
    writer.EndItem();
  }

  // The labels, centred on their lines, beside the frame.
  SetAdvance(writer, steps.front().value, -1);
  writer.SetBead(profile.nozzleDiameterMm, h);
  writer.SetSpeed(firstLayer);
  const double labelX = xRight + frameMm + kLabelGapMm;
  for (size_t i = 0; i < steps.size(); i += 2)
    WriteLabel(writer, KText(steps[i].value), labelX, lineY(i) - kDigitSegmentMm, false);
}

namespace {

// --- Chevrons

constexpr int kChevronWalls = 3;
constexpr int kChevronLayers = 4;
constexpr double kChevronGapMm = 1.5;
constexpr double kArmMm = 30;
constexpr double kShortestArmMm = 10;
constexpr int kAnchorLoops = 3;
// The frame's sides stand this far left of the first corner and right of the last arms.
constexpr double kAnchorSideMm = 3;
constexpr double kChevronLabelGapMm = 2;

}  // namespace

void WritePaPattern(PatternWriter& writer, const TPrintProfile& profile,
                    const std::vector<PatternStep>& steps) {
  const double nozzle = profile.nozzleDiameterMm;
  const double h1 = profile.firstLayerHeightMm;
  const double w1 = kFirstLayerWidthOfNozzle * nozzle;
  const double h = profile.layerHeightMm;
  const double w = kLineWidthOfNozzle * nozzle;
  const double s = BeadSpacingMm(w, h);
  const double s1 = BeadSpacingMm(w1, h1);
  // A 90° corner: moving the chevron along X by d moves each arm d/√2 across itself.
  const double pitchX = (kChevronWalls * s + kChevronGapMm) * std::numbers::sqrt2;
  const double wallShiftX = s * std::numbers::sqrt2;
  const double anchorMm = (kAnchorLoops - 1) * s1;
  const double labelMm = LongestLabelMm(steps);
  const TBedBox usable = UsableBedBox(profile.bedShape, kLayoutMarginMm);

  // The arms' reach along X and Y: 30 mm arms at 45°, shorter when the bed is shallow.
  const double besideArmsY = 2 * anchorMm + kChevronLabelGapMm + labelMm;
  const double reach = std::min(kArmMm / std::numbers::sqrt2, (BoxDepth(usable) - besideArmsY) / 2);
  if (reach < kShortestArmMm / std::numbers::sqrt2)
    ThrowNoRoom(BoxWidth(usable), besideArmsY + kShortestArmMm * std::numbers::sqrt2, usable);
  const double besideCorners = 2 * (kAnchorSideMm + anchorMm) + (kChevronWalls - 1) * wallShiftX + reach;
  const double room = BoxWidth(usable) - besideCorners;
  if (room < 0) ThrowNoRoom(besideCorners, BoxDepth(usable), usable);
  const size_t fit = static_cast<size_t>(std::floor(room / pitchX + 1e-9)) + 1;
  if (steps.size() > fit) ThrowTooMany(steps.size(), fit, false);

  const double cornersMm = static_cast<double>(steps.size() - 1) * pitchX;
  const double firstCornerX = BoxCentreX(usable) - (cornersMm + besideCorners) / 2 + kAnchorSideMm + anchorMm;
  const double cy = BoxCentreY(usable) - (kChevronLabelGapMm + labelMm) / 2;
  const auto cornerX = [&](size_t i) { return firstCornerX + static_cast<double>(i) * pitchX; };
  const TBedRect anchor = InsetRect(
      {firstCornerX - kAnchorSideMm, cy - reach,
       cornerX(steps.size() - 1) + (kChevronWalls - 1) * wallShiftX + reach + kAnchorSideMm, cy + reach},
      -anchorMm);

  const double firstLayerSpeed = FirstLayerSpeedMmS(profile, BeadAreaMm2(w1, h1));
  const double speed = std::floor(FastSpeedMmS(profile, BeadAreaMm2(w, h)));

  // The first layer's frame and the labels above it, at the first K.
  writer.Line({"M900 K", KText(steps.front().value)});
  writer.SetBead(w1, h1);
  writer.SetSpeed(firstLayerSpeed);
  writer.StartAt(anchor.x0, anchor.y0, h1);
  WriteRectWalls(writer, anchor, kAnchorLoops, s1);
  writer.SetBead(nozzle, h1);
  for (size_t i = 0; i < steps.size(); i += 2) {
    WriteLabel(writer, KText(steps[i].value), cornerX(i) + wallShiftX + reach - kDigitSegmentMm,
               anchor.y1 + kChevronLabelGapMm, true);
  }

  // The chevrons one after the other, all layers of each: its lines hold it alone. A layer runs the
  // walls back the way the layer below ran them, so it starts where that one ended.
  for (size_t i = 0; i < steps.size(); ++i) {
    std::vector<std::vector<TBedPoint>> walls;
    for (int wall = 0; wall < kChevronWalls; ++wall) {
      const double corner = cornerX(i) + wall * wallShiftX;
      const double startY = wall % 2 == 0 ? cy + reach : cy - reach;
      walls.push_back({{corner + reach, startY}, {corner, cy}, {corner + reach, 2 * cy - startY}});
    }
    writer.BeforeFirstLayer();
    SetAdvance(writer, steps[i].value, writer.AddItem(steps[i].value, "M900 K" + KText(steps[i].value)));
    for (int layer = 0; layer < kChevronLayers; ++layer) {
      if (layer == 0) {
        writer.SetBead(w1, h1);
        writer.SetSpeed(firstLayerSpeed);
        writer.HopTo(walls.front().front().x, walls.front().front().y, h1);
      } else {
        if (layer == 1) writer.AfterFirstLayer(true);
        writer.MoveZ(h1 + layer * h);
        writer.SetBead(w, h);
        writer.SetSpeed(speed);
      }
      for (const std::vector<TBedPoint>& wall : walls) writer.ExtrudePath(wall);
      std::reverse(walls.begin(), walls.end());
      for (std::vector<TBedPoint>& wall : walls) std::reverse(wall.begin(), wall.end());
    }
    writer.EndItem();
  }
  SetAdvance(writer, steps.front().value, -1);
}
