// Heater tuning's report reader and the settings line reader, on the input's lines (cut at LF) for
// the heater the first byte picks. Beyond not crashing:
// - a tuning that has ended (finished or failed) stays as it ended, whatever lines follow;
// - one cycle is counted per "bias:" text read while the tuning runs;
// - a failure is told in the firmware's own words (a piece of the line that ended it, starting with
//   the words that say so), and only a failed tuning has a failure text;
// - a result exists only once finished, is usable, and sent as the apply command it reads back as
//   the same values, to the hundredth the program sends, for this heater and not the other;
// - the values read from any settings line are finite and read back the same way.
#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "tools/pid_tune.h"

namespace {

// Numbers are sent rounded to hundredths, with at most 15 significant digits.
bool ReadsBackAs(double printed, double value) {
  return std::fabs(printed - value) <= 0.005 + std::fabs(value) * 1e-14;
}

// The values sent to `heater` read back from the command, and only for that heater.
void CheckSent(const TPidValues& values, TPidHeater heater) {
  const std::string command = PidApplyCommand(heater, values);
  FUZZ_CHECK(command.find_first_of("\r\n") == std::string::npos, "the apply command is one line");
  const std::optional<TPidValues> back = ReadPidSettings(command, heater);
  FUZZ_CHECK(back.has_value(), "the apply command reads back as a settings line");
  FUZZ_CHECK(ReadsBackAs(back->Kp, values.Kp) && ReadsBackAs(back->Ki, values.Ki) &&
                 ReadsBackAs(back->Kd, values.Kd),
             "the values sent read back as the values");
  const TPidHeater other = heater == TPidHeater::Bed ? TPidHeater::HotEnd : TPidHeater::Bed;
  FUZZ_CHECK(!ReadPidSettings(command, other), "one heater's command is not the other's");
}

size_t Count(std::string_view line, std::string_view part) {
  size_t count = 0;
  for (size_t at = line.find(part); at != std::string_view::npos; at = line.find(part, at + 1)) ++count;
  return count;
}

bool StartsWithFailureWords(std::string_view text) {
  constexpr std::array<std::string_view, 6> kWords{
      "PID Autotune failed!", "Heating failed", "Thermal Runaway",
      "Printer halted",       "Error:",         "Unknown command"};
  for (const std::string_view words : kWords) {
    if (text.starts_with(words)) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider provider(data, size);
  const TPidHeater heater = provider.ConsumeBool() ? TPidHeater::Bed : TPidHeater::HotEnd;
  const std::string text = provider.ConsumeRemainingBytesAsString();

  TPidTuneReader reader;
  size_t cycles = 0;
  for (size_t start = 0; start <= text.size();) {
    const size_t end = std::min(text.find('\n', start), text.size());
    const std::string_view line = std::string_view(text).substr(start, end - start);
    start = end + 1;

    if (const std::optional<TPidValues> values = ReadPidSettings(line, heater)) {
      FUZZ_CHECK(std::isfinite(values->Kp) && std::isfinite(values->Ki) && std::isfinite(values->Kd),
                 "settings values are finite");
      CheckSent(*values, heater);
    }

    const TPidTuneReader before = reader;
    reader.Feed(line);
    if (before.State() != TPidTuneReader::TState::Running) {
      FUZZ_CHECK(reader.State() == before.State() && reader.CyclesDone() == before.CyclesDone() &&
                     reader.FailureText() == before.FailureText(),
                 "an ended tuning stays as it ended");
      continue;
    }
    cycles += Count(line, "bias:");
    FUZZ_CHECK(static_cast<size_t>(reader.CyclesDone()) == cycles, "one cycle per bias text");
    if (reader.State() == TPidTuneReader::TState::Failed) {
      const std::string& failure = reader.FailureText();
      FUZZ_CHECK(!failure.empty() && line.ends_with(failure) && StartsWithFailureWords(failure),
                 "a failure is told in the firmware's words from the line that ended the tuning");
    }
  }

  FUZZ_CHECK(reader.FailureText().empty() == (reader.State() != TPidTuneReader::TState::Failed),
             "only a failed tuning has a failure text");
  if (const std::optional<TPidValues> result = reader.Result()) {
    FUZZ_CHECK(reader.State() == TPidTuneReader::TState::Finished, "a result only once finished");
    FUZZ_CHECK(PidValuesUsable(*result), "a result is usable");
    CheckSent(*result, heater);
  }
  return 0;
}
