// The G-code writer of the calibration prints; see pattern_writer.h.
#include "pattern/pattern_writer.h"

#include <algorithm>
#include <cmath>

#include "gcode/gcode.h"
#include "pattern/extrusion.h"

namespace {

// Turns moves in bed millimetres into G-code text and, along the way, collects the items' line
// spans and boxes, the preview strokes, the time and the filament used. Travels and extrusions go
// through Move and height changes through MoveZ; both check the limits before writing, then update
// the tracked position that the next move starts from. Every line is written between StartLine and
// EndLine, which keep the line count. E is written as the length of each single move, so the print
// needs relative extrusion. TakeBody comes last, since it moves the text out.
constexpr int kXyDecimals = 3;
constexpr int kEDecimals = 5;
constexpr int kFeedDecimals = 1;
// Z moves go no faster than this (Z axes are slow, a faster F is only clamped by the firmware).
constexpr double kZSpeedMmS = 10;
constexpr double kSecondsPerMinute = 60;
// Room the body and the strokes of a print start with, enough for the largest default ranges; they
// grow when a print needs more. Pages never written are never touched.
constexpr size_t kBodyReserve = size_t{1} << 20;
constexpr size_t kStrokesReserve = size_t{1} << 14;

}  // namespace

PatternWriter::PatternWriter(const TPrintProfile& profile, Pattern& pattern)
    : profile_(profile),
      pattern_(pattern),
      bed_(profile.bedShape),
      speedMmS_(profile.printSpeedMmS),
      flowRatio_(profile.flowRatio),
      filamentAreaMm2_(FilamentAreaMm2(profile.filamentDiameterMm)),
      travelRetractionMm_(profile.retractLengthMm),
      firmwareRetractionMm_(profile.retractLengthMm) {
  body_.reserve(kBodyReserve);
  pattern_.strokes.reserve(pattern_.strokes.size() + kStrokesReserve);
}

void PatternWriter::StartLine() {
  if (itemStartPending_) {
    Item(item_).firstLine = lines_ + 1;
    itemStartPending_ = false;
  }
}

void PatternWriter::EndLine() {
  body_ += '\n';
  ++lines_;
}

void PatternWriter::Line(std::string_view text) {
  Line({text});
}

// The parts must hold no line break, because the count goes up by one per call and the items'
// spans rest on it.
void PatternWriter::Line(std::initializer_list<std::string_view> parts) {
  StartLine();
  for (const std::string_view part : parts) body_ += part;
  EndLine();
}

void PatternWriter::Number(double value, int decimals) {
  body_ += FormatGCodeDecimals(value, decimals);
}

// Returns the 0-based index, one less than the item's number. boxed_ grows together with the
// items, as AddStroke uses the same index for both.
int PatternWriter::AddItem(double value, std::string what) {
  PatternItem item;
  item.number = static_cast<int>(pattern_.items.size()) + 1;
  item.value = value;
  item.what = std::move(what);
  pattern_.items.push_back(std::move(item));
  boxed_.push_back(false);
  return item.number - 1;
}

// The reference holds only until the next AddItem, which may move the items in memory.
PatternItem& PatternWriter::Item(int index) {
  return pattern_.items[static_cast<size_t>(index)];
}

void PatternWriter::BeginItem(int index) {
  item_ = index;
  itemStartPending_ = Item(index).firstLine == 0;
}

void PatternWriter::EndItem() {
  // While the start is still pending nothing has been written since BeginItem, so the span stays
  // as it was.
  if (item_ >= 0 && !itemStartPending_) Item(item_).lastLine = lines_;
  item_ = -1;
  itemStartPending_ = false;
}

void PatternWriter::SetBead(double widthMm, double heightMm) {
  beadAreaMm2_ = BeadAreaMm2(widthMm, heightMm);
  beadWidthMm_ = widthMm;
}

void PatternWriter::SetBridgeBead() {
  beadAreaMm2_ = BridgeAreaMm2(profile_.nozzleDiameterMm);
  beadWidthMm_ = profile_.nozzleDiameterMm;
}

void PatternWriter::SetFlowRatio(double ratio) {
  flowRatio_ = ratio;
}

void PatternWriter::SetSpeed(double mmS) {
  speedMmS_ = mmS;
}

void PatternWriter::CheckPoint(double x, double y) const {
  if (!bed_.Inside(x, y)) {
    throw PatternError("Тест не помещается на стол: точка X" + FormatGCodeDecimals(x, 1) + " Y" +
                       FormatGCodeDecimals(y, 1) + " лежит за краем стола.");
  }
}

void PatternWriter::CheckHeight(double z) const {
  // Written as a negation so that a NaN height is refused too.
  if (!(z <= profile_.maxPrintHeightMm)) {
    throw PatternError("Тест не помещается по высоте: " + FormatGCodeDecimals(z, 2) +
                       " мм, а высота печати " + FormatGCodeDecimals(profile_.maxPrintHeightMm, 2) + " мм.");
  }
}

void PatternWriter::Feed(double mmS) {
  // Rounded to the one decimal that is written, so the comparison is with what the G-code holds:
  // 33.333 mm/s gives F2000. F stays in force until changed, so a repeat is left out.
  const double feed = std::round(mmS * kSecondsPerMinute * 10) / 10;
  if (feed == feedMmMin_) return;
  feedMmMin_ = feed;
  body_ += " F";
  Number(feed, kFeedDecimals);
}

void PatternWriter::Move(double x, double y, double z, bool extrude) {
  CheckPoint(x, y);
  CheckHeight(z);
  const double length = std::hypot(x - x_, y - y_, z - z_);
  // Until the first placement the tracked position is not the nozzle's real one, so even a move of
  // zero length must be written.
  if (placed_ && length == 0) return;
  const double speed = extrude ? speedMmS_ : profile_.travelSpeedMmS;
  StartLine();
  body_ += extrude ? "G1 X" : "G0 X";
  Number(x, kXyDecimals);
  body_ += " Y";
  Number(y, kXyDecimals);
  if (z != z_) {
    body_ += " Z";
    Number(z, kXyDecimals);
  }
  if (extrude) {
    // The bead's volume divided by the filament's cross-section: 20 mm of a 0.1 mm² bead at ratio
    // 0.95 with 2.4 mm² filament gives E0.79167.
    const double e = length * beadAreaMm2_ * flowRatio_ / filamentAreaMm2_;
    body_ += " E";
    Number(e, kEDecimals);
    filamentMm_ += e;
    // Must come before x_, y_ and z_ are updated, as the stroke starts from them.
    AddStroke(x, y, z);
  }
  Feed(speed);
  EndLine();
  if (placed_) seconds_ += length / speed;
  x_ = x;
  y_ = y;
  z_ = z;
  placed_ = true;
}

void PatternWriter::AddStroke(double x, double y, double z) {
  pattern_.strokes.push_back({static_cast<float>(x_), static_cast<float>(y_), static_cast<float>(z_),
                              static_cast<float>(x), static_cast<float>(y), static_cast<float>(z), item_});
  topMm_ = std::max(topMm_, z);
  if (item_ < 0) return;
  PatternItem& item = Item(item_);
  const size_t index = static_cast<size_t>(item_);
  const double half = beadWidthMm_ / 2;
  // The first stroke seeds the box with its start point; otherwise the initial zeros would stretch
  // it to the bed's origin.
  if (!boxed_[index]) {
    item.x0 = item.x1 = x_;
    item.y0 = item.y1 = y_;
    boxed_[index] = true;
  }
  item.x0 = std::min({item.x0, x_ - half, x - half});
  item.x1 = std::max({item.x1, x_ + half, x + half});
  item.y0 = std::min({item.y0, y_ - half, y - half});
  item.y1 = std::max({item.y1, y_ + half, y + half});
}

void PatternWriter::ExtrudeTo(double x, double y) {
  Move(x, y, z_, true);
}

void PatternWriter::ExtrudeTo(double x, double y, double z) {
  Move(x, y, z, true);
}

void PatternWriter::ExtrudePath(const std::vector<TBedPoint>& points) {
  if (points.empty()) return;
  ApproachTo(points.front().x, points.front().y);
  for (size_t i = 1; i < points.size(); ++i) ExtrudeTo(points[i].x, points[i].y);
}

void PatternWriter::TravelTo(double x, double y) {
  Move(x, y, z_, false);
}

void PatternWriter::ApproachTo(double x, double y) {
  // Short travels skip the retraction. For longer ones Unretract has no effect if Retract did
  // nothing, as with a length of 0.
  if (std::hypot(x - x_, y - y_) <= kShortTravelMm) {
    TravelTo(x, y);
  } else {
    Retract(travelRetractionMm_);
    TravelTo(x, y);
    Unretract();
  }
}

void PatternWriter::SetTravelRetractionMm(double lengthMm) {
  travelRetractionMm_ = lengthMm;
}

void PatternWriter::SetFirmwareRetractionMm(double lengthMm) {
  // The firmware does the retraction itself; the length kept here serves only the time estimate.
  Line({"M207 S", FormatGCodeDecimals(lengthMm, 2)});
  firmwareRetractionMm_ = lengthMm;
}

void PatternWriter::HopTo(double x, double y) {
  HopTo(x, y, z_);
}

void PatternWriter::HopTo(double x, double y, double z) {
  if (x == x_ && y == y_ && z == z_) return;
  Retract(profile_.retractLengthMm);
  // Lifts above the higher of the two heights, so the travel clears both the level left and the
  // level reached.
  MoveZ(std::max(z, z_) + kLiftMm);
  TravelTo(x, y);
  MoveZ(z);
  Unretract();
}

void PatternWriter::MoveZ(double z) {
  CheckHeight(z);
  if (z == z_ && placed_) return;
  const double speed = std::min(kZSpeedMmS, profile_.travelSpeedMmS);
  StartLine();
  body_ += "G0 Z";
  Number(z, kXyDecimals);
  Feed(speed);
  EndLine();
  if (placed_) seconds_ += std::abs(z - z_) / speed;
  z_ = z;
}

// Comes down from above without retracting, unlike HopTo. Time is counted from the descent on,
// once TravelTo has placed the nozzle.
void PatternWriter::StartAt(double x, double y, double z) {
  MoveZ(z + kLiftMm);
  TravelTo(x, y);
  MoveZ(z);
}

void PatternWriter::Retract(double lengthMm) {
  if (retracted_) return;
  if (profile_.firmwareRetraction) {
    Line("G10");
    retractedMm_ = firmwareRetractionMm_;
  } else {
    if (lengthMm <= 0) return;
    StartLine();
    body_ += "G1 E-";
    Number(lengthMm, kEDecimals);
    Feed(profile_.retractSpeedMmS);
    EndLine();
    // Remembered so that Unretract pushes back exactly this much, even if the travel setting
    // changes in between.
    retractedMm_ = lengthMm;
  }
  retracted_ = true;
  seconds_ += retractedMm_ / profile_.retractSpeedMmS;
}

void PatternWriter::Unretract() {
  if (!retracted_) return;
  if (profile_.firmwareRetraction) {
    Line("G11");
  } else {
    StartLine();
    body_ += "G1 E";
    Number(retractedMm_, kEDecimals);
    Feed(profile_.retractSpeedMmS);
    EndLine();
  }
  retracted_ = false;
  seconds_ += retractedMm_ / profile_.retractSpeedMmS;
}

void PatternWriter::BeforeFirstLayer() {
  if (!fanOn_) return;
  Line("M107");
  fanOn_ = false;
}

// Temperatures are written on the first call only, while the fan is turned on again after each
// BeforeFirstLayer that stopped it. With setNozzleTemperature false the nozzle keeps the
// temperature it has.
void PatternWriter::AfterFirstLayer(bool setNozzleTemperature) {
  if (!temperaturesSet_) {
    if (setNozzleTemperature) Line({"M104 S", FormatGCodeDecimals(profile_.temperatureC, 0)});
    Line({"M140 S", FormatGCodeDecimals(profile_.bedTemperatureC, 0)});
    temperaturesSet_ = true;
  }
  if (fanOn_) return;
  // M106 takes 0 to 255: 50 percent is 127.5, written as S128.
  Line({"M106 S", FormatGCodeDecimals(std::round(profile_.fanPercent * 255 / 100), 0)});
  fanOn_ = true;
}

std::string PatternWriter::TakeBody() {
  return std::move(body_);
}
