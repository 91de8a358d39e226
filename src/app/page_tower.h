// Temperature tower page: the entries are checked, the bounds ordered and limited, the sliced file
// chosen, rewritten beside itself and opened.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>

// Asks for the sliced file; an empty path means the user cancelled. Replaceable for tests.
extern std::function<QString()> TempColumnChooseFile;
// Opens the finished file with its associated program. Replaceable for tests.
extern std::function<void(const QString& path)> TempColumnOpenResult;

// Orders the bounds, refuses a step below 1 and more than 10 levels, asks for the file, processes it.
void TempColumnStart(int32_t bound1, int32_t bound2, int32_t step, bool notch);
// Rewrites `path` into the output file beside it, reports the new name and opens it. A file that
// cannot be opened, or that never reaches the first level boundary (its output is removed), is
// reported in a notice; later failures propagate to the top-level error report.
void TempColumnProcess(const QString& path, int32_t max, int32_t min, int32_t step, bool notch);
