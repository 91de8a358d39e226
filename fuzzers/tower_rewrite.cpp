// The temperature tower rewriter, checked against its own rules line by line: a line that is
// neither a move nor a heater line is copied byte for byte; a heater line carries the temperature
// of the level being printed; "M104" lines are inserted only before moves and each is cooler than
// the last (levels never rise); a move is copied, takes a notch that reads back as the same move
// 0.5 mm further out, or, once the tower is finished, is dropped if it is not an X/Y travel move.
// Nothing else appears, so the output never has fewer lines than the input keeps.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <istream>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "gcode/gcode.h"
#include "gcode/gcode_view.h"
#include "tools/line_stream.h"
#include "tools/temp_column.h"
#include "tower_check.h"

namespace {

// The temperature of an "M104 S<t>" or "M109 S<t>" line the rewriter wrote, or -1.
int64_t WrittenTemperature(std::string_view line, std::string_view command) {
  if (line.substr(0, command.size() + 2) != std::string(command) + " S") return -1;
  const std::string_view digits = line.substr(command.size() + 2);
  if (digits.empty() || digits.size() > 10 ||
      digits.find_first_not_of("0123456789") != std::string_view::npos) {
    return -1;
  }
  return std::stoll(std::string(digits));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider provider(data, size);
  const int32_t min = provider.ConsumeIntegralInRange<int32_t>(150, 300);
  const int32_t max = min + provider.ConsumeIntegralInRange<int32_t>(0, 90);
  const int32_t step = provider.ConsumeIntegralInRange<int32_t>(1, 30);
  const bool notch = provider.ConsumeBool();
  const std::vector<char> bytes = provider.ConsumeRemainingBytes<char>();
  const std::string_view input(bytes.data(), bytes.size());

  static std::string output;
  const int64_t boundaries =
      RunRewrite(input, output, [&](std::istream& in, std::ostream& out, LineBuffers& buffers) {
        return TempColumnRewrite(in, out, max, min, step, notch, buffers);
      });

  const std::vector<std::string_view> inLines = InputLines(input);
  const std::vector<std::string_view> outLines = OutputLines(output);
  const int64_t levelCount = TempColumnLevelCount(max, min, step);
  int64_t current = max;  // the temperature of the level being printed
  int64_t inserted = 0;
  bool dropped = false;
  size_t j = 0;
  TGCode g;
  for (const std::string_view line : inLines) {
    ParseGCodeView(line, g);
    const bool heater = (g.Code == "M104" && g.HasS && g.S != 0) || g.Code == "M109";
    const bool move = g.Code == "G1" || g.Code == "G0";
    if (heater) {
      FUZZ_CHECK(j < outLines.size() && WrittenTemperature(outLines[j], g.Code) == current,
                 "a heater line carries the temperature of the level being printed");
      ++j;
    } else if (move) {
      // The move as written at `k`: copied, or with the notch.
      const auto written = [&](size_t k) {
        return k < outLines.size() &&
               (outLines[k] == line || (notch && g.Code == "G1" && g.HasX && IsNotchOf(outLines[k], g)));
      };
      // An inserted level stands right before the move that reached it (which is never dropped);
      // an "M104 S…" followed by something else is the next heater line after a dropped move.
      const int64_t next = j < outLines.size() ? WrittenTemperature(outLines[j], "M104") : -1;
      if (next >= 0 && written(j + 1)) {
        FUZZ_CHECK(!dropped, "no level starts once moves are dropped");
        FUZZ_CHECK(next < current && next >= min,
                   "each level is cooler than the last, never below the minimum");
        current = next;
        ++inserted;
        ++j;
      }
      if (written(j)) {
        FUZZ_CHECK(outLines[j] == line || inserted > 0, "a notch only follows a level change");
        ++j;
      } else {
        FUZZ_CHECK(g.Code == "G1" && (g.HasZ || g.HasE || (!g.HasX && !g.HasY)),
                   "only extrusion, Z and feed-rate-only G1 moves are ever dropped");
        dropped = true;
      }
    } else {
      FUZZ_CHECK(j < outLines.size() && outLines[j] == line, "other lines are copied byte for byte");
      ++j;
    }
  }
  FUZZ_CHECK(j == outLines.size(), "nothing else is written");
  FUZZ_CHECK(inserted == std::min(boundaries, levelCount - 1), "one inserted level per boundary reached");
  FUZZ_CHECK(!dropped || boundaries >= levelCount, "moves are dropped only after the last level");
  return 0;
}
