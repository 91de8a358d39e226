// Every calibration print, on a short range, through the real firmware and the program's print job:
// it ends finished with no error, no cold or too long extrusion and no unknown command; no move of
// its G-code leaves the firmware's software endstop limits (a move beyond them would be cut short
// there); the head ends where the file leads; and once the program has put back what the print
// changed, the firmware reports K, its accelerations and its firmware retraction as before.
//
// One firmware for all of them, homed once: the prints follow each other as on a printer, the nozzle
// kept hot between them.
#include <QRegularExpression>
#include <array>
#include <cmath>
#include <iterator>
#include <memory>
#include <optional>
#include <string>

#include "app/printer/pattern_firmware.h"
#include "link/connect.h"
#include "link/print_job.h"
#include "marlin_fixture.h"
#include "pattern/gcode_replay.h"
#include "pattern/pattern.h"

namespace {

// Above the firmware's least extrusion temperature (170 °C), and quick to reach.
constexpr double kNozzleC = 185;
// The printer's state before the prints: K 0 and a printing acceleration that the prints' own (the
// profile's) differs from, so that what a print sets and the program's undoing of it both show.
constexpr double kPrintAccelerationMmS2 = 10000;
const char* const kSettingsBefore[] = {"M900 K0", "M204 P2000"};
// The simulated printer is made stiff and quick (axis limits far above a real printer's), so that
// the prints run in seconds: the firmware's limits of acceleration and speed, and linear advance's
// cap on acceleration, would otherwise make every short line a slow one.
const char* const kQuickMachine[] = {"M201 X20000 Y20000 Z2000 E20000", "M203 X500 Y500 Z50 E200"};
constexpr uint32_t kHomeSilenceMs = 15000;
constexpr uint32_t kHomeBoundMs = 90000;
constexpr uint32_t kReplyMs = 5000;
constexpr uint32_t kMovesDoneMs = 60000;
// A print may take this many times its estimate (which leaves out acceleration), plus the heating.
constexpr double kPrintTimeFactor = 3;
constexpr int kPrintExtraMs = 120000;
// Positions are written to 3 decimals at most.
constexpr double kPositionSlackMm = 0.0005;

// The firmware's software endstops (M211).
struct TSoftLimits {
  std::array<double, 3> min{};
  std::array<double, 3> max{};
};

struct TKindCase {
  PatternKind kind;
  PatternRange range;
  bool firmwareRetraction = false;
};

// Two or three items each. The temperature tower comes last: its end G-code is printcal's own, which
// turns the heaters off; the others only lift the nozzle.
const TKindCase kCases[] = {
    {PatternKind::kPaLine, {0, 0.04, 0.02}},
    {PatternKind::kPaPattern, {0, 0.04, 0.02}},
    {PatternKind::kFlow, {-5, 5, 10}},
    {PatternKind::kFirstLayer, {10, 10, 1}},
    {PatternKind::kMaxFlow, {100, 200, 100}},
    {PatternKind::kRetraction, {0, 1, 1}},
    {PatternKind::kRetraction, {0.5, 1.5, 1}, true},
    {PatternKind::kTemperature, {190, 185, 5}},
};

// The last report of M211 that has them on ("echo:  M211 S1 ; ON"), from its line
// "echo:  Min:  X0.00 Y0.00 Z0.00   Max:  X200.00 Y200.00 Z200.00".
std::optional<TSoftLimits> ReadSoftLimits(const QStringList& lines) {
  static const QRegularExpression report(QStringLiteral(
      "Min:\\s*X(-?[0-9.]+)\\s*Y(-?[0-9.]+)\\s*Z(-?[0-9.]+)\\s*"
      "Max:\\s*X(-?[0-9.]+)\\s*Y(-?[0-9.]+)\\s*Z(-?[0-9.]+)"));
  for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
    const QRegularExpressionMatch match = report.match(*line);
    if (!match.hasMatch()) continue;
    if (line + 1 == lines.rend() || !(line + 1)->contains(QStringLiteral("M211 S1"))) return std::nullopt;
    TSoftLimits limits;
    for (int axis = 0; axis < 3; ++axis) {
      limits.min[static_cast<size_t>(axis)] = match.captured(1 + axis).toDouble();
      limits.max[static_cast<size_t>(axis)] = match.captured(4 + axis).toDouble();
    }
    return limits;
  }
  return std::nullopt;
}

// A large nozzle, thick layers, thick filament (the firmware moves E at 25 mm/s at most) and fast
// moves, so that each print is a few quick moves; the bed is the box of the software endstops. The
// start G-code sets the nozzle only and does not home (the test homes once); the first print waits
// for the heating (every M109 also waits the firmware's 10 s of settling); the end G-code lifts the
// nozzle and leaves it hot for the next print.
TPrintProfile TestProfile(const TSoftLimits& limits) {
  TPrintProfile profile = DefaultPrintProfile();
  profile.name = "Marlin simulator";
  profile.bedShape = {{limits.min[0], limits.min[1]},
                      {limits.max[0], limits.min[1]},
                      {limits.max[0], limits.max[1]},
                      {limits.min[0], limits.max[1]}};
  profile.maxPrintHeightMm = limits.max[2];
  profile.nozzleDiameterMm = 0.8;
  profile.filamentDiameterMm = 2.85;
  profile.temperatureC = profile.firstLayerTemperatureC = kNozzleC;
  profile.bedTemperatureC = profile.firstLayerBedTemperatureC = 0;
  profile.maxVolumetricSpeedMm3S = 0;
  profile.retractLengthMm = 1;
  profile.retractSpeedMmS = 25;
  profile.travelSpeedMmS = 400;
  profile.printSpeedMmS = 300;
  profile.firstLayerSpeedMmS = 200;
  profile.printAccelerationMmS2 = kPrintAccelerationMmS2;
  profile.layerHeightMm = 0.6;
  profile.firstLayerHeightMm = 0.6;
  profile.startGcode = "M140 S0\nM104 S[first_layer_temperature]";
  profile.endGcode = "G91\nG1 Z2 F600\nG90";
  return profile;
}

// Line `number` (1-based) of the text.
std::string LineOf(const std::string& text, uint64_t number) {
  size_t start = 0;
  for (uint64_t line = 1; line < number && start != std::string::npos; ++line) {
    start = text.find('\n', start);
    if (start != std::string::npos) ++start;
  }
  if (start == std::string::npos) return {};
  return text.substr(start, text.find('\n', start) - start);
}

// The first move of the G-code that goes beyond the limits, with its line and the axis; empty when
// none does. An axis the file has not set yet is where the last print left it.
std::string MoveBeyond(const std::string& gcode, const TReplay& replay, const TSoftLimits& limits) {
  for (const TReplayPosition& position : replay.positions) {
    const std::array<double, 3> at{position.x, position.y, position.z};
    for (size_t axis = 0; axis < 3; ++axis) {
      if (std::isnan(at[axis])) continue;
      if (at[axis] < limits.min[axis] - kPositionSlackMm || at[axis] > limits.max[axis] + kPositionSlackMm) {
        return "line " + std::to_string(position.line) + " \"" + LineOf(gcode, position.line) + "\": " +
               "XYZ"[axis] + " " + std::to_string(at[axis]) + " is beyond " + std::to_string(limits.min[axis]) +
               " .. " + std::to_string(limits.max[axis]);
      }
    }
  }
  return {};
}

// The firmware's lines that tell of a fault: an error, an extrusion refused, a command not known.
QStringList FaultLines(const QStringList& lines) {
  QStringList faults;
  for (const QString& line : lines) {
    if (line.startsWith(QStringLiteral("Error:")) ||
        line.contains(QStringLiteral("cold extrusion prevented"), Qt::CaseInsensitive) ||
        line.contains(QStringLiteral("too long extrusion prevented"), Qt::CaseInsensitive) ||
        line.contains(QStringLiteral("Unknown command"), Qt::CaseInsensitive)) {
      faults << line;
    }
  }
  return faults;
}

class MarlinPatterns : public FirmwareTest {
 protected:
  // Heats the nozzle while the printer homes, then reads the software endstops and what the firmware
  // holds before any print.
  void HomeAndRead() {
    ASSERT_TRUE(ConnectOnline());
    ASSERT_TRUE(SendGCodeWaitInTurn("M104 S" + std::to_string(static_cast<int>(kNozzleC)), kReplyMs));
    ASSERT_EQ(SendGCodeWaitAlive("G28", kHomeSilenceMs, kHomeBoundMs, [] { return false; }), TLongWaitEnd::kAnswered);
    for (const char* command : kQuickMachine) ASSERT_TRUE(SendGCodeWaitInTurn(command, kReplyMs));
    for (const char* command : kSettingsBefore) ASSERT_TRUE(SendGCodeWaitInTurn(command, kReplyMs));
    ASSERT_TRUE(SendGCodeWaitInTurn("M211", kReplyMs));
    std::optional<TSoftLimits> limits;
    ASSERT_TRUE(WaitUntil([&] { return (limits = ReadSoftLimits(printer->FirmwareLines())).has_value(); }))
        << "M211 reports the software endstops" << TerminalText();
    limits_ = *limits;
    before_ = AskFirmwareFacts();
    ASSERT_TRUE(before_.linearAdvance) << "the firmware knows M900";
    ASSERT_TRUE(before_.firmwareRetraction) << "the firmware knows M207";
    ASSERT_TRUE(before_.advanceK && before_.printAccelerationMmS2 && before_.retractLengthMm)
        << "M503 reports K, the acceleration and the firmware retraction" << TerminalText();
    ASSERT_EQ(before_.advanceK, 0.0);
    ASSERT_EQ(before_.printAccelerationMmS2, 2000.0);
  }

  // Streams the G-code through the print job and waits for its end.
  void Print(const Pattern& pattern) {
    std::unique_ptr<TPrintJob> job;
    ASSERT_NO_THROW(job = std::make_unique<TPrintJob>(PatternKindOf(pattern.kind).name,
                                                      TPrintFile::FromText(pattern.gcode)));
    ASSERT_TRUE(job->Start()) << job->EndReason();
    const int waitMs = static_cast<int>(pattern.estimatedS * kPrintTimeFactor * 1000) + kPrintExtraMs;
    if (!WaitUntil([&] { return !job->Active(); }, waitMs)) {
      job->Cancel();
      WaitUntil([&] { return !job->Active(); });
      FAIL() << "the print did not end in " << waitMs << " ms; at file line " << job->Progress().fileLine;
    }
    EXPECT_EQ(job->State(), TPrintState::kFinished) << job->EndReason();
    EXPECT_EQ(job->Progress().linesDone, job->File().Count());

    // Where the firmware's carriage is once its moves are done: where the file leads.
    ASSERT_TRUE(SendGCodeWaitInTurn("M400", kMovesDoneMs));
    ASSERT_TRUE(SendGCodeWaitInTurn("M114", kReplyMs));
    const TFileModes end = job->File().ModesBefore(job->File().Count());
    EXPECT_NEAR(CurrentPosition.X, end.x, 0.01) << "the firmware's X is the file's last";
    EXPECT_NEAR(CurrentPosition.Y, end.y, 0.01);
    EXPECT_NEAR(CurrentPosition.Z, end.z, 0.01);
    EXPECT_NEAR(CurrentPosition.E, end.e, 0.01) << "every extrusion ran once";
  }

  // What the print left in the firmware is what its G-code set last; the program's undoing brings
  // back what was there before, as the firmware's own report confirms.
  void ExpectSettingsPutBack(const TKindCase& kase, const TReplayState& last) {
    const TFirmwareFacts printed = AskFirmwareFacts();
    EXPECT_EQ(printed.printAccelerationMmS2, last.accelerationMmS2) << "the print sets its acceleration";
    const bool advance = kase.kind == PatternKind::kPaLine || kase.kind == PatternKind::kPaPattern;
    EXPECT_EQ(printed.advanceK, advance ? last.k : *before_.advanceK) << "only the pressure advance prints set K";
    EXPECT_EQ(printed.retractLengthMm, kase.firmwareRetraction ? last.firmwareRetractMm : *before_.retractLengthMm)
        << "only the firmware retraction print sets M207";

    const QString report = RestoreFirmwareSettings(kase.kind, before_);
    EXPECT_TRUE(report.contains(QStringLiteral("прошивка подтвердила"))) << report.toStdString();
    const TFirmwareFacts after = AskFirmwareFacts();
    EXPECT_EQ(after.advanceK, before_.advanceK);
    EXPECT_EQ(after.printAccelerationMmS2, before_.printAccelerationMmS2);
    EXPECT_EQ(after.retractAccelerationMmS2, before_.retractAccelerationMmS2);
    EXPECT_EQ(after.travelAccelerationMmS2, before_.travelAccelerationMmS2);
    EXPECT_EQ(after.retractLengthMm, before_.retractLengthMm);
    EXPECT_EQ(after.retractSpeedMmS, before_.retractSpeedMmS);
    EXPECT_EQ(after.retractZLiftMm, before_.retractZLiftMm);
  }

  TSoftLimits limits_;
  TFirmwareFacts before_;
};

TEST_F(MarlinPatterns, EveryKindPrintsInsideTheLimitsAndTheSettingsArePutBack) {
  ASSERT_NO_FATAL_FAILURE(HomeAndRead());
  for (const TKindCase& kase : kCases) {
    const std::string name =
        std::string(PatternKindOf(kase.kind).name) + (kase.firmwareRetraction ? " (G10/G11)" : "");
    SCOPED_TRACE(name);
    TPrintProfile profile = TestProfile(limits_);
    profile.firmwareRetraction = kase.firmwareRetraction;
    if (&kase == &kCases[0]) profile.startGcode += "\nM109 S[first_layer_temperature]";
    if (&kase == &kCases[std::size(kCases) - 1]) profile.endGcode.clear();
    Pattern pattern;
    ASSERT_NO_THROW(pattern = MakePattern(kase.kind, profile, kase.range));

    const TReplay replay = ReplayGcode(pattern.gcode);
    EXPECT_TRUE(replay.problems.empty()) << replay.problems.front();
    ASSERT_FALSE(replay.positions.empty());
    EXPECT_EQ(MoveBeyond(pattern.gcode, replay, limits_), "") << "the firmware would cut this move short";

    const qsizetype seen = printer->FirmwareLines().size();
    ASSERT_NO_FATAL_FAILURE(Print(pattern));
    const QStringList faults = FaultLines(printer->FirmwareLines().mid(seen));
    EXPECT_TRUE(faults.isEmpty()) << faults.mid(0, 10).join(QLatin1Char('\n')).toStdString();

    ExpectSettingsPutBack(kase, replay.states.back());
  }
}

}  // namespace
