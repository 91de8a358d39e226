// A whole three-axis speed test against the virtual printer, and how much of its wall time the
// printer spends waiting for the program: time in which it is neither moving nor working on a
// command (homing, waiting for its queue, answering). That share is worked out from the printer's
// own transcript, whose every line carries a timestamp.
//
// The run goes through the real command channel, the real probe, timing and search code, and the
// channel's real event-driven waits; a small line handler stands in for the window's reply
// interpreter (online, "ok", endstop flags, probe offset), since benchmarks do not build the window.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "gcode/gcode.h"
#include "link/connect.h"
#include "support/process_cpu.h"
#include "tools/speed_probe.h"
#include "tools/speed_search.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kBaudRate = 250000;
constexpr int kSimStartMs = 10000;
constexpr int kOnlineMs = 10000;
constexpr int kSimStopMs = 5000;

// Short areas and limits below the start speeds keep a real-time run to a few minutes while every
// phase of the search still runs: failing and passing probes, timing runs, results within tolerance.
constexpr double kAreaXYMm = 50;
constexpr double kAreaZMm = 10;
constexpr double kStartXYMmS = 300;
constexpr double kStartZMmS = 20;
const char* const kReliableX = "160";
const char* const kReliableY = "130";
const char* const kReliableZ = "12";

bool Contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// The parts of the window's reply interpreter that the speed test relies on.
void InterpretReply(const std::string& line) {
  if (Contains(line, "start") || Contains(line, "echo")) PrinterOnline = true;
  if (line == "ok") {
    PendingCommand.clear();
    return;
  }
  TGCode parsed;
  if (ParseGCodeLine(line, parsed) == "M851") ParseGCodeLine(line, ProbeOffset);
  if (PendingCommand == "M119" && Contains(line, "TRIGGERED")) {
    if (Contains(line, "x_min")) EndstopState.HasX = true;
    if (Contains(line, "y_min")) EndstopState.HasY = true;
    if (Contains(line, "z_min")) EndstopState.HasZ = true;
  }
}

class ChannelPrinter : public TSpeedPrinter {
 public:
  bool SendGCodeWait(const std::string& command, uint32_t timeOutMs) override {
    return ::SendGCodeWait(command, timeOutMs);
  }
  void ClearEndstops() override { EndstopState.HasX = EndstopState.HasY = EndstopState.HasZ = false; }
  bool EndstopTriggered(TSpeedAxis axis) const override {
    return axis == TSpeedAxis::X ? EndstopState.HasX : axis == TSpeedAxis::Y ? EndstopState.HasY : EndstopState.HasZ;
  }
  double ProbeOffsetZ() const override { return ProbeOffset.HasZ ? ProbeOffset.Z : 0; }
  uint32_t TickMs() override { return TickCountMs(); }
  void LogForced(const std::string&) override {}
};

class VirtualPrinter {
 public:
  VirtualPrinter(int timeScale, const QString& logPath) {
    // The run reads the probe offset from the settings report of an older greeting.
    process_.start(
        QStringLiteral(PRINTCAL_SIM_PATH),
        {"--time-scale", QString::number(timeScale), "--report-settings-at-boot", "--log", logPath,
         "--max-reliable-x", kReliableX, "--max-reliable-y", kReliableY, "--max-reliable-z", kReliableZ});
    if (!process_.waitForStarted(kSimStartMs) || !process_.waitForReadyRead(kSimStartMs)) {
      throw std::runtime_error("printcal-sim did not start");
    }
    while (!process_.canReadLine()) process_.waitForReadyRead(kSimStartMs);
    port_ = process_.readLine().trimmed().toStdString();
  }
  ~VirtualPrinter() {
    process_.terminate();
    process_.waitForFinished(kSimStopMs);
  }
  const std::string& Port() const { return port_; }

 private:
  QProcess process_;
  std::string port_;
};

// Time in which the printer waits for the program, from the transcript ("  12.345 < G1 X3": seconds,
// direction, line). The printer is busy while a command it received is unanswered ("ok"), and while a
// move runs: from a G1 until the "ok" of the M400 or G28 that waited for it, or until an endstop
// answer reports that axis triggered (the timed return, which the program watches with M119 polls).
struct TranscriptShares {
  double wallS = 0;
  double waitingS = 0;
  int commands = 0;
};

TranscriptShares ReadTranscript(const std::string& path) {
  std::ifstream in(path);
  TranscriptShares shares;
  std::string line;
  double firstS = -1;
  double previousS = 0;
  bool commandOpen = false;
  bool moving = false;
  std::string movingAxisMin;
  std::string lastCommand;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    double timeS = 0;
    char direction = 0;
    if (!(fields >> timeS >> direction) || (direction != '<' && direction != '>')) continue;
    std::string text;
    std::getline(fields >> std::ws, text);
    if (firstS < 0) {
      if (direction != '<' || text != "G90") continue;  // the run begins with its first command
      firstS = previousS = timeS;
    }
    if (!commandOpen && !moving) shares.waitingS += timeS - previousS;
    previousS = timeS;
    shares.wallS = timeS - firstS;
    if (direction == '<') {
      commandOpen = true;
      lastCommand = text;
      ++shares.commands;
      if (text.rfind("G1 ", 0) == 0 && text.size() > 3) {
        moving = true;
        movingAxisMin = std::string(1, static_cast<char>(text[3] - 'A' + 'a')) + "_min: TRIGGERED";
      }
    } else if (text == "ok") {
      commandOpen = false;
      if (lastCommand == "M400" || lastCommand == "G28") moving = false;
    } else if (lastCommand == "M119" && text == movingAxisMin) {
      moving = false;
    }
  }
  return shares;
}

void RunAllAxes() {
  SpeedTestParams.BedX = kAreaXYMm;
  SpeedTestParams.BedY = kAreaXYMm;
  SpeedTestParams.BedZ = kAreaZMm;
  SpeedTestParams.StartSpeedX = kStartXYMmS;
  SpeedTestParams.StartSpeedY = kStartXYMmS;
  SpeedTestParams.StartSpeedZ = kStartZMmS;
  SendGCodeWait("G90", kCommandWaitMs);
  SendGCodeWait("M203 X" + FormatGCodeNumber(kStartXYMmS) + " Y" + FormatGCodeNumber(kStartXYMmS) + " Z" +
                    FormatGCodeNumber(kStartZMmS) + " E25.00",
                kCommandWaitMs);

  ChannelPrinter printer;
  TSpeedProbe probe(printer, SpeedTestParams);
  const auto search = [&](TSpeedAxis axis, double toleranceMmS, double& startMmS, double& bestMmS) {
    TSpeedSearchSteps steps;
    steps.Home = [] { SendGCodeWait("G28", kHomeWaitMs); };
    steps.ProbeLostSteps = [&](double v) { return probe.ProbeLostSteps(axis, v); };
    steps.TimeMove = [&](double v) { return probe.TimeMove(axis, v); };
    if (!FindMaxSpeed(axis, toleranceMmS, startMmS, bestMmS, steps).Found) {
      throw std::runtime_error("the search of an axis ended without a result");
    }
  };
  search(TSpeedAxis::X, SpeedTestParams.ToleranceXY, SpeedTestParams.StartSpeedX, BestSpeedX);
  search(TSpeedAxis::Y, SpeedTestParams.ToleranceXY, SpeedTestParams.StartSpeedY, BestSpeedY);
  search(TSpeedAxis::Z, SpeedTestParams.ToleranceZ, SpeedTestParams.StartSpeedZ, BestSpeedZ);
}

void BM_SpeedRunWaitingShare(benchmark::State& state) {
  const int timeScale = static_cast<int>(state.range(0));
  TranscriptShares shares;
  double cpuS = 0;
  double wallS = 0;
  for (auto _ : state) {
    QTemporaryDir dir;
    const QString logPath = dir.filePath(QStringLiteral("sim.log"));
    {
      VirtualPrinter sim(timeScale, logPath);
      PrinterLineHandler = InterpretReply;
      PrinterConnect(sim.Port(), kBaudRate);
      QDeadlineTimer online(kOnlineMs);
      while (!PrinterOnline && !online.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
      if (!PrinterOnline) throw std::runtime_error("the virtual printer did not come online");

      const double cpuStartS = ProcessCpuSeconds();
      const Clock::time_point start = Clock::now();
      RunAllAxes();
      wallS = std::chrono::duration<double>(Clock::now() - start).count();
      cpuS = ProcessCpuSeconds() - cpuStartS;
      PrinterDisconnect();
    }
    shares = ReadTranscript(logPath.toStdString());
  }
  state.counters["wall_s"] = shares.wallS;
  state.counters["commands"] = shares.commands;
  state.counters["printer_waiting_s"] = shares.waitingS;
  state.counters["printer_waiting_pct"] = shares.wallS > 0 ? 100 * shares.waitingS / shares.wallS : 0;
  state.counters["program_cpu_pct"] = wallS > 0 ? 100 * cpuS / wallS : 0;
  state.counters["result_x"] = BestSpeedX;
  state.counters["result_y"] = BestSpeedY;
  state.counters["result_z"] = BestSpeedZ;
}
// Time scale 1 is the real printer's pace (a few minutes); 10 shows how the share grows when the
// motion is squeezed while the program's own time is not.
BENCHMARK(BM_SpeedRunWaitingShare)->Arg(1)->Arg(10)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace
