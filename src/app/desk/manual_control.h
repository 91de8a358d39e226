// The manual part of the control desk: the quick commands, the line for typed G-code with the
// commands typed before (kept in a file beside the settings), and the terminal's clear button.
#pragma once

#include <QObject>
#include <memory>

namespace Ui {
class TForm1;
}
class TCommandHistory;
class TCommandLine;
class TTerminal;

class TManualControl : public QObject {
  Q_OBJECT

 public:
  TManualControl(Ui::TForm1& ui, TTerminal& terminal, const QString& settingsFile, QObject* parent);
  ~TManualControl() override;

  // Start-up: the typed commands of earlier sessions.
  void LoadHistory();

  void ButtonCurrentPositionClick();
  void ButtonAbsPositionClick();
  void ButtontGCodeSendClick();
  void ButtonClearTerminalClick();

 private:
  Ui::TForm1& ui_;
  TTerminal& terminal_;
  std::unique_ptr<TCommandHistory> history_;
  TCommandLine* commandLine_;
};
