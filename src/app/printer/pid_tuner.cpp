/*
 * Drives a PID autotune from the printer's own replies: Start() claims the link, reads the current
 * values, installs a reply watch and sends the command, then TakeLine() feeds each line to the
 * reader until it reports an outcome. A non-null watch_ is what marks a run as active. Success,
 * failure, silence and Stop() go through End() before their signal is emitted, so a slot finds the
 * tuner idle.
 */
#include "app/printer/pid_tuner.h"

#include "link/connect.h"
#include "link/long_run.h"
#include "link/reply_watch.h"

namespace {

const char* const kInterrupt = "M108";
const char* const kFanFull = "M106 S255";
const char* const kFanOff = "M107";

}  // namespace

TPidTuner::TPidTuner(QObject* parent) : QObject(parent) {
  silence_.setSingleShot(true);
  silence_.setInterval(kSilenceLimitMs);
  connect(&silence_, &QTimer::timeout, this, [this] {
    End();
    emit Failed(QStringLiteral("Настройка PID прервана: принтер молчит две минуты."));
  });
}

TPidTuner::~TPidTuner() {
  if (Running()) Stop();
}

bool TPidTuner::Start(const TPidRequest& request) {
  refusal_.clear();
  if (Running()) {
    refusal_ = QStringLiteral("Настройка PID уже идёт.");
    return false;
  }
  if (!PrinterOnline) {
    refusal_ = QStringLiteral("Подключитесь к принтеру.");
    return false;
  }
  auto claim = std::make_unique<TLongRunClaim>("настройка PID");
  if (!claim->Granted()) {
    refusal_ = QString::fromStdString(LongRunBusyText());
    return false;
  }
  claim_ = std::move(claim);
  // Done before watch_ exists, so these answers do not reach reader_.
  emit PrinterValues(ReadPrinterValues(request.Heater));
  // End() picks the heater and fan commands from request_, so it is set before a send can fail.
  request_ = request;
  reader_ = TPidTuneReader();
  // The watch goes in before the sends, so lines that arrive during them are read too.
  watch_ = std::make_unique<TReplyWatch>([this](const std::string& line) { TakeLine(line); });
  try {
    if (request.PartFan && request.Heater == TPidHeater::HotEnd) SendGCode(kFanFull);
    SendGCode(PidTuneCommand(request.Heater, request.TargetC, request.Cycles));
  } catch (const AbortException&) {
    End();
    refusal_ = QStringLiteral("Подключитесь к принтеру.");
    return false;
  }
  silence_.start();
  emit Progress(0, request.Cycles);
  return true;
}

void TPidTuner::Stop() {
  if (!Running()) return;
  // M108 has to precede End(): the tuning holds the firmware's queue, and the heater-off command
  // would wait behind it.
  if (PrinterOnline) SendGCode(kInterrupt);
  End();
  emit Stopped();
}

void TPidTuner::TakeLine(const std::string& line) {
  silence_.start();
  const int cyclesBefore = reader_.CyclesDone();
  reader_.Feed(line);
  // With 8 cycles requested, a line that moves the count from 2 to 3 emits Progress(3, 8); a line
  // that leaves it at 3 emits nothing.
  if (reader_.CyclesDone() != cyclesBefore) emit Progress(reader_.CyclesDone(), request_.Cycles);
  switch (reader_.State()) {
    case TPidTuneReader::TState::Running:
      // The printer went offline under the run (port closed, device gone, reply time-out).
      if (!PrinterOnline) {
        End();
        emit Failed(QStringLiteral("Настройка PID прервана: связь с принтером потеряна."));
      }
      return;
    case TPidTuneReader::TState::Failed:
      End();
      emit Failed(QStringLiteral("Настройка PID не удалась: ") +
                  QString::fromStdString(reader_.FailureText()));
      return;
    case TPidTuneReader::TState::Finished:
      // reader_ is untouched by End(), so its result can still be read below.
      End();
      if (const std::optional<TPidValues> values = reader_.Result()) {
        emit Finished(*values);
      } else {
        emit Failed(QStringLiteral("Настройка PID закончилась без пригодных значений."));
      }
      return;
  }
}

// The watch is dropped before the commands below go out, so their replies cannot re-enter
// TakeLine(). Offline, only the local state is cleared.
void TPidTuner::End() {
  silence_.stop();
  watch_.reset();
  claim_.reset();
  if (!PrinterOnline) return;
  SendGCode(HeaterOffCommand(request_.Heater));
  if (request_.PartFan && request_.Heater == TPidHeater::HotEnd) SendGCode(kFanOff);
}

std::optional<TPidValues> TPidTuner::ReadPrinterValues(TPidHeater heater) {
  std::optional<TPidValues> found;
  const TReplyWatch watch([&found, heater](const std::string& line) {
    // A later matching line replaces an earlier one.
    if (const std::optional<TPidValues> values = ReadPidSettings(line, heater)) found = values;
  });
  try {
    if (!PrinterOnline) return std::nullopt;
    SendGCodeWaitInTurn(PidQueryCommand(heater), kSettingsReplyMs);
    // Firmware that does not answer the bare command still lists the values in its settings report.
    if (!found) RequestSettingsReport();
  } catch (const AbortException&) {
    return std::nullopt;
  }
  return found;
}

bool TPidTuner::Apply(TPidHeater heater, const TPidValues& values) {
  // Preset for the two offline exits, the check and the exception; the other failures overwrite
  // it.
  refusal_ = QStringLiteral("Подключитесь к принтеру.");
  // A job that awaits its answers one by one would take this command's answer for its own.
  const TLongRunClaim claim("применение PID");
  if (!claim.Granted()) {
    refusal_ = QString::fromStdString(LongRunBusyText());
    return false;
  }
  try {
    if (!PrinterOnline) return false;
    if (SendGCodeWaitInTurn(PidApplyCommand(heater, values), kSettingsReplyMs)) return true;
    refusal_ = QStringLiteral("Принтер не подтвердил новые значения.");
    return false;
  } catch (const AbortException&) {
    return false;
  }
}
