// Temperature tower (module temp_column): rewrites a sliced G-code file of a plain column so that the
// nozzle temperature steps down every 10 mm of height, optionally marking each change with a notch.
// Plain C++, no Qt; depends on gcode. Files are handled as bytes, streamed in constant memory.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

#include "tools/tower_file.h"

// Height of one level of the tower unless another is asked for.
inline constexpr double kTempColumnLevelHeightMm = 10;
// The level limit: (max - min) / step may not exceed this, so a tower has at most 10 levels.
inline constexpr double kTempColumnMaxLevelRatio = 9;
// The refusal of a file that never reaches the first level boundary: the tower would have one level.
inline constexpr const char* kTempColumnNoLevels = "Не найдено ни одного перемещения выше 10 мм, файл не обработан.";

struct LineBuffers;

// Number of levels: (max - min) / step in floating point, rounded half up, plus 1.
// Throws std::invalid_argument when step < 1.
int64_t TempColumnLevelCount(int32_t max, int32_t min, int32_t step);

// True when (max - min) / step, in floating point, is at most 9 (at most 10 levels).
// A step below 1 is never allowed.
bool TempColumnLevelsAllowed(int32_t max, int32_t min, int32_t step);

// Temperature of the 1-based level: max - (level - 1) * step, but not below min.
// Requires max >= min and step >= 1.
int32_t TempColumnLevelTemperature(int32_t max, int32_t min, int32_t step, int64_t level);

// The output path: "_(max-min-step)" inserted before the extension of the file name, or appended
// when the file name has none. A "." in a folder name ("/" or "\" separated) is never taken for
// the extension.
std::string TempColumnOutputName(const std::string& path, int32_t max, int32_t min, int32_t step);

// The line-by-line pass. Lines end at LF, CR LF or a lone CR; each line written ends in CR LF and
// empty lines are dropped. Copied lines keep their bytes; a line over 1 MiB passes through unread.
// Heater lines ("M104" with S not 0, "M109") are set to the temperature of the level being printed
// (the last level's once the tower is finished); the first G0 or G1 line whose Z reaches each 10 mm
// boundary gets "M104 S<next level>" before it; after the last level only G1 travel moves in X/Y
// survive (G0 moves stay). With `notch`, the first G1 line with X after each change is moved 0.5 mm
// further in X and Y, unless a value would print with an exponent (that move stays as it is).
// Returns how many level boundaries the input reached: 0 means it never reaches 10 mm.
// Requires max >= min and step >= 1 (std::invalid_argument otherwise). On a read or write failure
// of a stream buffer it stops and sets badbit on that stream (throwing if its exceptions() ask so).
// `levelHeightMm` replaces the 10 mm of a level (and of its boundaries) when given.
int64_t TempColumnRewrite(std::istream& in, std::ostream& out, int32_t max, int32_t min, int32_t step,
                          bool notch, double levelHeightMm = kTempColumnLevelHeightMm);
// The same with the caller's buffers, kept between runs.
int64_t TempColumnRewrite(std::istream& in, std::ostream& out, int32_t max, int32_t min, int32_t step,
                          bool notch, LineBuffers& buffers, double levelHeightMm = kTempColumnLevelHeightMm);

// The input of a file rewrite could not be opened; see TowerOpenError.
using TempColumnOpenError = TowerOpenError;
// The input never reaches the first level boundary; its message is kTempColumnNoLevels (for 10 mm levels).
using TempColumnNoLevelsError = TowerNoLevelsError;

// Rewrites the file `inputPath` into `outputPath` (created or truncated). Throws TempColumnOpenError
// when the input cannot be opened, before the output is touched; std::runtime_error with
// "Ошибка создания файла ", "Ошибка чтения файла " or "Ошибка записи файла " and the path when the
// output cannot be created or either file fails later. What was written before a failure stays.
// A file that never reaches 10 mm leaves no output and throws TempColumnNoLevelsError.
void TempColumnRewriteFile(const std::string& inputPath, const std::string& outputPath, int32_t max,
                           int32_t min, int32_t step, bool notch,
                           double levelHeightMm = kTempColumnLevelHeightMm);
