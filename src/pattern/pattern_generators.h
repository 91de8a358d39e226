// The generators of the calibration prints, one per kind (modules pa_prints, flow_print,
// first_layer_print, tower_prints). Each places its items on the bed or in height and writes them
// with the writer, after MakePattern has checked the profile and the range and before it adds the
// header, the start and the end G-code. A print that does not fit is refused with PatternError.
// Plain C++, no Qt.
#pragma once

#include <vector>

#include "pattern/pattern_writer.h"
#include "pattern/print_profile.h"

// One item as the range gives it: the number typed (for flow, the change in percent) and the item's
// value (for flow, the flow ratio it prints with), rounded to the kind's decimals.
struct PatternStep {
  double entered = 0;
  double value = 0;
};

// The margin flat prints keep from the usable part of the bed.
inline constexpr double kLayoutMarginMm = 5;
// The first layer's beads are this much wider than the nozzle, to hold to the bed.
inline constexpr double kFirstLayerWidthOfNozzle = 1.4;
// The walls and fills above the first layer.
inline constexpr double kLineWidthOfNozzle = 1.125;

void WritePaLine(PatternWriter& writer, const TPrintProfile& profile, const std::vector<PatternStep>& steps);
void WritePaPattern(PatternWriter& writer, const TPrintProfile& profile,
                    const std::vector<PatternStep>& steps);
void WriteFlowBlocks(PatternWriter& writer, const TPrintProfile& profile,
                     const std::vector<PatternStep>& steps);
void WriteFirstLayerPatches(PatternWriter& writer, const TPrintProfile& profile,
                            const std::vector<PatternStep>& steps);
void WriteMaxFlowColumn(PatternWriter& writer, const TPrintProfile& profile,
                        const std::vector<PatternStep>& steps);
void WriteRetractionPosts(PatternWriter& writer, const TPrintProfile& profile,
                          const std::vector<PatternStep>& steps);
void WriteTemperatureTower(PatternWriter& writer, const TPrintProfile& profile,
                           const std::vector<PatternStep>& steps);

// "Тест не помещается на стол: нужно <w> × <d> мм, а на столе <w> × <d> мм."
[[noreturn]] void ThrowNoRoom(double widthMm, double depthMm, const TBedBox& usable);
// "Слишком много образцов: <count>, на стол (по высоте) помещается не больше <fit>."
[[noreturn]] void ThrowTooMany(size_t count, size_t fit, bool byHeight);
