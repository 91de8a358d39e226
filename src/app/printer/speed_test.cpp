#include "app/printer/speed_test.h"

#include "gcode/gcode.h"
#include "link/connect.h"
#include "tools/speed_probe.h"
#include "tools/speed_run_record.h"
#include "tools/speed_search.h"
#include "ui/notice.h"
#include "ui/printer_text.h"

namespace {

// The extruder's feed-rate limit that the test sets with the axes' start speeds, mm/s.
const char* const kExtruderLimitWord = " E25.00";
const char* const kLimitsStayChanged =
    "Ограничения скорости (M203) не удалось восстановить: они останутся изменёнными до перезапуска "
    "принтера. Не сохраняйте настройки в ЕЕПРОМ.";

// The terminal takes code page 1251 bytes; the test's own texts are UTF-8.
std::string TerminalText(const std::string& utf8) { return PrinterText(QString::fromStdString(utf8)); }

// The command channel and the records the reply interpreter fills.
class TChannelPrinter : public TSpeedPrinter {
 public:
  bool SendGCodeWait(const std::string& command, uint32_t timeOutMs) override {
    return ::SendGCodeWait(command, timeOutMs);
  }
  void ClearEndstops() override {
    EndstopState.HasX = false;
    EndstopState.HasY = false;
    EndstopState.HasZ = false;
  }
  bool EndstopTriggered(TSpeedAxis axis) const override {
    switch (axis) {
      case TSpeedAxis::X: return EndstopState.HasX;
      case TSpeedAxis::Y: return EndstopState.HasY;
      case TSpeedAxis::Z: return EndstopState.HasZ;
    }
    return false;
  }
  // A value of the record counts only while its flag is set: without a report the positions are not
  // shifted by a stale offset.
  double ProbeOffsetZ() const override { return ProbeOffset.HasZ ? ProbeOffset.Z : 0; }
  uint32_t TickMs() override { return TickCountMs(); }
  void LogForced(const std::string& text) override { LogToTerminal(TerminalText(text), true); }
};

TChannelPrinter Channel;

TSpeedProbe Probe() { return TSpeedProbe(Channel, SpeedTestParams); }

void FindMaxSpeed(TSpeedTestView& view, TSpeedAxis axis, double toleranceMmS, double& startSpeedMmS,
                  double& bestSpeedMmS) {
  TSpeedSearchSteps steps;
  steps.Home = [] { ::SendGCodeWait("G28", kHomeWaitMs); };
  steps.ProbeLostSteps = [axis](double speedMmS) { return Probe().ProbeLostSteps(axis, speedMmS); };
  steps.TimeMove = [axis](double speedMmS) { return Probe().TimeMove(axis, speedMmS); };
  steps.Progress = [&view](const std::string& text) { view.ShowProgress(text); };
  steps.Observer = &view.Chart();
  const TSpeedSearchResult result = FindMaxSpeed(axis, toleranceMmS, startSpeedMmS, bestSpeedMmS, steps);
  LogToTerminal(TerminalText(result.Line), true);
}

// The test lowers the printer's feed-rate limits to its start speeds; a later "M500" on another page
// would store them for good. The limits read before the run are sent back however it ends while the
// printer is still there; when they could not be read or sent, the last line of the run says so.
class TFeedLimitsRestore {
 public:
  TFeedLimitsRestore() {
    ParseGCodeLine("", MaxFeedRate);
    RequestSettingsReport();
    if (MaxFeedRate.HasX && MaxFeedRate.HasY && MaxFeedRate.HasZ && MaxFeedRate.HasE) {
      command_ = "M203 X" + FormatGCodeNumber(MaxFeedRate.X) + " Y" + FormatGCodeNumber(MaxFeedRate.Y) +
                 " Z" + FormatGCodeNumber(MaxFeedRate.Z) + " E" + FormatGCodeNumber(MaxFeedRate.E);
    }
  }
  ~TFeedLimitsRestore() {
    try {
      if (!command_.empty() && PrinterOnline && ::SendGCodeWait(command_, kCommandWaitMs)) return;
      LogToTerminal(TerminalText(kLimitsStayChanged), true);
    } catch (...) {
      // The printer went offline (or the text could not be made) while the run was already ending.
    }
  }
  TFeedLimitsRestore(const TFeedLimitsRestore&) = delete;
  TFeedLimitsRestore& operator=(const TFeedLimitsRestore&) = delete;

 private:
  std::string command_;  // empty when the limits were not reported
};

}  // namespace

bool SpeedTestRunning = false;

void ReadEndstops() { Probe().ReadEndstops(); }
bool XMinTriggered() { return Probe().MinTriggered(TSpeedAxis::X); }
bool YMinTriggered() { return Probe().MinTriggered(TSpeedAxis::Y); }
bool ZMinTriggered() { return Probe().MinTriggered(TSpeedAxis::Z); }

bool ProbeLostStepsX(double speedMmS) { return Probe().ProbeLostSteps(TSpeedAxis::X, speedMmS); }
bool ProbeLostStepsY(double speedMmS) { return Probe().ProbeLostSteps(TSpeedAxis::Y, speedMmS); }
bool ProbeLostStepsZ(double speedMmS) { return Probe().ProbeLostSteps(TSpeedAxis::Z, speedMmS); }

uint32_t TimeMoveX(double speedMmS) { return Probe().TimeMove(TSpeedAxis::X, speedMmS); }
uint32_t TimeMoveY(double speedMmS) { return Probe().TimeMove(TSpeedAxis::Y, speedMmS); }
uint32_t TimeMoveZ(double speedMmS) { return Probe().TimeMove(TSpeedAxis::Z, speedMmS); }

void FindMaxSpeedX(TSpeedTestView& view) {
  FindMaxSpeed(view, TSpeedAxis::X, SpeedTestParams.ToleranceXY, SpeedTestParams.StartSpeedX, BestSpeedX);
}
void FindMaxSpeedY(TSpeedTestView& view) {
  FindMaxSpeed(view, TSpeedAxis::Y, SpeedTestParams.ToleranceXY, SpeedTestParams.StartSpeedY, BestSpeedY);
}
void FindMaxSpeedZ(TSpeedTestView& view) {
  FindMaxSpeed(view, TSpeedAxis::Z, SpeedTestParams.ToleranceZ, SpeedTestParams.StartSpeedZ, BestSpeedZ);
}

void RunSpeedTest(TSpeedTestView& view) {
  // An empty command sends nothing: it only asks whether the printer is online.
  if (!SendGCodeOrWarn("")) return;
  view.Chart().Clear();

  const TSpeedTestParams entries = view.Entries();
  SpeedTestParams.BedX = entries.BedX;
  SpeedTestParams.BedY = entries.BedY;
  SpeedTestParams.BedZ = entries.BedZ;
  SpeedTestParams.StartSpeedX = entries.StartSpeedX;
  SpeedTestParams.StartSpeedY = entries.StartSpeedY;
  SpeedTestParams.StartSpeedZ = entries.StartSpeedZ;

  ShowNotice(QStringLiteral("Тест может занять длительное время, подождите, пожалуйста..."), false,
             TooltipColour());
  {
    const TFeedLimitsRestore limits;
    SendGCodeWait("G90", kCommandWaitMs);
    // The axes' feed-rate limits become the start speeds, so no move runs faster than its ceiling.
    SendGCodeWait("M203 X" + FormatGCodeNumber(SpeedTestParams.StartSpeedX) + " Y" +
                      FormatGCodeNumber(SpeedTestParams.StartSpeedY) + " Z" +
                      FormatGCodeNumber(SpeedTestParams.StartSpeedZ) + kExtruderLimitWord,
                  kCommandWaitMs);

    // Each box is read when its turn comes: a box changed during an earlier axis takes effect.
    if (view.AxisChecked(TSpeedAxis::X)) FindMaxSpeedX(view);
    if (view.AxisChecked(TSpeedAxis::Y)) FindMaxSpeedY(view);
    if (view.AxisChecked(TSpeedAxis::Z)) FindMaxSpeedZ(view);
  }
  ShowNotice(QStringLiteral("Выполнено, информация в журнале."), true, TooltipColour());
}
