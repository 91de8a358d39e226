// The main window Form1: the notebook of calibration tools and the printer control desk. It builds
// itself from form1.ui, creates a page object for each notebook page (pages/) and the parts of the
// control desk (desk/), wires them together and to the reply interpreter, and keeps the settings.
// Nothing below it knows the window: each part gets what it needs when the window builds it.
#pragma once

#include <QWidget>

#include "app/printer/printer_reply.h"

namespace Ui {
class TForm1;
}
class QCloseEvent;
class QShowEvent;
class TBedPage;
class TCalcPage;
class TConnection;
class TFeedPage;
class TManualControl;
class TMiscPage;
class TPatternPage;
class TSpeedPage;
class TTerminal;
class TTowerPage;

class TForm1 : public QWidget, private TPrinterReplyListener {
  Q_OBJECT

 public:
  // The settings live in SettingsFile(); the second form names another file (tests, portable use).
  explicit TForm1(QWidget* parent = nullptr);
  explicit TForm1(const QString& settingsFile, QWidget* parent = nullptr);
  ~TForm1() override;

  Ui::TForm1* ui;
  // The notebook's pages, in their order.
  TTowerPage* TowerPage;
  TPatternPage* PatternPage;
  TFeedPage* FeedPage;
  TBedPage* BedPage;
  TCalcPage* CalcPage;
  TSpeedPage* SpeedPage;
  TMiscPage* MiscPage;
  // The control desk: the terminal pane behind MemoTerminal, the connection, the manual commands.
  TTerminal* Terminal;
  TConnection* Connection;
  TManualControl* ManualControl;

  // Start-up: settings, then the remembered page.
  void FormCreate();
  // Close steps: port cycled, settings saved.
  void FormClose();

  void TabbedNotebook1Change(int index);
  void ButtonSaveOptionsClick();
  void BitBtnMailToClick();
  void BitBtnDonateClick();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void PrinterCameOnline() override;
  void PrinterWentOffline() override;
  void PrinterFailed() override;
  void HotEndTemperatureRead(double celsius) override;
  void TemperatureReported(const THotEndReading& hotEnd, const std::optional<THotEndReading>& bed) override;

  QString settingsFile_;
  bool shownOnce_ = false;
};
