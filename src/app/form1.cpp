#include "app/form1.h"

#include <QAbstractItemView>
#include <QCloseEvent>
#include <QCompleter>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QSerialPortInfo>
#include <QStringListModel>
#include <QTimer>

#include <algorithm>

#include "app/bed_mesh_panel.h"
#include "app/control_names.h"
#include "app/pid_panel.h"
#include "app/printer_reply.h"
#include "app/speed_chart.h"
#include "app/temp_graph.h"
#include "app/terminal.h"
#include "app/tower_panel.h"
#include "link/connect.h"
#include "ui/command_history.h"
#include "ui/notice.h"
#include "ui/settings.h"
#include "ui_form1.h"

namespace {

TForm1* gMainForm = nullptr;

constexpr int kTemperatureQueryIntervalMs = 3000;
constexpr int kFontPixels = 13;
constexpr int kSmallFontPixels = 11;
constexpr int kClientWidth = 1128;
constexpr int kClientHeight = 731;
// Room beside the longest port name in the port list: item padding and a scroll bar.
constexpr int kPortListMarginPx = 40;
// The charts fill the empty parts of their pages: below the feed page's three rows of controls, and
// below the speed page's progress label, down to where the other pages' memos end.
const QRect kTempGraphGeometry{8, 104, 697, 355};
// The heater tuning group under the graph, whose curves follow the heater being tuned.
const QRect kPidPanelGeometry{8, 465, 697, 184};
const QRect kSpeedChartGeometry{8, 266, 697, 383};
const QRect kBedMeshGeometry{8, 136, 697, 512};

const QColor kSilver{192, 192, 192};
const QColor kMailGreen{0, 128, 0};
const QColor kDonateRed{255, 0, 0};

QFont ArialFont(int pixels) {
  QFont font(QStringLiteral("Arial"));
  font.setPixelSize(pixels);
  return font;
}

void SetColour(QWidget* widget, QPalette::ColorRole role, const QColor& colour) {
  QPalette palette = widget->palette();
  palette.setColor(role, colour);
  widget->setPalette(palette);
}

// Enter in a memo is a line break and a focused push button clicks itself; everywhere else Enter
// belongs to the window's default button.
bool PassesEnterToDefaultButton(const QWidget* widget) {
  if (widget->focusPolicy() == Qt::NoFocus) return false;
  if (qobject_cast<const QPushButton*>(widget) != nullptr) return false;
  if (qobject_cast<const QPlainTextEdit*>(widget) != nullptr) return false;
  // The line edit inside the combo box hands its keys to the combo box, which is watched itself.
  if (qobject_cast<const QComboBox*>(widget->parentWidget()) != nullptr) return false;
  return true;
}

bool IsEnter(const QEvent* event) {
  if (event->type() != QEvent::KeyPress) return false;
  const int key = static_cast<const QKeyEvent*>(event)->key();
  return key == Qt::Key_Return || key == Qt::Key_Enter;
}

}  // namespace

TForm1* MainForm() { return gMainForm; }

TForm1::TForm1(QWidget* parent) : TForm1(SettingsFile(), parent) {}

TForm1::TForm1(const QString& settingsFile, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint),
      ui(new Ui::TForm1),
      Timer1(new QTimer(this)),
      Terminal(nullptr),
      TempGraph(nullptr),
      SpeedChart(nullptr),
      CommandHistory(std::make_unique<TCommandHistory>(TCommandHistory::FileBeside(settingsFile))),
      settingsFile_(settingsFile),
      portCompleter_(new QCompleter(this)),
      commandLine_(nullptr) {
  gMainForm = this;
  setFont(ArialFont(kFontPixels));
  ui->setupUi(this);
  setFixedSize(kClientWidth, kClientHeight);
  // The charts and tool groups first, so the looks and the caption fitting reach their controls too.
  PlaceCharts();
  ApplyLooks();

  Terminal = new TTerminal(ui->MemoTerminal);
  commandLine_ = new TCommandLine(ui->ComboBoxGCodeSend, *CommandHistory);
  TerminalSink = [terminal = Terminal](const std::string& line) { terminal->Append(line); };
  OfflineNoticeHandler = [] {
    ShowNotice(QStringLiteral("Подключитесь к принтеру."), true, kLightRed);
  };

  portCompleter_->setModel(new QStringListModel(portCompleter_));
  portCompleter_->setCaseSensitivity(Qt::CaseInsensitive);
  ui->TDBEditComPort->setCompleter(portCompleter_);

  Timer1->setObjectName(QStringLiteral("Timer1"));
  Timer1->setInterval(kTemperatureQueryIntervalMs);
  WireHandlers();
  WatchEnterKey();
  NameMainWindowControls(this);
  Timer1->start();

  FormCreate();
}

TForm1::~TForm1() {
  if (gMainForm == this) {
    gMainForm = nullptr;
    TerminalSink = nullptr;
    OfflineNoticeHandler = nullptr;
  }
  delete ui;
}

void TForm1::ApplyLooks() {
  SetColour(this, QPalette::Window, palette().color(QPalette::Button));
  for (QLabel* notice : {ui->Label1, ui->Label3, ui->Label8}) {
    notice->setFont(ArialFont(kSmallFontPixels));
  }
  SetColour(ui->Label1, QPalette::Window, TooltipColour());
  SetColour(ui->Label3, QPalette::Window, TooltipColour());
  SetColour(ui->Label8, QPalette::Window, kLightRed);
  SetColour(ui->LabelPrinterOnline, QPalette::WindowText, kSilver);
  SetColour(ui->BitBtnMailTo, QPalette::ButtonText, kMailGreen);
  SetColour(ui->BitBtnDonate, QPalette::ButtonText, kDonateRed);
  QFont bold = ui->BitBtnDonate->font();
  bold.setBold(true);
  ui->BitBtnDonate->setFont(bold);
  SetColour(ui->TDBEditTFrom, QPalette::Base, Qt::white);
  SetColour(ui->MemoTerminal, QPalette::Base, palette().color(QPalette::Button));
  // The panel is opaque, hiding the list box that lies under it; its caption is painted on it and
  // clicks go to the panel itself.
  ui->PanelMotionZOnOff->setAutoFillBackground(true);
  ui->PanelMotionZOnOffCaption->setAttribute(Qt::WA_TransparentForMouseEvents);
  for (int page = 0; page < ui->TabbedNotebook1->count(); ++page) {
    QWidget* sheet = ui->TabbedNotebook1->widget(page);
    sheet->setAutoFillBackground(true);
    SetColour(sheet, QPalette::Window, palette().color(QPalette::Button));
  }
  FitCaptions();
}

// The layout's widths were measured in the fonts of the original platform. A one-line caption
// that renders wider here grows to the right, as an auto-sized label would, instead of being cut.
void TForm1::FitCaptions() {
  for (QWidget* widget : findChildren<QWidget*>()) {
    const auto* label = qobject_cast<QLabel*>(widget);
    const bool oneLineLabel = label != nullptr && !label->wordWrap();
    const bool checkOrRadio = qobject_cast<QCheckBox*>(widget) != nullptr ||
                              qobject_cast<QRadioButton*>(widget) != nullptr;
    if (!oneLineLabel && !checkOrRadio) continue;
    const int needed = widget->sizeHint().width();
    if (needed > widget->width()) widget->resize(needed, widget->height());
  }
}

void TForm1::PlaceCharts() {
  TempGraph = new TTempGraph(ui->TabPage2);
  TempGraph->setObjectName(QStringLiteral("TempGraph"));
  TempGraph->setGeometry(kTempGraphGeometry);
  auto* pidPanel = new TPidPanel(ui->TabPage2, TempGraph, ui->CheckBoxConrolTemp, ui->TDBEditTempHotEnd);
  pidPanel->setGeometry(kPidPanelGeometry);
  SpeedChart = new TSpeedChart(ui->TabPage5);
  SpeedChart->setObjectName(QStringLiteral("SpeedChart"));
  SpeedChart->setGeometry(kSpeedChartGeometry);
  (new TBedMeshPanel(ui->TabPage3))->setGeometry(kBedMeshGeometry);
  new TTowerPanel(ui->TabPage1);  // the tower page's setting choice
}

void TForm1::WireHandlers() {
  const std::pair<QPushButton*, void (TForm1::*)()> buttons[] = {
      {ui->ButtonConnect, &TForm1::ButtonConnectClick},
      {ui->ButtonDisConnect, &TForm1::ButtonDisConnectClick},
      {ui->ButtonEmergencyStop, &TForm1::ButtonEmergencyStopClick},
      {ui->ButtonCurrentPosition, &TForm1::ButtonCurrentPositionClick},
      {ui->ButtonAbsPosition, &TForm1::ButtonAbsPositionClick},
      {ui->ButtonClearTerminal, &TForm1::ButtonClearTerminalClick},
      {ui->ButtontGCodeSend, &TForm1::ButtontGCodeSendClick},
      {ui->BitBtnMailTo, &TForm1::BitBtnMailToClick},
      {ui->BitBtnDonate, &TForm1::BitBtnDonateClick},
      {ui->ButtonSaveOptions, &TForm1::ButtonSaveOptionsClick},
      {ui->ButtonTempColumn, &TForm1::ButtonTempColumnClick},
      {ui->ButtonOpenTempColumnSTL, &TForm1::ButtonOpenTempColumnSTLClick},
      {ui->ButtonOnHotEnd, &TForm1::ButtonOnHotEndClick},
      {ui->ButtonOffHotEnd, &TForm1::ButtonOffHotEndClick},
      {ui->ButtonFeedFilamet, &TForm1::ButtonFeedFilametClick},
      {ui->ButtonFeedFilametLengthReal, &TForm1::ButtonFeedFilametLengthRealClick},
      {ui->ButtonSaveEEPROM, &TForm1::ButtonSaveEEPROMClick},
      {ui->ButtonHome, &TForm1::ButtonHomeClick},
      {ui->ButtonBedItNull, &TForm1::ButtonBedItNullClick},
      {ui->ButtonSaveEEPROM2, &TForm1::ButtonSaveEEPROMClick},
      {ui->ButtonDriveOff, &TForm1::ButtonDriveOffClick},
      {ui->ButtonFilamentLengthCalculate, &TForm1::ButtonFilamentLengthCalculateClick},
      {ui->ButtonFilamentDensityCalculate, &TForm1::ButtonFilamentDensityCalculateClick},
      {ui->ButtonFilamentMassCalculate, &TForm1::ButtonFilamentMassCalculateClick},
      {ui->ButtonSpeedTest, &TForm1::ButtonSpeedTestClick},
      {ui->ButtonPicMKS, &TForm1::ButtonPicMKSClick},
  };
  for (const auto& [button, handler] : buttons) {
    connect(button, &QPushButton::clicked, this, handler);
    // A focused button is clicked by Enter as well as by the space bar.
    button->setAutoDefault(true);
  }

  // The check box's handler also runs when a program changes it.
  connect(ui->CheckBoxConrolTemp, &QCheckBox::toggled, this, &TForm1::CheckBoxConrolTempClick);
  for (QRadioButton* step : {ui->RadioButton005, ui->RadioButton010, ui->RadioButton100}) {
    connect(step, &QRadioButton::toggled, this, [this](bool selected) {
      if (selected) PanelMotionZOnOffClick();
    });
  }
  connect(ui->TabbedNotebook1, &QTabWidget::currentChanged, this, &TForm1::TabbedNotebook1Change);
  connect(Timer1, &QTimer::timeout, this, &TForm1::Timer1Timer);

  ui->PanelMotionZOnOff->installEventFilter(this);
  ui->ListBoxMotionZ->installEventFilter(this);
  ui->TDBEditComPort->installEventFilter(this);
}

void TForm1::WatchEnterKey() {
  for (QWidget* widget : findChildren<QWidget*>()) {
    if (PassesEnterToDefaultButton(widget)) widget->installEventFilter(this);
  }
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
  if (watched == ui->PanelMotionZOnOff && event->type() == QEvent::MouseButtonRelease) {
    const auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() == Qt::LeftButton &&
        ui->PanelMotionZOnOff->rect().contains(mouse->position().toPoint())) {
      PanelMotionZOnOffClick();
    }
    return false;
  }
  if (watched == ui->ListBoxMotionZ) {
    if (event->type() == QEvent::FocusIn) ListBoxMotionZEnter();
    if (event->type() == QEvent::FocusOut) ListBoxMotionZExit();
    if (event->type() == QEvent::KeyPress) {
      ListBoxMotionZKeyDown(static_cast<QKeyEvent*>(event)->key());
    }
  }
  if (watched == ui->TDBEditComPort && event->type() == QEvent::FocusIn) RefreshPortCompleter();
  if (IsEnter(event)) {
    auto* widget = qobject_cast<QWidget*>(watched);
    if (widget != nullptr && PassesEnterToDefaultButton(widget)) {
      ButtontGCodeSendClick();
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void TForm1::RefreshPortCompleter() {
  QStringList ports;
  for (const QSerialPortInfo& port : QSerialPortInfo::availablePorts()) {
    ports << port.portName() << port.systemLocation();
  }
  ports.removeDuplicates();
  static_cast<QStringListModel*>(portCompleter_->model())->setStringList(ports);
  // The port entry is narrow; the list of names opens as wide as the longest one needs.
  QAbstractItemView* list = portCompleter_->popup();
  const QFontMetrics metrics(list->font());
  int widestPx = 0;
  for (const QString& name : ports) widestPx = std::max(widestPx, metrics.horizontalAdvance(name));
  list->setMinimumWidth(widestPx + kPortListMarginPx);
}

void TForm1::FormCreate() {
  LoadFormSettings(this, settingsFile_);
  CommandHistory->Load();
  commandLine_->Refresh();
  const QString remembered = ui->TDBEditCurrentPage->text();
  QTabWidget* notebook = ui->TabbedNotebook1;
  for (int index = 0; index < notebook->count(); ++index) {
    if (notebook->tabText(index).compare(remembered, Qt::CaseInsensitive) == 0) {
      notebook->setCurrentIndex(index);
      break;
    }
  }
}

void TForm1::FormClose() {
  CyclePort(false);
  SaveFormSettings(this, settingsFile_);
}

void TForm1::TabbedNotebook1Change(int index) {
  ui->TDBEditCurrentPage->setText(ui->TabbedNotebook1->tabText(index));
  if (ui->TabbedNotebook1->widget(index) != ui->ListBoxMotionZ->parentWidget()) RestoreSoftwareEndstops();
}

void TForm1::ButtonClearTerminalClick() { Terminal->Clear(); }

void TForm1::closeEvent(QCloseEvent* event) {
  FormClose();
  event->accept();
}

void TForm1::showEvent(QShowEvent* event) {
  if (!shownOnce_) {
    shownOnce_ = true;
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
      QRect frame = frameGeometry();
      frame.moveCenter(screen->geometry().center());
      move(frame.topLeft());
    }
  }
  QWidget::showEvent(event);
}
