// The printer and filament profile; see print_profile.h.
#include "pattern/print_profile.h"

#include <algorithm>
#include <cmath>

#include "gcode/gcode.h"

namespace {

// A first layer or a layer may be at most this share of the nozzle: beyond it the bead no longer
// holds to the layer below.
constexpr double kMaxLayerOfNozzle = 0.8;

// The finiteness test is there for infinity, which would pass `value > 0`; NaN fails either half.
// Zero is refused because some of these values become divisors, as the filament's cross-section
// does in the E of the default prime line.
bool Positive(double value) {
  return std::isfinite(value) && value > 0;
}

// Twice the signed area of the outline: 0 for points that enclose nothing.
double DoubleArea(const std::vector<TBedPoint>& outline) {
  // Shoelace sum, with the modulo joining the last point back to the first. The default 220 × 220
  // outline gives 48400 + 48400 = 96800, twice its 48400 mm². The sign follows the direction the
  // points run in, so callers compare the absolute value.
  double sum = 0;
  for (size_t i = 0; i < outline.size(); ++i) {
    const TBedPoint& a = outline[i];
    const TBedPoint& b = outline[(i + 1) % outline.size()];
    sum += a.x * b.y - b.x * a.y;
  }
  return sum;
}

}  // namespace

// Sets only the name and the outline; every other value comes from the member initialisers of
// TPrintProfile, so changing a default there changes this profile too.
TPrintProfile DefaultPrintProfile() {
  TPrintProfile profile;
  profile.name = "Marlin 220×220";
  profile.bedShape = {{0, 0}, {220, 0}, {220, 220}, {0, 220}};
  return profile;
}

// Returns the first fault found, so the order of the checks matters: points must be finite before
// the area is computed, and the nozzle must be positive before the layer limits are derived from
// it.
std::string PrintProfileFault(const TPrintProfile& p) {
  if (p.bedShape.size() < 3) return "Форма стола должна быть многоугольником (не меньше трёх точек).";
  for (const TBedPoint& point : p.bedShape) {
    if (!std::isfinite(point.x) || !std::isfinite(point.y)) return "Форма стола содержит нечисловую точку.";
  }
  // The limit applies to the doubled area, so outlines under half a square millimetre are refused.
  // A NaN sum would slip through this comparison, which is why the points are tested first.
  if (std::abs(DoubleArea(p.bedShape)) < 1) return "Форма стола не охватывает никакой площади.";
  if (!Positive(p.maxPrintHeightMm)) return "Высота печати должна быть больше нуля.";
  if (!Positive(p.nozzleDiameterMm)) return "Диаметр сопла должен быть больше нуля.";
  if (!Positive(p.filamentDiameterMm)) return "Диаметр прутка должен быть больше нуля.";
  if (!Positive(p.filamentDensityGCm3)) return "Плотность пластика должна быть больше нуля.";
  if (!Positive(p.flowRatio)) return "Коэффициент потока должен быть больше нуля.";
  // Zero passes here, unlike in Positive, because it means no limit.
  if (!std::isfinite(p.maxVolumetricSpeedMm3S) || p.maxVolumetricSpeedMm3S < 0)
    return "Максимальный объёмный расход не может быть отрицательным.";
  if (!std::isfinite(p.retractLengthMm) || p.retractLengthMm < 0)
    return "Длина ретракта не может быть отрицательной.";
  if (!Positive(p.retractSpeedMmS)) return "Скорость ретракта должна быть больше нуля.";
  if (!Positive(p.travelSpeedMmS)) return "Скорость перемещений должна быть больше нуля.";
  if (!Positive(p.printSpeedMmS)) return "Скорость печати должна быть больше нуля.";
  if (!Positive(p.firstLayerSpeedMmS)) return "Скорость первого слоя должна быть больше нуля.";
  if (!std::isfinite(p.printAccelerationMmS2) || p.printAccelerationMmS2 < 0)
    return "Ускорение печати не может быть отрицательным.";
  // With a 0.4 mm nozzle the limit is 0.4 × 0.8 = 0.32 mm, so the default layers of 0.2 and 0.25
  // mm both pass.
  if (!Positive(p.layerHeightMm) || p.layerHeightMm > p.nozzleDiameterMm * kMaxLayerOfNozzle)
    return "Высота слоя должна быть больше нуля и не больше " +
           FormatGCodeNumber(p.nozzleDiameterMm * kMaxLayerOfNozzle) + " мм для этого сопла.";
  if (!Positive(p.firstLayerHeightMm) || p.firstLayerHeightMm > p.nozzleDiameterMm * kMaxLayerOfNozzle)
    return "Высота первого слоя должна быть больше нуля и не больше " +
           FormatGCodeNumber(p.nozzleDiameterMm * kMaxLayerOfNozzle) + " мм для этого сопла.";
  for (const double celsius : {p.temperatureC, p.firstLayerTemperatureC, p.bedTemperatureC,
                               p.firstLayerBedTemperatureC}) {
    if (!std::isfinite(celsius) || celsius < 0 || celsius > 500) return "Температура должна быть от 0 до 500 °C.";
  }
  if (!std::isfinite(p.fanPercent) || p.fanPercent < 0 || p.fanPercent > 100)
    return "Обдув должен быть от 0 до 100 %.";
  return {};
}

TBedBox BedBox(const std::vector<TBedPoint>& outline) {
  TBedBox box;
  if (outline.empty()) return box;
  // Starting from the first point rather than from zeros keeps an outline away from the origin
  // from being stretched to it.
  box.minX = box.maxX = outline.front().x;
  box.minY = box.maxY = outline.front().y;
  for (const TBedPoint& point : outline) {
    box.minX = std::min(box.minX, point.x);
    box.maxX = std::max(box.maxX, point.x);
    box.minY = std::min(box.minY, point.y);
    box.maxY = std::max(box.maxY, point.y);
  }
  return box;
}

bool InsideBed(const std::vector<TBedPoint>& outline, double x, double y) {
  // Even-odd crossing count, with points on an edge (within a micrometre) counted inside.
  constexpr double kOnEdgeMm = 1e-3;
  bool inside = false;
  // j trails i by one and starts at the last point, which closes the polygon. For an empty outline
  // its start value wraps round, but the loop body never runs and the answer is false.
  for (size_t i = 0, j = outline.size() - 1; i < outline.size(); j = i++) {
    const TBedPoint& a = outline[i];
    const TBedPoint& b = outline[j];
    const double dx = b.x - a.x;
    const double dy = b.y - a.y;
    const double length2 = dx * dx + dy * dy;
    // A repeated point makes an edge of length zero; skipping it avoids dividing by zero.
    if (length2 > 0) {
      const double t = std::clamp(((x - a.x) * dx + (y - a.y) * dy) / length2, 0.0, 1.0);
      if (std::hypot(a.x + t * dx - x, a.y + t * dy - y) <= kOnEdgeMm) return true;
    }
    // Comparing both ends with the same strict `>` counts a corner at exactly this height for one
    // side only, and guarantees that dy is not zero in the division. For (110, 110) on the default
    // bed only the edge at x = 220 lies to the right, so one flip leaves it inside.
    if ((a.y > y) != (b.y > y) && x < a.x + (y - a.y) * dx / dy) inside = !inside;
  }
  return inside;
}

// Only the number of points decides; none is compared with a circle.
bool RoundBed(const std::vector<TBedPoint>& outline) {
  return outline.size() > 4;
}
