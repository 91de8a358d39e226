// G-code line parser and number printer. Every line of the input is parsed; the view parser with a
// value selection agrees with the full parse, and every value printed for a command reads back as
// the same value within the printer's rounding to hundredths.
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "gcode/gcode.h"
#include "gcode/gcode_view.h"

namespace {

// Below this magnitude the printer writes plain decimals (a value that rounds to 10^15 gets an
// exponent).
constexpr double kPlainLimit = 1e15 - 1;

bool SameFlags(const TGCode& a, const TGCode& b) {
  return a.Code == b.Code && a.HasX == b.HasX && a.HasY == b.HasY && a.HasZ == b.HasZ && a.HasE == b.HasE &&
         a.HasF == b.HasF && a.HasT == b.HasT && a.HasB == b.HasB && a.HasS == b.HasS;
}

// Rounded to hundredths, then to 15 significant digits.
bool ReadsBackAs(double printed, double value) {
  return std::fabs(printed - value) <= 0.005 + std::fabs(value) * 1e-14;
}

void CheckPrinted(double value) {
  if (!std::isfinite(value)) return;
  const std::string text = FormatGCodeNumber(value);
  if (std::fabs(value) >= kPlainLimit) return;
  FUZZ_CHECK(text.find_first_not_of("-.0123456789") == std::string::npos, "no exponent below 10^15");
  TGCode parsed;
  ParseGCodeLine("G1 X" + text, parsed);
  FUZZ_CHECK(parsed.Code == "G1" && parsed.HasX, "a printed number reads as one parameter");
  FUZZ_CHECK(ReadsBackAs(parsed.X, value), "a printed number reads back within the rounding");
}

void CheckLine(std::string_view line, uint8_t selection) {
  TGCode full;
  const std::string code = ParseGCodeLine(std::string(line), full);
  FUZZ_CHECK(code == full.Code, "the returned code is the record's");
  TGCode view;
  ParseGCodeView(line, view, selection);
  FUZZ_CHECK(SameFlags(full, view), "a value selection never changes the code or the flags");
  const double* fullValues[] = {&full.X, &full.Y, &full.Z, &full.E, &full.F, &full.T, &full.B};
  const bool has[] = {full.HasX, full.HasY, full.HasZ, full.HasE, full.HasF, full.HasT, full.HasB};
  for (int i = 0; i < 7; ++i) {
    FUZZ_CHECK(std::isfinite(*fullValues[i]), "parsed values are finite");
    if (has[i]) CheckPrinted(*fullValues[i]);
  }
  if ((selection & kGCodeValueS) != 0) FUZZ_CHECK(view.S == full.S, "a selected S is converted");
  if ((selection & kGCodeValueZ) != 0) FUZZ_CHECK(view.Z == full.Z, "a selected Z is converted");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider provider(data, size);
  const auto selection = provider.ConsumeIntegral<uint8_t>();
  CheckPrinted(provider.ConsumeFloatingPoint<double>());
  const std::string text = provider.ConsumeRemainingBytesAsString();
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string::npos) end = text.size();
    CheckLine(std::string_view(text).substr(start, end - start), selection);
    start = end + 1;
  }
  return 0;
}
