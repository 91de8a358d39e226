// The start and end G-code of a calibration print (module profile_gcode): the profile's own text
// with its temperature placeholders filled, or printcal's own when the profile has none. The
// generators write G90 and M83 after the start G-code, so a start G-code in absolute E is fine.
// Plain C++, no Qt.
#pragma once

#include <string>
#include <vector>

#include "pattern/print_profile.h"

// The profile's start_gcode, one command or comment a line (blank lines dropped), with the slicers'
// temperature placeholders filled: [first_layer_temperature], {first_layer_temperature[0]},
// [first_layer_temperature_0], Orca's [nozzle_temperature_initial_layer] and the like. Comments
// after ";" are left as they are. Throws PatternError naming the line for any other "{...}" or
// "[...]" (a condition, an unknown variable): printcal does not evaluate slicer macros.
// An empty start_gcode gives printcal's own: heat the bed and nozzle to their first-layer
// temperatures and wait for both, home, absolute moves, relative E, and a prime line inside the bed
// outline at the first-layer height, then the nozzle a little above it. Throws PatternError when the
// outline has no room for the prime line.
std::vector<std::string> StartGcodeLines(const TPrintProfile& profile);

// The profile's end_gcode, filled as the start G-code, or printcal's own: heaters and fan off, the
// nozzle lifted 10 mm (less when the print's top `topMm` is near max_print_height), parked at the
// bed's back-left (the centre of a round bed), motors off.
std::vector<std::string> EndGcodeLines(const TPrintProfile& profile, double topMm = 0);
