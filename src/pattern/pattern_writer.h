// The G-code writer of the calibration prints (module pattern_writer). It keeps the nozzle's position,
// the feed rate and the bead being laid, writes moves with relative E, collects every extrusion as a
// stroke of the item being printed, counts the print time (lengths over feed rates, no acceleration)
// and the filament, and refuses with PatternError any point off the bed outline or above the printable
// height as it writes it. The generators place their items; this class only writes what they place.
// Plain C++, no Qt.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "pattern/bed_area.h"
#include "pattern/pattern_types.h"
#include "pattern/print_profile.h"

// The nozzle rises this much for a travel between items.
inline constexpr double kLiftMm = 0.3;
// Travels up to this length inside an item go without retraction.
inline constexpr double kShortTravelMm = 2;

class PatternWriter {
 public:
  // Writes for `profile` into a body of G-code; items and strokes go to `pattern`.
  PatternWriter(const TPrintProfile& profile, Pattern& pattern);

  // A line as it is (a command or a comment), or joined from parts.
  void Line(std::string_view text);
  void Line(std::initializer_list<std::string_view> parts);

  // A new item with its value and table text; returns its index. A flat item's box is the box of its
  // beads: their centre lines grown by half the bead's width.
  int AddItem(double value, std::string what);
  PatternItem& Item(int index);
  // The item whose lines and extrusions follow: its first line is the next one written unless it has
  // one already (an item printed on several layers).
  void BeginItem(int index);
  // The last line written is the item's last so far; what follows belongs to no item.
  void EndItem();

  // The bead that extrusions lay from now on: a non-bridge bead of width and height, or a bridge thread
  // of the nozzle's diameter. The flow ratio scales either (the profile's until set).
  void SetBead(double widthMm, double heightMm);
  void SetBridgeBead();
  void SetFlowRatio(double ratio);
  // The feed rate of extrusions.
  void SetSpeed(double mmS);

  // The first move of the print: up to `z` plus the lift, over to (x, y), down to `z`.
  void StartAt(double x, double y, double z);
  void ExtrudeTo(double x, double y);
  // An extrusion that also rises to `z` (a spiral wall).
  void ExtrudeTo(double x, double y, double z);
  // Extrudes through the points, reaching the first by ApproachTo.
  void ExtrudePath(const std::vector<TBedPoint>& points);
  // A travel as it is.
  void TravelTo(double x, double y);
  // A travel inside an item, without lift: retracted by the travel retraction when longer than
  // kShortTravelMm (firmware retraction: G10 and G11, the firmware's length).
  void ApproachTo(double x, double y);
  // The length ApproachTo retracts by: the profile's until set.
  void SetTravelRetractionMm(double lengthMm);
  // Sets the length of firmware retraction (M207 S); until then G10 is taken to pull back the
  // profile's length.
  void SetFirmwareRetractionMm(double lengthMm);
  // A travel between items: retract, lift, travel, lower (to `z`, or the height it started at),
  // unretract.
  void HopTo(double x, double y);
  void HopTo(double x, double y, double z);
  void MoveZ(double z);

  // Before an item's first layer (of a print that prints its items one after the other): the fan off.
  void BeforeFirstLayer();
  // After the first layer: the fan on, and the first time the profile's nozzle temperature (unless
  // the print sets its own) and bed temperature.
  void AfterFirstLayer(bool setNozzleTemperature);

  double X() const { return x_; }
  double Y() const { return y_; }
  double Z() const { return z_; }
  double TopMm() const { return topMm_; }

  // The body written so far; its line count; the time and filament counted.
  std::string TakeBody();
  uint64_t LineCount() const { return lines_; }
  double EstimatedS() const { return seconds_; }
  double FilamentMm() const { return filamentMm_; }

 private:
  void Number(double value, int decimals);
  void Feed(double mmS);
  void StartLine();
  void EndLine();
  void AddStroke(double x, double y, double z);
  void CheckPoint(double x, double y) const;
  void CheckHeight(double z) const;
  void Move(double x, double y, double z, bool extrude);
  void Retract(double lengthMm);
  void Unretract();

  const TPrintProfile& profile_;
  Pattern& pattern_;
  BedOutlineCheck bed_;
  std::string body_;
  uint64_t lines_ = 0;
  std::vector<bool> boxed_;
  int item_ = -1;
  bool itemStartPending_ = false;

  double x_ = 0, y_ = 0, z_ = 0;
  bool placed_ = false;
  double topMm_ = 0;
  double feedMmMin_ = -1;
  double speedMmS_;
  double flowRatio_;
  double beadAreaMm2_ = 0;
  double beadWidthMm_ = 0;
  double filamentAreaMm2_;
  double travelRetractionMm_;
  double firmwareRetractionMm_;
  double retractedMm_ = 0;
  bool retracted_ = false;

  bool fanOn_ = false;
  bool temperaturesSet_ = false;

  double seconds_ = 0;
  double filamentMm_ = 0;
};
