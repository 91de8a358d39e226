/*
 * Sends G-code to the printer from two fixed buttons and from a typed line. A typed command is
 * upper-cased, added to the history, written to disk and then sent. The history is handed to
 * commandLine_ by reference, so it has to be refreshed after each change.
 */
#include "app/desk/manual_control.h"

#include <QComboBox>
#include <QDir>

#include "app/desk/terminal.h"
#include "link/connect.h"
#include "ui/command_history.h"
#include "ui/on_click.h"
#include "ui/printer_text.h"
#include "ui_form1.h"

TManualControl::TManualControl(Ui::TForm1& ui, TTerminal& terminal, const QString& settingsFile,
                               QObject* parent)
    : QObject(parent),
      ui_(ui),
      terminal_(terminal),
      history_(std::make_unique<TCommandHistory>(TCommandHistory::FileBeside(settingsFile))),
      commandLine_(new TCommandLine(ui.ComboBoxGCodeSend, *history_)) {
  OnClick(ui_.ButtonCurrentPosition, this, &TManualControl::ButtonCurrentPositionClick);
  OnClick(ui_.ButtonAbsPosition, this, &TManualControl::ButtonAbsPositionClick);
  OnClick(ui_.ButtonClearTerminal, this, &TManualControl::ButtonClearTerminalClick);
  OnClick(ui_.ButtontGCodeSend, this, &TManualControl::ButtontGCodeSendClick);
}

// Defined here because the header only forward-declares TCommandHistory, and unique_ptr needs the
// complete type to delete it.
TManualControl::~TManualControl() = default;

void TManualControl::LoadHistory() {
  history_->Load();
  commandLine_->Refresh();
}

void TManualControl::ButtonCurrentPositionClick() {
  SendGCodeOrWarn("M114");
}

void TManualControl::ButtonAbsPositionClick() {
  SendGCodeOrWarn("G90");
}

void TManualControl::ButtontGCodeSendClick() {
  QComboBox* box = ui_.ComboBoxGCodeSend;
  if (box->currentText().isEmpty()) return;
  // The whole line changes case, text arguments included: "m117 Hello" becomes "M117 HELLO".
  const QString command = box->currentText().toUpper();
  box->setEditText(command);
  // The list is kept before sending, so a refused command is listed as well.
  history_->Add(command);
  commandLine_->Refresh();
  // A failed save is only logged; the command still goes out below.
  if (!history_->Save()) {
    LogToTerminal(
        PrinterText(QStringLiteral("Ошибка записи в файл ") + QDir::toNativeSeparators(history_->File())),
        true);
  }
  SendGCodeOrWarn(PrinterText(command));
}

void TManualControl::ButtonClearTerminalClick() {
  terminal_.Clear();
}
