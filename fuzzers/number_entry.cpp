// The rules for numbers typed into entry fields: what reads as a number prints back to the same
// number, and the separator replacement leaves only digits, signs and the separator.
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "gcode/number_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider provider(data, size);
  const char separator = provider.ConsumeBool() ? ',' : '.';
  const std::string text = provider.ConsumeRemainingBytesAsString();

  if (const auto whole = ReadWholeNumber(text)) {
    FUZZ_CHECK(ReadWholeNumber(std::to_string(*whole)) == whole,
               "a whole number reads back from its decimal text");
  }

  const std::string replaced = ReplaceFloatSeparators(text, separator);
  FUZZ_CHECK(replaced.size() <= text.size(), "each character becomes at most one");
  for (const char c : replaced) {
    FUZZ_CHECK((c >= '0' && c <= '9') || c == '+' || c == '-' || c == separator,
               "only digits, signs and the separator are left");
  }

  ReadDecimalNumber(text, separator);  // any text is read or refused without harm
  const auto decimal = ReadDecimalNumber(replaced, separator);
  if (decimal) {
    FUZZ_CHECK(std::isfinite(*decimal), "a decimal that reads is finite");
    const long double magnitude = std::fabs(*decimal);
    const std::string printed = FormatGeneral15(*decimal, separator);
    // Plain notation is what an entry accepts; the exponent form (from 10^15 after rounding to 15
    // digits, below 10^-4) is only for display.
    if (*decimal == 0 || (magnitude >= 1e-4L && magnitude < 1e15L - 1)) {
      const auto again = ReadDecimalNumber(printed, separator);
      FUZZ_CHECK(again.has_value(), "a printed decimal reads again");
      FUZZ_CHECK(std::fabs(*again - *decimal) <= magnitude * 1e-14L, "to 15 significant digits");
    }
  }
  return 0;
}
