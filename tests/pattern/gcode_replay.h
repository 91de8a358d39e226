// A replay of G-code text for the tests of the calibration prints, written from the G-code rules
// alone: where the head goes, what it extrudes, and the heaters, fan, pressure advance and retraction
// in force at every line. It knows the commands the prints may use; anything else is a problem.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

// Values in force after a line ran.
struct TReplayState {
  double k = 0;                // M900 K
  // M207 S: the length G10 pulls back; NaN until set (the firmware's own).
  double firmwareRetractMm = std::numeric_limits<double>::quiet_NaN();
  double nozzleC = 0;          // M104 / M109 S
  double bedC = 0;             // M140 / M190 S
  double fanPercent = 0;       // M106 S (0…255) as percent, M107 is 0
  double accelerationMmS2 = 0;  // M204 P (or S)
  double flowPercent = 100;    // M221 S
};

// A move that lays filament down: it goes somewhere in X/Y and E grows.
struct TReplayExtrusion {
  uint64_t line = 0;
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  double z = 0;        // of the move: the top of the layer it lays
  double layerMm = 0;  // z less the top of the highest layer laid below it (z on the first)
  double e = 0;        // filament mm
  double feedMmS = 0;
  double LengthMm() const;
};

// A move across the bed that lays nothing down, from and to known places.
struct TReplayTravel {
  uint64_t line = 0;
  double x0 = 0, y0 = 0, z0 = 0, x1 = 0, y1 = 0, z1 = 0;
};

// Filament pulled back: an E-only move (or a wipe) with E falling, or G10.
struct TReplayRetraction {
  uint64_t line = 0;
  double lengthMm = 0;    // NaN for G10 before any M207
  bool firmware = false;  // G10 with the M207 length
  double z = 0;
};

// M109 / M190: a wait for the heater to reach its target.
struct TReplayWait {
  uint64_t line = 0;
  bool bed = false;
  double targetC = 0;
};

// The head after a move; an axis not known since G28 (or the start) is NaN.
struct TReplayPosition {
  uint64_t line = 0;
  double x = 0, y = 0, z = 0;
};

struct TReplay {
  uint64_t lineCount = 0;
  // states[n] holds the values in force after line n (1-based); states[0] those before the first.
  std::vector<TReplayState> states;
  std::vector<TReplayPosition> positions;
  std::vector<TReplayExtrusion> extrusions;
  std::vector<TReplayTravel> travels;
  std::vector<TReplayRetraction> retractions;
  std::vector<TReplayWait> waits;
  std::vector<uint64_t> flowOverrideLines;  // lines with M221
  std::vector<uint64_t> axisResetLines;     // lines with G92 on X, Y or Z
  // Extrusions that began while filament was pulled back and not yet pushed out again.
  std::vector<uint64_t> extrusionsWhileRetracted;
  // Lines that are no G-code this replay knows: unknown commands, bad numbers, moves in relative
  // mode along an axis not known.
  std::vector<std::string> problems;
  double positiveEMm = 0;  // every E that grew (extrusions, unretractions, primes)
  double netEMm = 0;       // E grown less E pulled back by moves (not by G10)
  double movesS = 0;       // every move's length at its feed rate, E-only moves by E, plus G4 dwells
};

TReplay ReplayGcode(std::string_view gcode);

// The comments before the first command, without their ";" and the blanks around them.
std::vector<std::string> LeadingComments(std::string_view gcode);
