// The prints of levels (module tower_prints): a single-wall column whose levels push more plastic per
// second each (E per mm times the speed: the mm³/s its table names), two posts with a retracted travel
// between them on every layer, and a temperature tower whose levels carry an overhang and a bridge. An item
// is a level of height.
#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <string>

#include "gcode/gcode.h"
#include "pattern/bed_area.h"
#include "pattern/extrusion.h"
#include "pattern/pattern_generators.h"
#include "pattern/pattern_shapes.h"

namespace {

// Layers of `heightMm` that make up a level of about `levelMm`.
int LayersPerLevel(double levelMm, double heightMm, int atLeast) {
  // The count is rounded, so the true level height is layers times `heightMm`, not `levelMm`, and
  // callers must go on with that product: 5 mm at 0.32 mm layers gives 15.6, so 16 layers and 5.12
  // mm. `atLeast` keeps a thick layer from rounding a level down to no layers.
  return std::max(atLeast, static_cast<int>(std::lround(levelMm / heightMm)));
}

// Refuses levels whose top (and the lift above it) exceeds the printable height.
void CheckLevelsFit(const TPrintProfile& profile, size_t levels, double baseMm, double levelMm) {
  const double room = profile.maxPrintHeightMm - kLiftMm - baseMm;
  // The 1e-9 saves a level that fits exactly: 0.3 / 0.1 comes out just under 3 in doubles, and
  // floor alone would make it 2. Negative room counts as no level at all.
  const double fit = room < 0 ? 0 : std::floor(room / levelMm + 1e-9);
  // Compared as doubles, so `fit` is turned into size_t only when it is not negative and below
  // `levels`, where the conversion cannot overflow.
  if (static_cast<double>(levels) > fit) ThrowTooMany(levels, static_cast<size_t>(fit), true);
}

// For moves that should respect the profile's flow limit. The flow column's levels bypass it, as
// their flow is what is being tested.
double CappedSpeedMmS(const TPrintProfile& profile, double speedMmS, double widthMm, double heightMm) {
  return VolumeCappedSpeedMmS(speedMmS, BeadAreaMm2(widthMm, heightMm), profile.flowRatio,
                              profile.maxVolumetricSpeedMm3S);
}

// --- Max flow

constexpr double kColumnWidthMm = 60;
constexpr double kColumnDepthMm = 30;
// The column shrinks with the bed down to this side, each direction on its own; below it the test
// is refused.
constexpr double kShortestColumnSideMm = 20;
constexpr double kColumnCornerMm = 5;
constexpr int kArcSegments = 8;
constexpr double kBrimMm = 5;
constexpr double kFlowLevelMm = 5;
constexpr double kFastestColumnSpeedMmS = 500;
// The column takes its bead from the nozzle alone, not from the profile's layer height: a 0.4 mm
// nozzle gives 0.7 mm wide and 0.32 mm high.
constexpr double kColumnWidthOfNozzle = 1.75;
constexpr double kColumnLayerOfNozzle = 0.8;

// A closed rectangle with rounded corners around (cx, cy), starting and ending in the middle of its
// front side, counter-clockwise.
std::vector<TBedPoint> RoundedRect(double cx, double cy, double width, double depth, double radius) {
  std::vector<TBedPoint> points;
  points.push_back({cx, cy - depth / 2});
  // Half the distance between corner centres. `radius` must not exceed half of either side, or the
  // centres would swap places and the outline would cross itself.
  const double hx = width / 2 - radius;
  const double hy = depth / 2 - radius;
  // Corner centres counter-clockwise from the front-right one, each arc starting at its angle.
  const std::array<TBedPoint, 4> centres = {
      {{cx + hx, cy - hy}, {cx + hx, cy + hy}, {cx - hx, cy + hy}, {cx - hx, cy - hy}}};
  for (size_t corner = 0; corner < centres.size(); ++corner) {
    // Corner 0 sweeps from -90° (facing the front) to 0°, and each next corner starts where the
    // last one stopped, so the straight sides come from joining one arc's end to the next one's
    // start.
    const double start = -std::numbers::pi / 2 + static_cast<double>(corner) * std::numbers::pi / 2;
    // Both ends of the arc are included: 9 points a corner, 11.25° apart, so 38 points in all with
    // the start and the closing point.
    for (int i = 0; i <= kArcSegments; ++i) {
      const double angle = start + std::numbers::pi / 2 * i / kArcSegments;
      points.push_back(
          {centres[corner].x + radius * std::cos(angle), centres[corner].y + radius * std::sin(angle)});
    }
  }
  points.push_back(points.front());
  return points;
}

}  // namespace

// Checks the speed of every step, the height and the bed before the writer is touched, so a
// refused test leaves no half-written pattern. Then come the brim and one item per flow value.
void WriteMaxFlowColumn(PatternWriter& writer, const TPrintProfile& profile,
                        const std::vector<PatternStep>& steps) {
  const double nozzle = profile.nozzleDiameterMm;
  const double w = kColumnWidthOfNozzle * nozzle;
  const double h = kColumnLayerOfNozzle * nozzle;
  const double area = BeadAreaMm2(w, h);
  const double h1 = profile.firstLayerHeightMm;
  const double w1 = kFirstLayerWidthOfNozzle * nozzle;
  const double s1 = BeadSpacingMm(w1, h1);
  for (const PatternStep& step : steps) {
    // The plastic per mm of path is the bead area times the flow ratio, so speed is flow divided
    // by it: 19 mm³/s through 0.2 mm² at a ratio of 0.95 needs 100 mm/s. The same formula sets the
    // speed of each level below.
    const double speed = step.value / (area * profile.flowRatio);
    if (speed > kFastestColumnSpeedMmS) {
      throw PatternError("Для " + FormatGCodeDecimals(step.value, 1) + " мм³/с нужна скорость " +
                         FormatGCodeDecimals(speed, 0) + " мм/с, а больше " +
                         FormatGCodeDecimals(kFastestColumnSpeedMmS, 0) + " мм/с тест не печатает.");
    }
  }
  const int layersPerLevel = LayersPerLevel(kFlowLevelMm, h, 1);
  const double levelMm = layersPerLevel * h;
  // The levels stand on the first layer, which belongs to no item, hence the base of `h1`.
  CheckLevelsFit(profile, steps.size(), h1, levelMm);

  const TBedBox usable = UsableBedBox(profile.bedShape, kLayoutMarginMm);
  // Room needed beyond the wall's centre line: the brim on both sides, and half a bead on each
  // side because paths run along bead centres.
  const double around = 2 * kBrimMm + w1;
  const double width = std::min(kColumnWidthMm, BoxWidth(usable) - around);
  const double depth = std::min(kColumnDepthMm, BoxDepth(usable) - around);
  if (width < kShortestColumnSideMm || depth < kShortestColumnSideMm)
    ThrowNoRoom(kShortestColumnSideMm + around, kShortestColumnSideMm + around, usable);
  const double cx = BoxCentreX(usable);
  const double cy = BoxCentreY(usable);

  // The first layer: a brim from outside in, its last loop the column's own wall.
  writer.SetBead(w1, h1);
  writer.SetSpeed(CappedSpeedMmS(profile, profile.firstLayerSpeedMmS, w1, h1));
  const int brimLoops = static_cast<int>(std::lround(kBrimMm / s1));
  for (int loop = brimLoops; loop >= 0; --loop) {
    // Sides grow by twice `out` and the radius by `out`, so the corner centres stay put and the
    // loops keep an even distance all the way round. With s1 = 0.5 the offsets run from 5 mm to 0
    // in 11 loops.
    const double out = loop * s1;
    const std::vector<TBedPoint> points =
        RoundedRect(cx, cy, width + 2 * out, depth + 2 * out, kColumnCornerMm + out);
    if (loop == brimLoops) writer.StartAt(points.front().x, points.front().y, h1);
    writer.ExtrudePath(points);
  }
  writer.AfterFirstLayer(true);

  // The levels: a single wall, a layer per turn rising at the seam in the front, a speed per level.
  const std::vector<TBedPoint> wall = RoundedRect(cx, cy, width, depth, kColumnCornerMm);
  // `area` was worked out for this bead; the level speeds give the promised flow only while it is
  // set.
  writer.SetBead(w, h);
  for (size_t level = 0; level < steps.size(); ++level) {
    const int item =
        writer.AddItem(steps[level].value, FormatGCodeDecimals(steps[level].value, 1) + " мм³/с");
    PatternItem& info = writer.Item(item);
    // With h1 = 0.2 and levels of 5.12 mm, level 2 spans 10.44 to 15.56 mm.
    info.bottomMm = h1 + static_cast<double>(level) * levelMm;
    info.topMm = info.bottomMm + levelMm;
    writer.BeginItem(item);
    // Deliberately without the profile's volumetric cap: capped levels would all print at the same
    // flow above the limit.
    writer.SetSpeed(steps[level].value / (area * profile.flowRatio));
    for (int layer = 1; layer <= layersPerLevel; ++layer) {
      // Z is the top of the layer being printed, so layers count from 1 and the last one ends at
      // `topMm`.
      writer.MoveZ(info.bottomMm + layer * h);
      // Point 0 is skipped because the nozzle is already there: the path is closed, and the
      // innermost brim loop ended at the same point. That lets the column run without travels.
      for (size_t i = 1; i < wall.size(); ++i) writer.ExtrudeTo(wall[i].x, wall[i].y);
    }
    writer.EndItem();
  }
}

namespace {

// --- Retraction

constexpr double kPostMm = 10;
// Measured from one post's edge to the same edge of the other, so the open gap is 10 mm less: 40
// mm here, and 15 mm at the shortest distance.
constexpr double kPostDistanceMm = 50;
constexpr double kShortestPostDistanceMm = 25;
constexpr int kPostWalls = 2;
constexpr double kRetractionLevelMm = 4;

}  // namespace

// Each level is one retraction length, printed as layers of two posts with a travel between them.
// Room is checked before anything is written.
void WriteRetractionPosts(PatternWriter& writer, const TPrintProfile& profile,
                          const std::vector<PatternStep>& steps) {
  const double nozzle = profile.nozzleDiameterMm;
  const double h = profile.layerHeightMm;
  const double w = kLineWidthOfNozzle * nozzle;
  const double s = BeadSpacingMm(w, h);
  const double h1 = profile.firstLayerHeightMm;
  const double w1 = kFirstLayerWidthOfNozzle * nozzle;
  const double s1 = BeadSpacingMm(w1, h1);
  const int layersPerLevel = LayersPerLevel(kRetractionLevelMm, h, 1);
  // The first layer is the first level's bottom one.
  CheckLevelsFit(profile, steps.size(), h1 - h, layersPerLevel * h);

  const TBedBox usable = UsableBedBox(profile.bedShape, kLayoutMarginMm);
  // The footprint is the distance plus one post plus half a bead at either end.
  const double distance = std::min(kPostDistanceMm, BoxWidth(usable) - kPostMm - w1);
  if (distance < kShortestPostDistanceMm || BoxDepth(usable) < kPostMm + w1)
    ThrowNoRoom(kShortestPostDistanceMm + kPostMm + w1, kPostMm + w1, usable);
  const double x0 = BoxCentreX(usable) - (distance + kPostMm) / 2;
  const double y0 = BoxCentreY(usable) - kPostMm / 2;
  const std::array<TBedRect, 2> posts = {
      {{x0, y0, x0 + kPostMm, y0 + kPostMm}, {x0 + distance, y0, x0 + distance + kPostMm, y0 + kPostMm}}};

  const double firstLayerSpeed = CappedSpeedMmS(profile, profile.firstLayerSpeedMmS, w1, h1);
  const double speed = CappedSpeedMmS(profile, profile.printSpeedMmS, w, h);
  for (size_t level = 0; level < steps.size(); ++level) {
    const double length = steps[level].value;
    const std::string text = FormatGCodeDecimals(length, 2);
    const int item =
        writer.AddItem(length, profile.firmwareRetraction ? "M207 S" + text : "ретракт " + text + " мм");
    writer.BeginItem(item);
    if (profile.firmwareRetraction) writer.SetFirmwareRetractionMm(length);
    writer.SetTravelRetractionMm(length);
    for (int layer = 0; layer < layersPerLevel; ++layer) {
      // Layers are numbered through all levels, since height, first-layer handling and post order
      // must not restart with a level: level 2, layer 3 at 20 layers a level is layer 43.
      const int global = static_cast<int>(level) * layersPerLevel + layer;
      const bool first = global == 0;
      const double z = h1 + global * h;
      const double spacing = first ? s1 : s;
      if (first) {
        writer.SetBead(w1, h1);
        writer.SetSpeed(firstLayerSpeed);
        writer.StartAt(posts[0].x0, posts[0].y0, z);
      } else {
        // Tested on the global number, as a level may be a single layer and the second layer then
        // belongs to the next level.
        if (global == 1) writer.AfterFirstLayer(true);
        writer.MoveZ(z);
        writer.SetBead(w, h);
        writer.SetSpeed(speed);
      }
      // One travel per layer: the posts in turn, the last of one layer the first of the next.
      for (int turn = 0; turn < 2; ++turn) {
        // Even layers print post 0 then 1, odd layers 1 then 0, so a layer change stays on the
        // same post and adds no second crossing.
        const TBedRect& post = posts[static_cast<size_t>((global + turn) % 2)];
        const TBedRect inner = InsetRect(post, (kPostWalls - 1) * spacing);
        if (turn == 1) writer.ApproachTo(inner.x0, inner.y0);
        WriteRectWalls(writer, post, kPostWalls, spacing);
        // Only the first layer is filled, for a solid foot; above it the posts are just walls.
        if (first) WriteRectFill(writer, InsetRect(post, kPostWalls * spacing), spacing, true, true);
      }
      // The first level starts at the bed, not at `z - h`, because the first layer's height may
      // differ from `h`. The top is overwritten on each layer, and the last one stands.
      if (layer == 0) writer.Item(item).bottomMm = level == 0 ? 0 : z - h;
      writer.Item(item).topMm = z;
    }
    writer.EndItem();
  }
  // A length set in the firmware outlasts the levels, so the profile's own is put back.
  if (profile.firmwareRetraction) writer.SetFirmwareRetractionMm(profile.retractLengthMm);
}

namespace {

// --- Temperature

constexpr double kPillarMm = 10;
constexpr double kPillarDepthMm = 15;
constexpr double kBridgeMm = 10;
constexpr double kOverhangMm = 5;
constexpr double kTemperatureLevelMm = 10;
constexpr double kSlabMm = 1;
constexpr int kSlabLeastLayers = 3;
constexpr int kPillarWalls = 2;
constexpr double kBridgeSpeedMmS = 30;

}  // namespace

void WriteTemperatureTower(PatternWriter& writer, const TPrintProfile& profile,
                           const std::vector<PatternStep>& steps) {
  const double nozzle = profile.nozzleDiameterMm;
  const double h = profile.layerHeightMm;
  const double w = kLineWidthOfNozzle * nozzle;
  const double s = BeadSpacingMm(w, h);
  const double h1 = profile.firstLayerHeightMm;
  const double w1 = kFirstLayerWidthOfNozzle * nozzle;
  const double s1 = BeadSpacingMm(w1, h1);
  // 0.2 mm layers give 5 slab layers; 0.6 mm layers would round to 2 and are raised to 3.
  const int slabLayers = std::max(kSlabLeastLayers, static_cast<int>(std::lround(kSlabMm / h)));
  // The extra 2 leaves at least two pillar layers under each slab, so the very first layer is
  // never a slab. At 0.2 mm a level is 50 layers: 45 of pillars, 5 of slab.
  const int layersPerLevel = LayersPerLevel(kTemperatureLevelMm, h, slabLayers + 2);
  const int pillarLayers = layersPerLevel - slabLayers;
  CheckLevelsFit(profile, steps.size(), h1 - h, layersPerLevel * h);

  // Two pillars joined by a bridge; the left pillar's outer face leans out at 45° up to kOverhangMm.
  const TBedBox usable = UsableBedBox(profile.bedShape, kLayoutMarginMm);
  const double width = kOverhangMm + 2 * kPillarMm + kBridgeMm;
  if (BoxWidth(usable) < width + w1 || BoxDepth(usable) < kPillarDepthMm + w1)
    ThrowNoRoom(width + w1, kPillarDepthMm + w1, usable);
  // `ox` is the left pillar's upright face; the lean reaches out to its left. Centring counts the
  // lean in, so the foot itself sits right of the centre.
  const double ox = BoxCentreX(usable) - width / 2 + kOverhangMm;
  const double oy = BoxCentreY(usable) - kPillarDepthMm / 2;
  const double right = ox + 2 * kPillarMm + kBridgeMm;
  const TBedRect rightPillar = {ox + kPillarMm + kBridgeMm, oy, right, oy + kPillarDepthMm};

  const double firstLayerSpeed = CappedSpeedMmS(profile, profile.firstLayerSpeedMmS, w1, h1);
  const double speed = CappedSpeedMmS(profile, profile.printSpeedMmS, w, h);
  const double bridgeSpeed = std::min(speed, kBridgeSpeedMmS);
  // Carries the top of one level over as the bottom of the next, from which the lean is measured.
  double levelBottom = 0;
  for (size_t level = 0; level < steps.size(); ++level) {
    const std::string text = "M104 S" + FormatGCodeDecimals(steps[level].value, 0);
    const int item = writer.AddItem(steps[level].value, text);
    writer.BeginItem(item);
    // M104 does not wait for the temperature, so the nozzle heats or cools while the level's
    // lowest layers print.
    writer.Line(text);
    double lean = 0;
    for (int layer = 0; layer < layersPerLevel; ++layer) {
      const int global = static_cast<int>(level) * layersPerLevel + layer;
      const double z = h1 + global * h;
      if (global == 0) {
        // One plate under both pillars and the gap, without the lean, ties the tower together at
        // the bed.
        const TBedRect base = {ox, oy, right, oy + kPillarDepthMm};
        writer.SetBead(w1, h1);
        writer.SetSpeed(firstLayerSpeed);
        writer.StartAt(base.x0 + s1, base.y0 + s1, z);
        WriteRectWalls(writer, base, kPillarWalls, s1);
        WriteRectFill(writer, InsetRect(base, kPillarWalls * s1), s1, true, true);
        continue;
      }
      if (global == 1) writer.AfterFirstLayer(false);
      writer.MoveZ(z);
      // Set again on each layer because the bridge layer leaves its own bead and speed behind.
      writer.SetBead(w, h);
      writer.SetSpeed(speed);
      if (layer < pillarLayers) {
        // The face moves out as far as the layer has risen above the level's bottom, which makes
        // the 45°: with a bottom at 10 mm, z = 10.2 leans 0.2 mm, and from 15 mm on it stays at 5.
        // The slab reuses the last value.
        lean = std::min(z - levelBottom, kOverhangMm);
        WriteRectWalls(writer, {ox - lean, oy, ox + kPillarMm, oy + kPillarDepthMm}, kPillarWalls, s);
        WriteRectWalls(writer, rightPillar, kPillarWalls, s);
        continue;
      }
      // The slab: walls round both pillars and the gap, bridge threads across on its first layer, solid
      // lines crossing each other above.
      const TBedRect slab = {ox - lean, oy, right, oy + kPillarDepthMm};
      WriteRectWalls(writer, slab, kPillarWalls, s);
      const TBedRect fill = InsetRect(slab, kPillarWalls * s);
      if (layer == pillarLayers) {
        writer.SetBridgeBead();
        writer.SetSpeed(bridgeSpeed);
        WriteRectFill(writer, fill, nozzle + kBridgeExtraSpacingMm, true, true);
      } else {
        // The direction is counted down from the top layer, so every level's top layer runs the
        // same way whatever the number of layers.
        WriteRectFill(writer, fill, s, (layersPerLevel - 1 - layer) % 2 == 1, true);
      }
    }
    PatternItem& info = writer.Item(item);
    info.bottomMm = levelBottom;
    // The z of the level's last layer: with h1 and h of 0.2 and 50 layers, level 0 ends at 0.2 +
    // 49 × 0.2 = 10 mm.
    info.topMm = h1 + ((static_cast<int>(level) + 1) * layersPerLevel - 1) * h;
    levelBottom = info.topMm;
    writer.EndItem();
  }
}
