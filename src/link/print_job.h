// A print of a G-code file over the printer link: drives the numbered stream's sender (print/) with
// the lines the printer sends, holds the long-job claim while it runs, slips the program's own
// commands (typed in the terminal, a button's) between the file's lines, keeps the temperature
// display going, and pauses, resumes, cancels and stops on a fault with the reason, the line and the
// height. QtCore only; the panel shows it.
#pragma once

#include <QObject>
#include <QTimer>
#include <memory>
#include <string>

#include "link/long_run.h"
#include "link/reply_watch.h"
#include "print/host_action.h"
#include "print/print_file.h"
#include "print/print_sender.h"
#include "print/print_sequences.h"

enum class TPrintState {
  kIdle,
  kStarting,
  kPrinting,
  kPausing,
  kPaused,
  kCancelling,
  kFinished,
  kCancelled,
  kFailed
};

struct TPrintJobOptions {
  TParkSettings park;
  TSenderLimits limits;
  // Lines in flight and neither an "ok" nor a busy message for this long: the printer is gone.
  uint32_t silenceFaultMs = 30000;
  // Without the firmware's own temperature reports, a query goes between the lines this often.
  uint32_t temperatureQueryMs = 3000;
};

struct TPrintProgress {
  size_t linesDone = 0;
  size_t linesTotal = 0;
  uint64_t fileLine = 0;  // the file's line of the last command done
  double heightMm = 0;
  const TTowerLevel* level = nullptr;
  double elapsedS = 0;  // printing time, pauses left out
  double leftS = -1;    // -1: not known yet
};

class TPrintJob : public QObject {
  Q_OBJECT

 public:
  TPrintJob(std::string path, TPrintFile file, TPrintJobOptions options = {}, QObject* parent = nullptr);
  ~TPrintJob() override;

  // Starts streaming; false, with the reason in EndReason(), when the printer is offline or another
  // long job holds it.
  bool Start();
  void Pause();
  void Resume();
  void Cancel();
  // The user chose button `index` of the printer's prompt.
  void AnswerPrompt(size_t index);

  TPrintState State() const { return state_; }
  bool Active() const;
  TPrintProgress Progress() const;
  const std::string& Path() const { return path_; }
  const TPrintFile& File() const { return file_; }
  // Why the print ended: finished, cancelled or the fault, with the line and the height reached.
  const std::string& EndReason() const { return endReason_; }
  const THostPrompt& Prompt() const { return prompt_; }

  // The print streaming now, or null.
  static TPrintJob* Running();

 signals:
  void progressChanged();
  void stateChanged();
  // The printer's prompt opened (Prompt().Open()) or closed.
  void promptChanged();
  // A message of the printer's own display ("//action:notification …").
  void notification(const QString& text);

 private:
  void OnLine(const std::string& line);
  void OnTick();
  void Pump();
  void TakeAcknowledged();
  void ReadCapability(const std::string& line);
  void ActOnHostAction(const THostAction& action);
  void WriteUrgent(const std::string& command);
  bool DivertCommand(const std::string& command, bool quiet);
  void SetState(TPrintState state);
  void End(TPrintState state, const std::string& reason, bool heatersOff);
  std::string WhereReached() const;
  void InjectAll(const std::vector<std::string>& commands, uint32_t lastTag);
  std::vector<std::string> StreamEndCommands() const;

  std::string path_;
  TPrintFile file_;
  TPrintJobOptions options_;
  std::unique_ptr<TPrintSender> sender_;
  std::unique_ptr<TLongRunClaim> claim_;
  std::unique_ptr<TReplyWatch> watch_;
  QTimer tick_;
  TPrintState state_ = TPrintState::kIdle;
  THostPrompt prompt_;
  TPrinterPosition position_;  // the last position report
  TPrinterPosition pausedAt_;
  std::string endReason_;
  bool autoReport_ = false;  // the firmware reports temperatures by itself (M155)
  bool hostActions_ = false;
  bool temperatureQueryInFlight_ = false;
  bool emergencyStop_ = false;
  bool finishing_ = false;    // the file is done; the stream's end commands are on their way
  uint32_t lastAliveMs_ = 0;  // the last "ok", resend request or busy message
  uint32_t lastTemperatureQueryMs_ = 0;
  uint32_t startedMs_ = 0;
  uint32_t pausedMs_ = 0;  // when the current pause began
  uint64_t pausedTotalMs_ = 0;
  uint32_t endedMs_ = 0;

  friend bool PrintHidesReply(const std::string& line);
};

// The lines a running print keeps out of the terminal: the plain "ok"s of its stream and the answers
// of its own temperature display.
bool PrintHidesReply(const std::string& line);
