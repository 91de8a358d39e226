/*
 * Streams a G-code file to the printer and steers the print by the printer's replies. Each reply
 * line enters at OnLine, which passes it to the sender and acts on the acknowledged tags; Pump
 * then writes whatever the sender lets go, after each batch of replies and at each tick. Starting,
 * pausing, cancelling and finishing are chains: a tagged command is queued, and TakeAcknowledged
 * takes the next step when its "ok" is in. From Start to End the job holds the long-run claim,
 * RunningJob and CommandDiverter, which send other commands through the same stream.
 */
#include "link/print_job.h"

#include <charconv>

#include "gcode/gcode.h"
#include "gcode/printer_report.h"
#include "link/connect.h"
#include "link/my_COMPort.h"
#include "print/framing.h"
#include "print/reply_line.h"
#include "print/time_left.h"

namespace {

// Tags of the commands whose "ok" moves the job on.
enum TTag : uint32_t {
  // Numbering starts at 1 because InjectAll gives 0 to the commands whose "ok" moves nothing on.
  kTagCapabilities = 1,  // M115: what the firmware can do
  kTagPausePosition,     // M114 after M400 at a pause
  kTagParked,            // the last command of the pause's park
  kTagCancelPosition,    // M114 after M400 at a cancel
  kTagCancelled,         // the last command of the cancel
  kTagTemperature,       // the display's M105
  kTagFinished,          // the last command after the file's
};

constexpr int kWriteTimeOutSeconds = 60;
constexpr std::chrono::milliseconds kTickInterval{100};
// Commands that Marlin's emergency parser takes as they arrive, past a queue that may be blocked
// (a heating wait, a prompt): they go unnumbered at once.
constexpr std::string_view kUrgentCodes[] = {"M108", "M410", "M876"};

TPrintJob* RunningJob = nullptr;

bool Contains(const std::string& line, std::string_view part) {
  return line.find(part) != std::string::npos;
}

std::string FormatHeight(double mm) {
  return FormatGCodeNumber(mm);
}

// "area:{full:{min:{x:0.00,y:0.00,z:0.00},max:{x:200.00,y:200.00,z:200.00}},…" (M115_GEOMETRY_REPORT).
double MaxZFromGeometry(const std::string& line) {
  // The lower corner has a "z:" of its own, so the search for it starts only after "max:{"; the
  // line above gives 200. A result of 0 means no height was found, which ReadCapability treats as
  // not set.
  const size_t max = line.find("max:{");
  if (max == std::string::npos) return 0;
  const size_t z = line.find("z:", max);
  if (z == std::string::npos) return 0;
  double value = 0;
  const auto read = std::from_chars(line.data() + z + 2, line.data() + line.size(), value);
  return read.ec == std::errc() ? value : 0;
}

}  // namespace

TPrintJob::TPrintJob(std::string path, TPrintFile file, TPrintJobOptions options, QObject* parent)
    : QObject(parent), path_(std::move(path)), file_(std::move(file)), options_(options) {
  tick_.setInterval(kTickInterval);
  connect(&tick_, &QTimer::timeout, this, &TPrintJob::OnTick);
}

TPrintJob::~TPrintJob() {
  // A job that never started, or has already ended, must not take the diverter away from another
  // one that is running.
  if (RunningJob == this) {
    RunningJob = nullptr;
    CommandDiverter = nullptr;
  }
}

TPrintJob* TPrintJob::Running() {
  return RunningJob;
}

bool TPrintJob::Active() const {
  return state_ != TPrintState::kIdle && state_ != TPrintState::kFinished &&
         state_ != TPrintState::kCancelled && state_ != TPrintState::kFailed;
}

bool TPrintJob::Start() {
  // Each refusal returns before the sender, the diverter or the state is touched, so the job stays
  // as it was.
  if (!PrinterOnline || !ComIsOpen()) {
    endReason_ = "Подключитесь к принтеру.";
    return false;
  }
  claim_ = std::make_unique<TLongRunClaim>("печать");
  if (!claim_->Granted()) {
    claim_.reset();
    endReason_ = LongRunBusyText();
    return false;
  }
  sender_ = std::make_unique<TPrintSender>(file_, options_.limits);
  // The file waits for the "ok" of M115, since the answer decides which reports are switched on;
  // TakeAcknowledged lifts the hold.
  sender_->HoldFile(true);
  sender_->Inject("M115", kTagCapabilities);
  RunningJob = this;
  CommandDiverter = [this](const std::string& command, bool quiet) { return DivertCommand(command, quiet); };
  // What the replies free is filled once they have all been read, in one write for all of them.
  watch_ =
      std::make_unique<TReplyWatch>([this](const std::string& line) { OnLine(line); }, [this] { Pump(); });
  startedMs_ = lastAliveMs_ = lastTemperatureQueryMs_ = TickCountMs();
  // This has to come before Pump, which returns at once while the job is idle.
  SetState(TPrintState::kStarting);
  tick_.start();
  Pump();
  return true;
}

void TPrintJob::SetState(TPrintState state) {
  if (state_ == state) return;
  state_ = state;
  emit stateChanged();
}

void TPrintJob::Pump() {
  if (!Active()) return;
  // Every line the windows allow goes out in one write.
  std::string lines;
  while (const std::string* line = sender_->Next(TickCountMs())) {
    if (!lines.empty()) lines += "\r\n";
    lines += *line;
  }
  if (!lines.empty()) ComSend(PrinterPortName, lines, kWriteTimeOutSeconds, PrinterBaudRate);
  // OnLine does not look at the sender's fault, so one raised while replies are read ends the job
  // here.
  if (sender_->Fault() != TSenderFault::kNone) {
    const std::string line = std::to_string(sender_->FaultLine());
    End(TPrintState::kFailed,
        sender_->Fault() == TSenderFault::kRepeated
            ? "принтер " + std::to_string(options_.limits.maxRepeats) + " раз подряд не принял строку " +
                  line + " (помехи на линии связи?)"
            : "принтер запросил строку " + line + ", которой не было в передаче",
        true);
  }
}

void TPrintJob::WriteUrgent(const std::string& command) {
  ComSend(PrinterPortName, command, kWriteTimeOutSeconds, PrinterBaudRate);
  // These bytes went past the sender, which is told of them: the command and two more, the size of
  // a "\r\n", so 6 for "M108".
  if (sender_) sender_->NoteUrgent(static_cast<uint32_t>(command.size()) + 2);
}

// Only the last command carries the tag, so its "ok" stands for the whole sequence. An empty list
// queues no tag, and a caller waiting for one must allow for that, as the pause branch of
// TakeAcknowledged does.
void TPrintJob::InjectAll(const std::vector<std::string>& commands, uint32_t lastTag) {
  for (size_t i = 0; i < commands.size(); ++i)
    sender_->Inject(commands[i], i + 1 == commands.size() ? lastTag : 0);
}

// True means the job has dealt with the command, be it queued, written or dropped; false leaves it
// to the caller to send.
bool TPrintJob::DivertCommand(const std::string& command, bool quiet) {
  TGCode parsed;
  const std::string code = ParseGCodeLine(command, parsed);
  // The emergency stop goes out as it is: it halts the firmware whatever the stream holds.
  if (!Active()) return false;
  if (code == "M112") {
    // Kept so that OnLine names the emergency stop, not a lost link, as the reason when the
    // connection then closes.
    emergencyStop_ = true;
    return false;
  }
  // The display's own query: this print keeps the temperatures coming by itself.
  if (quiet) return true;
  for (const std::string_view urgent : kUrgentCodes) {
    if (code == urgent) {
      WriteUrgent(command);
      return true;
    }
  }
  const std::string_view stripped = StripCommand(command);
  // A command that is too long still counts as dealt with, so that it does not go out beside the
  // stream.
  if (stripped.size() > kMaxCommandBytes) {
    LogToTerminal("Команда длиннее " + std::to_string(kMaxCommandBytes) + " байт не отправлена.", true);
  } else if (!stripped.empty()) {
    sender_->Inject(std::string(stripped));
    Pump();
  }
  return true;
}

void TPrintJob::Pause() {
  if (state_ != TPrintState::kPrinting) return;
  // No more file lines go out from here. M400 waits for the moves already queued to end, so M114
  // reports the position at standstill, the one Resume has to return to.
  sender_->HoldFile(true);
  InjectAll({"M400", "M114"}, kTagPausePosition);
  pausedMs_ = TickCountMs();
  SetState(TPrintState::kPausing);
  Pump();
}

void TPrintJob::Resume() {
  if (state_ != TPrintState::kPaused) return;
  // The acknowledged count is also the index of the next file command: with 120 done (0 to 119),
  // the modes asked for are those in force before command 120.
  InjectAll(ResumeCommands(pausedAt_, file_.ModesBefore(sender_->FileLinesAcknowledged()), options_.park), 0);
  sender_->HoldFile(false);
  pausedTotalMs_ += TickCountMs() - pausedMs_;
  SetState(TPrintState::kPrinting);
  Pump();
}

void TPrintJob::Cancel() {
  if (!Active() || state_ == TPrintState::kCancelling) return;
  // Progress adds the current pause only while the state is pausing or paused, so its length is
  // booked before the state changes.
  if (state_ == TPrintState::kPausing || state_ == TPrintState::kPaused)
    pausedTotalMs_ += TickCountMs() - pausedMs_;
  sender_->HoldFile(true);
  sender_->EndFile();
  // A heating wait would hold up everything queued behind it, so M108 goes past the stream to
  // break it. The heaters-off commands then come ahead of M400, so they do not wait for the
  // remaining moves.
  WriteUrgent("M108");
  InjectAll(CancelHeatersOffCommands(), 0);
  InjectAll({"M400", "M114"}, kTagCancelPosition);
  SetState(TPrintState::kCancelling);
  Pump();
}

void TPrintJob::AnswerPrompt(size_t index) {
  if (!prompt_.Open()) return;
  const std::string answer = prompt_.Answer(index);
  if (Active()) {
    WriteUrgent(answer);
  } else if (PrinterOnline) {
    SendGCode(answer);
  }
  emit promptChanged();
}

std::string TPrintJob::WhereReached() const {
  const TPrintProgress progress = Progress();
  // An empty file has no last command, and Count() - 1 would wrap round, so its total is given as
  // 0.
  return "строка " + std::to_string(progress.fileLine) + " из " +
         std::to_string(file_.Count() == 0 ? 0 : file_.SourceLine(file_.Count() - 1)) + ", высота " +
         FormatHeight(progress.heightMm) + " мм";
}

void TPrintJob::End(TPrintState state, const std::string& reason, bool heatersOff) {
  // The first end wins: a later call changes neither the reason nor the state. Callers that go on
  // after something that may end the job test Active() again.
  if (!Active()) return;
  endedMs_ = TickCountMs();
  if (state == TPrintState::kFailed) {
    endReason_ = "Печать остановлена: " + reason + ". Достигнуто: " + WhereReached() + ".";
    // Wherever the link still stands, the heaters do not stay on behind a stopped print.
    if (heatersOff && ComIsOpen() && PrinterOnline) {
      for (const char* command : {"M108", "M104 S0", "M140 S0"})
        ComSend(PrinterPortName, command, kWriteTimeOutSeconds, PrinterBaudRate);
    }
  } else if (state == TPrintState::kCancelled) {
    endReason_ = "Печать отменена. Достигнуто: " + WhereReached() + ".";
  } else {
    endReason_ = "Печать завершена.";
  }
  // The claim, RunningJob and the diverter are let go before the signals, so a slot on
  // stateChanged can start another job. The sender is kept, because Progress still reads its
  // acknowledged count after the end.
  tick_.stop();
  watch_.reset();
  claim_.reset();
  if (RunningJob == this) {
    RunningJob = nullptr;
    CommandDiverter = nullptr;
  }
  if (prompt_.Open()) {
    // The prompt is closed as if the printer had ended it itself.
    prompt_.Take({THostActionKind::kPromptEnd, {}});
    emit promptChanged();
  }
  SetState(state);
  emit progressChanged();
}

std::vector<std::string> TPrintJob::StreamEndCommands() const {
  // The firmware's own temperature reports stop with the print; the display queries again.
  if (autoReport_) return {"M155 S0"};
  return {};
}

void TPrintJob::ReadCapability(const std::string& line) {
  // Only a result equal to true sets a flag, and nothing here clears one.
  if (ReadFirmwareCapability(line, "AUTOREPORT_TEMP") == true) autoReport_ = true;
  if (ReadFirmwareCapability(line, "HOST_ACTION_COMMANDS") == true) hostActions_ = true;
  // A height given in the options wins over the one the printer reports.
  if (line.starts_with("area:") && options_.park.maxZMm <= 0) options_.park.maxZMm = MaxZFromGeometry(line);
}

void TPrintJob::ActOnHostAction(const THostAction& action) {
  switch (action.kind) {
    case THostActionKind::kPause:
      Pause();
      break;
    case THostActionKind::kResume:
      Resume();
      break;
    case THostActionKind::kCancel:
      Cancel();
      break;
    case THostActionKind::kPaused:
      if (state_ == TPrintState::kPrinting) SetState(TPrintState::kPaused);
      break;
    case THostActionKind::kResumed:
      // While the file is held, the printer's word alone does not end the pause; Resume does, as
      // it also queues the way back from the park.
      if (state_ == TPrintState::kPaused && !sender_->FileHeld()) SetState(TPrintState::kPrinting);
      break;
    case THostActionKind::kNotification:
      emit notification(QString::fromStdString(action.text));
      break;
    default:
      if (prompt_.Take(action)) emit promptChanged();
      break;
  }
}

// Neither writes nor signals progress: the watch's end of the lines pumps, and the panel follows
// the progress at the tick's pace, not at every "ok".
void TPrintJob::OnLine(const std::string& line) {
  if (!Active()) return;
  if (IsComStatus(line) || Contains(line, "COM PORT CLOSE")) {
    End(TPrintState::kFailed, emergencyStop_ ? "аварийная остановка" : "связь с принтером потеряна", false);
    return;
  }
  const uint32_t nowMs = TickCountMs();
  const TReply reply = sender_->Take(line, nowMs);
  switch (reply.kind) {
    case TReplyKind::kStart:
      // The restarted board has forgotten the print; nothing more is sent to it.
      End(TPrintState::kFailed, "принтер перезапустился", false);
      return;
    case TReplyKind::kFatalError:
      End(TPrintState::kFailed, "принтер сообщил об ошибке \"" + line + "\"", false);
      return;
    case TReplyKind::kOk:
    case TReplyKind::kResend:
    case TReplyKind::kBusy:
      // Lines of other kinds, however many come, do not put off the silence fault in OnTick.
      lastAliveMs_ = nowMs;
      break;
    default:
      break;
  }
  // The answer to M105 is an "ok" with "T:" in it; clearing the flag lets OnTick ask again.
  if (reply.kind == TReplyKind::kOk && Contains(line, "T:")) temperatureQueryInFlight_ = false;
  if (state_ == TPrintState::kStarting) ReadCapability(line);
  // This must run before TakeAcknowledged, which uses position_ for the pause and the cancel.
  ParsePositionReport(line, position_);
  const THostAction action = ParseHostAction(line);
  if (action.kind != THostActionKind::kNone) ActOnHostAction(action);
  // A host action can pump, and a sender fault found there ends the job.
  if (!Active()) return;
  TakeAcknowledged();
  if (!Active()) return;
  // The file is finished only when no line is in flight, commands slipped in between included.
  // `finishing_` keeps later replies from queueing the end commands a second time.
  if (state_ == TPrintState::kPrinting && !finishing_ && sender_->FileDone() && !sender_->LinesInFlight()) {
    // The end goes through the stream too, so that no "ok" comes after the print for a command
    // the program's channel never sent.
    finishing_ = true;
    if (autoReport_) {
      InjectAll(StreamEndCommands(), kTagFinished);
    } else {
      End(TPrintState::kFinished, {}, false);
      return;
    }
  }
}

void TPrintJob::TakeAcknowledged() {
  for (const uint32_t tag : sender_->AckedTags()) {
    switch (tag) {
      case kTagCapabilities:
        // M155 S2 asks for a temperature report every two seconds, which replaces the queries of
        // OnTick.
        if (autoReport_) sender_->Inject("M155 S2");
        if (hostActions_) sender_->Inject("M876 P1");
        sender_->HoldFile(false);
        SetState(TPrintState::kPrinting);
        break;
      case kTagPausePosition: {
        // A copy is needed because later position reports, such as one asked for during the pause,
        // overwrite position_.
        pausedAt_ = position_;
        const std::vector<std::string> park = PauseParkCommands(pausedAt_, options_.park);
        // With no park moves there is no command to carry kTagParked, so the pause is complete at
        // once.
        if (park.empty()) {
          SetState(TPrintState::kPaused);
        } else {
          InjectAll(park, kTagParked);
        }
        break;
      }
      case kTagParked:
        // A cancel made during the parking has already moved the state on, and the late "ok" of
        // the park must not turn it back to paused.
        if (state_ == TPrintState::kPausing) SetState(TPrintState::kPaused);
        break;
      case kTagCancelPosition: {
        std::vector<std::string> park = CancelParkCommands(position_, options_.park.maxZMm);
        // With automatic reports on, M155 S0 comes last and so carries the tag that ends the job.
        for (std::string& command : StreamEndCommands()) park.push_back(std::move(command));
        InjectAll(park, kTagCancelled);
        break;
      }
      case kTagFinished:
        End(TPrintState::kFinished, {}, false);
        return;
      case kTagCancelled:
        End(TPrintState::kCancelled, {}, false);
        return;
      default:
        break;
    }
  }
}

void TPrintJob::OnTick() {
  if (!Active()) return;
  const uint32_t nowMs = TickCountMs();
  // The unsigned difference stays right when the millisecond counter wraps: from 0xFFFFFF00 to
  // 0x100 is 512 ms.
  if (sender_->LinesInFlight() && nowMs - lastAliveMs_ > options_.silenceFaultMs) {
    End(TPrintState::kFailed, "принтер не отвечает", true);
    return;
  }
  // With nothing in flight the printer owes no answer, so a long pause must not count against the
  // next line sent.
  if (!sender_->LinesInFlight()) lastAliveMs_ = nowMs;
  // While starting it is not yet known whether the firmware reports by itself. One query at a time
  // is in flight, so a slow printer does not collect a row of them.
  if (!autoReport_ && !temperatureQueryInFlight_ && state_ != TPrintState::kStarting &&
      nowMs - lastTemperatureQueryMs_ >= options_.temperatureQueryMs) {
    sender_->Inject("M105", kTagTemperature);
    temperatureQueryInFlight_ = true;
    lastTemperatureQueryMs_ = nowMs;
  }
  Pump();
  emit progressChanged();
}

TPrintProgress TPrintJob::Progress() const {
  TPrintProgress progress;
  progress.linesTotal = file_.Count();
  // Before Start there is no sender, and only the total is known.
  if (!sender_) return progress;
  progress.linesDone = sender_->FileLinesAcknowledged();
  if (progress.linesDone > 0) {
    progress.fileLine = file_.SourceLine(progress.linesDone - 1);
    progress.heightMm = file_.HeightMm(progress.linesDone - 1);
  }
  progress.level = file_.LevelAt(progress.heightMm);
  // After the end the clock stands at endedMs_, so the elapsed time stops growing.
  const uint32_t nowMs = Active() ? TickCountMs() : endedMs_;
  uint64_t pausedMs = pausedTotalMs_;
  if (state_ == TPrintState::kPausing || state_ == TPrintState::kPaused) pausedMs += nowMs - pausedMs_;
  // Started at 1000 ms, now 61000 ms, with 20000 ms of pauses: 40 s.
  progress.elapsedS = static_cast<double>(static_cast<uint32_t>(nowMs - startedMs_) - pausedMs) / 1000;
  progress.leftS = EstimateTimeLeftS(file_, progress.linesDone, progress.elapsedS);
  return progress;
}

bool PrintHidesReply(const std::string& line) {
  const TPrintJob* job = RunningJob;
  if (job == nullptr) return false;
  // An "ok" that carries temperatures goes on to the last test, which hides it only while the
  // job's own query is open. OnLine clears that flag on the same line, so this has to be asked
  // first.
  if (line == "ok" || (line.starts_with("ok ") && !Contains(line, "T:"))) return true;
  if (!IsTemperatureReport(line)) return false;
  return line.starts_with("ok ") ? job->temperatureQueryInFlight_ : job->autoReport_;
}
