// The time a print has left: the slicer's own M73 remaining time where the file has one, otherwise
// the moves' estimate for the rest scaled by the pace the printer has shown so far. Plain C++.
#pragma once

#include <cstddef>

#include "print/print_file.h"

// Seconds left once `linesDone` commands have run in `elapsedS` seconds of printing (pauses not
// counted); -1 when nothing can be said yet.
double EstimateTimeLeftS(const TPrintFile& file, size_t linesDone, double elapsedS);
