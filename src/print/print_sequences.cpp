/*
 * Turns a nozzle position into the G-code lines that park, resume or cancel a print, and parses
 * that position from the firmware's report. Nothing is kept between calls: the position noted
 * before the park goes to PauseParkCommands and again to ResumeCommands. Both need the same
 * settings, since the resume pushes back the length the park retracted.
 */
#include "print/print_sequences.h"

#include <algorithm>
#include <charconv>

#include "gcode/gcode.h"

namespace {

constexpr double kTravelFeedMmPerMin = 3000;
constexpr double kZFeedMmPerMin = 600;
constexpr double kRetractFeedMmPerMin = 2100;
constexpr double kCancelLiftMm = 10;
constexpr int kDecimals = 3;

std::string Number(double value) {
  return FormatGCodeDecimals(value, kDecimals);
}

// The height a lift of `liftMm` from `z` reaches on a machine `maxZMm` high (0: unknown).
double LiftedZ(double z, double liftMm, double maxZMm) {
  // The inner max keeps a nozzle already above the limit from being sent down: with a limit of 250
  // and a lift of 5, 248 gives 250 and 252 stays 252.
  return maxZMm > 0 ? std::min(z + liftMm, std::max(z, maxZMm)) : z + liftMm;
}

bool ReadAxis(std::string_view line, std::string_view label, double& value) {
  const size_t at = line.find(label);
  if (at == std::string_view::npos) return false;
  const char* begin = line.data() + at + label.size();
  const auto read = std::from_chars(begin, line.data() + line.size(), value);
  return read.ec == std::errc() && read.ptr != begin;
}

}  // namespace

bool ParsePositionReport(std::string_view line, TPrinterPosition& position) {
  // The stepper counts after "Count" repeat the letters; only the part before them is the position.
  line = line.substr(0, line.find(" Count"));
  if (!line.starts_with("X:")) return false;
  // Filled aside, so a line lacking an axis leaves the caller's position untouched.
  TPrinterPosition read;
  if (!ReadAxis(line, "X:", read.x) || !ReadAxis(line, "Y:", read.y) || !ReadAxis(line, "Z:", read.z) ||
      !ReadAxis(line, "E:", read.e)) {
    return false;
  }
  position = read;
  return true;
}

std::vector<std::string> PauseParkCommands(const TPrinterPosition& at, const TParkSettings& settings) {
  if (!settings.park) return {};
  std::vector<std::string> commands = {
      "M83", "G1 E" + Number(-settings.retractMm) + " F" + Number(kRetractFeedMmPerMin), "G90"};
  const double z = LiftedZ(at.z, settings.liftMm, settings.maxZMm);
  if (z > at.z) commands.push_back("G1 Z" + Number(z) + " F" + Number(kZFeedMmPerMin));
  return commands;
}

std::vector<std::string> ResumeCommands(const TPrinterPosition& at, const TFileModes& modes,
                                        const TParkSettings& settings) {
  // X and Y come first, so the nozzle travels at the parked height and descends only over its
  // point.
  std::vector<std::string> commands = {
      "G90", "G1 X" + Number(at.x) + " Y" + Number(at.y) + " F" + Number(kTravelFeedMmPerMin),
      "G1 Z" + Number(at.z) + " F" + Number(kZFeedMmPerMin)};
  if (settings.park) {
    commands.push_back("M83");
    commands.push_back("G1 E" + Number(settings.retractMm) + " F" + Number(kRetractFeedMmPerMin));
  }
  // G92 moves nothing; it restores the count that absolute E values in the file build on.
  commands.push_back("G92 E" + Number(at.e));
  // G90/G91 set the extruder's mode too, so M82/M83 come after them.
  commands.push_back(modes.relativeMoves ? "G91" : "G90");
  commands.push_back(modes.relativeExtrusion ? "M83" : "M82");
  // Sent last because the moves above set their own F.
  if (modes.feedMmPerMin > 0) commands.push_back("G1 F" + Number(modes.feedMmPerMin));
  return commands;
}

std::vector<std::string> CancelHeatersOffCommands() {
  return {"M104 S0", "M140 S0", "M106 S0"};
}

std::vector<std::string> CancelParkCommands(const TPrinterPosition& at, double maxZMm) {
  std::vector<std::string> commands;
  const double z = LiftedZ(at.z, kCancelLiftMm, maxZMm);
  // Without room to lift, only M84 is sent.
  if (z > at.z) {
    commands.push_back("G90");
    commands.push_back("G1 Z" + Number(z) + " F" + Number(kZFeedMmPerMin));
  }
  commands.push_back("M84");
  return commands;
}
