// The main window Form1: the notebook of calibration tools and the printer control desk.
// Its handlers are spread over the app files by page (page_*.cpp, manual_control.cpp, ...);
// form1.cpp builds the window from form1.ui and wires every component to its handler.
#pragma once

#include <QWidget>
#include <memory>

namespace Ui {
class TForm1;
}
class QCloseEvent;
class QCompleter;
class QShowEvent;
class QTimer;
class TCommandHistory;
class TCommandLine;
class TSpeedChart;
class TTempGraph;
class TTerminal;

class TForm1 : public QWidget {
  Q_OBJECT

 public:
  // The settings live in SettingsFile(); the second form names another file (tests, portable use).
  explicit TForm1(QWidget* parent = nullptr);
  explicit TForm1(const QString& settingsFile, QWidget* parent = nullptr);
  ~TForm1() override;

  Ui::TForm1* ui;
  // The temperature query clock (3000 ms, running from start).
  QTimer* Timer1;
  // The pane behind MemoTerminal; Flush shows queued lines at once.
  TTerminal* Terminal;
  // The hot end's temperature graph on the page "Подача прутка".
  TTempGraph* TempGraph;
  // The speed test's chart on the page "Скорости".
  TSpeedChart* SpeedChart;
  // The commands typed in ComboBoxGCodeSend, kept in a file beside the settings.
  std::unique_ptr<TCommandHistory> CommandHistory;

  // Start-up: settings, then the remembered page.
  void FormCreate();
  // Close steps: port cycled, settings saved.
  void FormClose();

 public slots:
  // Window and notebook.
  void TabbedNotebook1Change(int index);
  void ButtonClearTerminalClick();
  void ButtonSaveOptionsClick();
  void BitBtnMailToClick();
  void BitBtnDonateClick();
  void ButtonOpenTempColumnSTLClick();
  void ButtonPicMKSClick();
  void Timer1Timer();

  // Manual control desk.
  void ButtonConnectClick();
  void ButtonDisConnectClick();
  void ButtonEmergencyStopClick();
  void ButtonCurrentPositionClick();
  void ButtonAbsPositionClick();
  void ButtontGCodeSendClick();

  // Temperature tower page.
  void ButtonTempColumnClick();

  // Filament feed page.
  void ButtonOnHotEndClick();
  void ButtonOffHotEndClick();
  void CheckBoxConrolTempClick();
  void ButtonFeedFilametClick();
  void ButtonFeedFilametLengthRealClick();
  void ButtonSaveEEPROMClick();

  // Bed zero page.
  void ButtonHomeClick();
  void PanelMotionZOnOffClick();
  void ListBoxMotionZEnter();
  void ListBoxMotionZExit();
  void ListBoxMotionZKeyDown(int qtKey);
  void ButtonBedItNullClick();
  void ButtonDriveOffClick();

  // Filament calculator page.
  void ButtonFilamentLengthCalculateClick();
  void ButtonFilamentDensityCalculateClick();
  void ButtonFilamentMassCalculateClick();

  // Speed test page.
  void ButtonSpeedTestClick();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void ApplyLooks();
  void FitCaptions();
  void WireHandlers();
  void WatchEnterKey();
  void RefreshPortCompleter();
  // Closes, reopens and closes the port; with `stopPrinter`, an online printer gets M112 first.
  void CyclePort(bool stopPrinter);
  // Jogging switched the printer's software endstops off: back on as jogging, the bed page or the
  // connection ends.
  void RestoreSoftwareEndstops();

  void PlaceCharts();

  QString settingsFile_;
  QCompleter* portCompleter_;
  TCommandLine* commandLine_;
  bool shownOnce_ = false;
  bool softwareEndstopsOff_ = false;  // "M211 S0" went out for jogging
};

// The application's main window, for modules that reach its components by name.
TForm1* MainForm();
