// The command sequences of a pause, a resume and a cancel, and the position report they read.
// Plain C++.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "print/print_file.h"

// Where the firmware says the nozzle is: "X:50.00 Y:90.00 Z:0.30 E:12.00 Count X:…" (M114).
struct TPrinterPosition {
  double x = 0, y = 0, z = 0, e = 0;
};
bool ParsePositionReport(std::string_view line, TPrinterPosition& position);

struct TParkSettings {
  bool park = true;  // retract and lift while paused
  double retractMm = 1;
  double liftMm = 5;
  double maxZMm = 0;  // the machine's height, 0 when unknown (the firmware's limits then hold)
};

// Sent once the moves have finished and the position is noted: the retraction and the lift.
std::vector<std::string> PauseParkCommands(const TPrinterPosition& at, const TParkSettings& settings);
// Back to X Y, then Z, un-retract, E set back to the noted value, then the file's modes and feed rate.
std::vector<std::string> ResumeCommands(const TPrinterPosition& at, const TFileModes& modes,
                                        const TParkSettings& settings);
// At a cancel, right away: heaters and part fan off (M108, which ends a heating wait, goes before
// them past the queue).
std::vector<std::string> CancelHeatersOffCommands();
// At a cancel, once the queue is empty and the position is known: Z up where there is room, motors off.
std::vector<std::string> CancelParkCommands(const TPrinterPosition& at, double maxZMm);
