// A PID autotune of the hot end or the bed on the printer link: sends the tuning command, follows
// the firmware's report line by line, and ends the run however it ends (finished, failed, stopped,
// the port lost, no word for two minutes) with the heater off. It applies values only when asked.
#pragma once

#include <QObject>
#include <QTimer>
#include <memory>
#include <optional>
#include <string>

#include "tools/pid_tune.h"

class TLongRunClaim;
class TReplyWatch;

struct TPidRequest {
  TPidHeater Heater = TPidHeater::HotEnd;
  int TargetC = 0;
  int Cycles = kPidDefaultCycles;
  bool PartFan = false;  // hot end only: the part fan at full speed while tuning, as it prints
};

class TPidTuner : public QObject {
  Q_OBJECT

 public:
  // The firmware prints a temperature report every two seconds while it tunes; this much silence
  // means it is gone or hung.
  static constexpr int kSilenceLimitMs = 120'000;
  // M301/M304 and M503 answer within this time.
  static constexpr unsigned kSettingsReplyMs = 2000;

  explicit TPidTuner(QObject* parent = nullptr);
  // A tuning still running is stopped as Stop() does.
  ~TPidTuner() override;

  // Starts a tuning: reads the values the printer uses now (PrinterValues), then sends the tuning
  // command. Refused (false, with the reason in RefusalText()) while the printer is offline
  // or another long job runs; the request's values are checked by the caller.
  bool Start(const TPidRequest& request);
  // Interrupts the tuning ("M108", which the firmware takes while the tuning holds its queue), then
  // switches the heater off; nothing is applied.
  void Stop();
  bool Running() const { return watch_ != nullptr; }
  // Tests shorten the silence that ends a run.
  void SetSilenceLimitMs(int ms) { silence_.setInterval(ms); }
  const QString& RefusalText() const { return refusal_; }
  // The values the printer uses now for this heater ("M301"/"M304", else the M503 report); nothing
  // when it reported none or is offline.
  std::optional<TPidValues> ReadPrinterValues(TPidHeater heater);
  // Sends the values ("M301 P… I… D…" / "M304 …") and waits for the printer to take them; false
  // (the reason in RefusalText()) when it is offline, busy with a long job or did not answer.
  bool Apply(TPidHeater heater, const TPidValues& values);

 signals:
  void PrinterValues(std::optional<TPidValues> values);
  void Progress(int cyclesDone, int cycles);
  void Finished(TPidValues values);
  // The reason in the user's words, with the firmware's own text where it gave one.
  void Failed(const QString& reason);
  void Stopped();

 private:
  void TakeLine(const std::string& line);
  // Ends the run: the watch and the claim go, the heater (and the fan) off while the printer is online.
  void End();

  TPidRequest request_;
  TPidTuneReader reader_;
  std::unique_ptr<TLongRunClaim> claim_;
  std::unique_ptr<TReplyWatch> watch_;
  QTimer silence_;
  QString refusal_;
};
