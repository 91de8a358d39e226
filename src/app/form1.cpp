/*
 * Builds the main window, connects its parts and passes printer events on to them. The constructor
 * creates the pages, then the desk parts, then the global hooks and signal connections, and loads
 * the settings last. Printer replies arrive through the private listener interface and are
 * forwarded to Connection and FeedPage. Closing runs the other way: the print is ended, the port
 * cycled, the settings saved, and the destructor then takes the parts down before the layout.
 */
#include "app/form1.h"

#include <QCloseEvent>

#include "app/control_names.h"
#include "app/desk/connection.h"
#include "app/desk/manual_control.h"
#include "app/desk/print_guard.h"
#include "app/desk/terminal.h"
#include "app/enter_key.h"
#include "app/pages/bed_page.h"
#include "app/pages/calc_page.h"
#include "app/pages/feed_page.h"
#include "app/pages/misc_page.h"
#include "app/pages/pattern_page.h"
#include "app/pages/speed_page.h"
#include "app/pages/tower_page.h"
#include "app/window_looks.h"
#include "link/connect.h"
#include "ui/help_links.h"
#include "ui/notice.h"
#include "ui/on_click.h"
#include "ui/settings.h"
#include "ui_form1.h"

TForm1::TForm1(QWidget* parent) : TForm1(SettingsFile(), parent) {}

// The flags leave out a maximise button, as the size is fixed below.
TForm1::TForm1(const QString& settingsFile, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      ui(new Ui::TForm1),
      settingsFile_(settingsFile) {
  setFont(WindowFont());
  ui->setupUi(this);
  setFixedSize(kWindowSize);
  // The pages build their charts and tool groups first, so the looks and the caption fitting reach
  // their controls too.
  FeedPage = new TFeedPage(*ui);
  SpeedPage = new TSpeedPage(*ui);
  BedPage = new TBedPage(*ui);
  TowerPage = new TTowerPage(*ui);
  PatternPage = new TPatternPage(*ui, settingsFile_);
  CalcPage = new TCalcPage(*ui);
  MiscPage = new TMiscPage(*ui);
  ApplyWindowLooks(this, *ui);

  Terminal = new TTerminal(ui->MemoTerminal);
  Connection = new TConnection(*ui, this);
  ManualControl = new TManualControl(*ui, *Terminal, settingsFile_, this);
  // The sink is global and holds a bare pointer to Terminal, so the destructor has to clear it
  // before the memo and its terminal go.
  TerminalSink = [terminal = Terminal](const std::string& line) { terminal->Append(line); };
  OfflineNoticeHandler = [] { ShowNotice(QStringLiteral("Подключитесь к принтеру."), true, kLightRed); };
  SetPrinterReplyListener(this);
  // Jogging switched the printer's software endstops off: on again before the link closes; a halted
  // printer restarts with them on.
  connect(Connection, &TConnection::Disconnecting, BedPage, &TBedPage::RestoreSoftwareEndstops);
  connect(Connection, &TConnection::PrinterHalted, BedPage, &TBedPage::ForgetSoftwareEndstops);

  OnClick(ui->BitBtnMailTo, this, &TForm1::BitBtnMailToClick);
  OnClick(ui->BitBtnDonate, this, &TForm1::BitBtnDonateClick);
  OnClick(ui->ButtonSaveOptions, this, &TForm1::ButtonSaveOptionsClick);
  connect(ui->TabbedNotebook1, &QTabWidget::currentChanged, this, &TForm1::TabbedNotebook1Change);
  // Created after the pages, because the router only watches controls that exist at this moment.
  new TEnterKeyRouter(this, [this] { ManualControl->ButtontGCodeSendClick(); });
  NameMainWindowControls(this);

  // Runs last: it uses Connection and ManualControl, and its page switch relies on the
  // currentChanged connection above.
  FormCreate();
}

TForm1::~TForm1() {
  // The hooks are cleared only when the removal returns true; otherwise they are left as they are.
  if (RemovePrinterReplyListener(this)) {
    TerminalSink = nullptr;
    OfflineNoticeHandler = nullptr;
  }
  // The parts read the layout through `ui` and watch its controls, which send events while they go:
  // the parts go first.
  for (QObject* part : std::initializer_list<QObject*>{Connection, ManualControl, TowerPage, PatternPage, FeedPage,
                                                       BedPage, CalcPage, SpeedPage, MiscPage}) {
    // ManualControl is a child of this window, and deleting it here also takes it off the child
    // list, so it is not deleted twice. Terminal is not listed because it is a child of the memo
    // and goes with it.
    delete part;
  }
  // Frees only the structure of pointers; the controls themselves are deleted by the QWidget base
  // afterwards.
  delete ui;
}

void TForm1::FormCreate() {
  // Comes first, since the steps below read entries it fills: SettingsLoaded proposes a port only
  // if the entry is still empty, and the page name is read back from its entry.
  LoadFormSettings(this, settingsFile_);
  Connection->SettingsLoaded();
  ManualControl->LoadHistory();
  const QString remembered = ui->TDBEditCurrentPage->text();
  QTabWidget* notebook = ui->TabbedNotebook1;
  for (int index = 0; index < notebook->count(); ++index) {
    // Pages are found by caption, not by index, so a remembered name survives a change of page
    // order. If no caption matches, the current page stays.
    if (notebook->tabText(index).compare(remembered, Qt::CaseInsensitive) == 0) {
      notebook->setCurrentIndex(index);
      break;
    }
  }
}

void TForm1::FormClose() {
  // With false no M112 is sent: an ordinary close must not halt the printer's firmware.
  Connection->CyclePort(false);
  SaveFormSettings(this, settingsFile_);
}

void TForm1::TabbedNotebook1Change(int index) {
  // The entry serves as the page's storage: FormCreate reads the name back from it at the next
  // start.
  ui->TDBEditCurrentPage->setText(ui->TabbedNotebook1->tabText(index));
}

void TForm1::ButtonSaveOptionsClick() {
  // A failed save has shown its error box; it must not be followed by "Сохранено.".
  if (SaveFormSettings(this, settingsFile_)) ShowNotice(QStringLiteral("Сохранено."), true, TooltipColour());
}

void TForm1::BitBtnMailToClick() {
  OpenLink(Descramble(MailLinkCode));
}

void TForm1::BitBtnDonateClick() {
  OpenLink(Descramble(DonateLinkCode));
}

void TForm1::PrinterCameOnline() {
  Connection->ShowOnline();
}

void TForm1::PrinterWentOffline() {
  Connection->ShowOffline();
  FeedPage->PrinterWentOffline();
}

void TForm1::PrinterFailed() {
  // Disconnects first, so that the error look is the last one put on the label.
  Connection->ButtonDisConnectClick();
  Connection->ShowPrinterError();
}

void TForm1::HotEndTemperatureRead(double celsius) {
  FeedPage->ShowHotEndTemperature(celsius);
}

void TForm1::TemperatureReported(const THotEndReading& hotEnd, const std::optional<THotEndReading>& bed) {
  FeedPage->RecordTemperature(hotEnd, bed);
}

void TForm1::closeEvent(QCloseEvent* event) {
  // Can block for up to 15 seconds while the cancel goes out, handling events meanwhile. False
  // means the user chose to keep printing, so the window stays open and the port is left alone.
  if (!ConfirmEndOfPrint(this)) {
    event->ignore();
    return;
  }
  FormClose();
  event->accept();
}

void TForm1::showEvent(QShowEvent* event) {
  // Only the first show centres the window; shown again later, it stays where the user moved it.
  if (!shownOnce_) CentreOnScreen(this);
  shownOnce_ = true;
  QWidget::showEvent(event);
}
