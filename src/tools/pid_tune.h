// Heater tuning: the commands of a PID autotune of the hot end or the bed, and the reading of what
// the firmware prints while it tunes. Plain C++, no Qt.
//
// The firmware's tuning report is awkward to read: each cycle's "bias" text has no line end, so a
// temperature report or the next message lands on the same line, and temperature reports run
// through the whole tuning. The reader takes the result from the "#define DEFAULT_Kp" lines the
// firmware prints when it has finished, else from the last " Kp: … Ki: … Kd: …" line, never from a
// temperature report.
#pragma once

#include <optional>
#include <string>
#include <string_view>

enum class TPidHeater { HotEnd, Bed };

struct TPidValues {
  double Kp = 0;
  double Ki = 0;
  double Kd = 0;
};

// The target and cycle limits the tool accepts, °C and cycles.
struct TPidLimits {
  int MinTargetC;
  int MaxTargetC;
};
TPidLimits PidTargetLimits(TPidHeater heater);
inline constexpr int kPidMinCycles = 3;
inline constexpr int kPidMaxCycles = 20;
inline constexpr int kPidDefaultCycles = 8;
inline constexpr int kPidDefaultBedTargetC = 60;

// "M303 E0 S200 C8" (bed: "M303 E-1 …").
std::string PidTuneCommand(TPidHeater heater, int targetC, int cycles);
// "M301 P10.04 I1.95 D12.96" (bed: "M304 …"), numbers as every number the program sends.
std::string PidApplyCommand(TPidHeater heater, const TPidValues& values);
// "M301" (bed: "M304"): the printer reports the values it uses.
std::string PidQueryCommand(TPidHeater heater);
// "M104 S0" (bed: "M140 S0").
std::string HeaterOffCommand(TPidHeater heater);

// The values of a settings line for this heater: "  M301 P22.20 I1.08 D114.00" as M301 answers, or
// "echo:  M301 P…" as the M503 report lists it (bed: M304). Nothing for any other line.
std::optional<TPidValues> ReadPidSettings(std::string_view line, TPidHeater heater);

// Values the printer can use: each finite, Kp and Kd above zero, Ki not negative. A tuning cut short
// prints zeros.
bool PidValuesUsable(const TPidValues& values);

class TPidTuneReader {
 public:
  enum class TState { Running, Finished, Failed };

  // Takes the next line the printer sent while the tuning runs.
  void Feed(std::string_view line);

  TState State() const { return state_; }
  // Cycles the firmware has reported so far (one "bias" text each).
  int CyclesDone() const { return cycles_; }
  // Once finished: the values, if the report held usable ones.
  std::optional<TPidValues> Result() const;
  // Once failed: the firmware's words for why ("PID Autotune failed! timeout", "Thermal Runaway", …).
  const std::string& FailureText() const { return failure_; }

 private:
  void ReadDefine(std::string_view line);
  void Fail(std::string text);

  TState state_ = TState::Running;
  int cycles_ = 0;
  std::optional<TPidValues> lastKpLine_;
  TPidValues defines_;
  int definesSeen_ = 0;  // bit per Kp, Ki, Kd
  bool finishedText_ = false;
  std::string failure_;
};
