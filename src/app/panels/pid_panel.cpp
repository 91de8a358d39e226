/*
 * Builds the controls of a heater tuning and keeps them in step with the tuner, which does the
 * work with the printer. A start checks the entries and hands the tuner a request; its signals
 * then bring back the cycle count, the printer's values and the end of the run. A finished run
 * leaves its result in tuned_, and tunedHeater_ remembers which heater it belongs to, so that
 * applying it later reaches the right one. ShowRunning switches the controls between idle and
 * tuning, and changing the heater discards whatever was shown for the other.
 */
#include "app/panels/pid_panel.h"

#include <QCheckBox>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include "app/pictures/temp_graph.h"
#include "gcode/gcode.h"
#include "ui/checks.h"
#include "ui/named_widget.h"
#include "ui/notice.h"

namespace {

constexpr int kRowHeight = 24;
constexpr int kValueWidth = 90;

QString ValueText(double value) {
  return QString::fromStdString(FormatGCodeNumber(value));
}

}  // namespace

TPidPanel::TPidPanel(QWidget* page, TTempGraph* graph, QCheckBox* display, QLineEdit* feedTemperature)
    : QGroupBox(QStringLiteral("Настройка PID нагревателя"), page),
      tuner_(this),
      graph_(graph),
      display_(display),
      feedTemperature_(feedTemperature) {
  setObjectName(QStringLiteral("GroupBoxPid"));
  setAccessibleName(title());

  Caption(this, QStringLiteral("Нагреватель:"), {10, 24, 80, 20});
  hotEnd_ = Place(new QRadioButton(QStringLiteral("Сопло"), this), QStringLiteral("TDBRadioButtonPidHotEnd"),
                  {92, 24, 70, 20}, QStringLiteral("Сопло"));
  bed_ = Place(new QRadioButton(QStringLiteral("Стол"), this), QStringLiteral("TDBRadioButtonPidBed"),
               {164, 24, 60, 20}, QStringLiteral("Стол"));
  // Checked before the toggled signal is connected, so HeaterChanged does not run here, while
  // fan_, the value cells and apply_ are still unset pointers.
  hotEnd_->setChecked(true);
  Caption(this, QStringLiteral("Температура, °C"), {236, 24, 104, 20});
  target_ = Place(new QLineEdit(this), QStringLiteral("EditPidTarget"), {342, 22, 45, kRowHeight},
                  QStringLiteral("Температура, °C"));
  Caption(this, QStringLiteral("Циклов"), {400, 24, 50, 20});
  cycles_ = Place(new QLineEdit(QString::number(kPidDefaultCycles), this), QStringLiteral("TDBEditPidCycles"),
                  {452, 22, 35, kRowHeight}, QStringLiteral("Циклов"));
  fan_ = Place(new QCheckBox(QStringLiteral("Обдув детали на полную"), this),
               QStringLiteral("TDBCheckBoxPidFan"), {500, 24, 190, 20},
               QStringLiteral("Обдув детали на полную"));

  start_ =
      Place(new QPushButton(QStringLiteral("Запустить настройку PID"), this),
            QStringLiteral("ButtonPidStart"), {10, 54, 190, 25}, QStringLiteral("Запустить настройку PID"));
  stop_ = Place(new QPushButton(QStringLiteral("Остановить"), this), QStringLiteral("ButtonPidStop"),
                {206, 54, 110, 25}, QStringLiteral("Остановить"));
  // Two lines: a failure names the firmware's own words.
  progress_ = Place(new QLabel(this), QStringLiteral("LabelPidProgress"), {328, 50, 360, 36},
                    QStringLiteral("Ход настройки"));
  progress_->setWordWrap(true);

  const QString names[3] = {QStringLiteral("Kp"), QStringLiteral("Ki"), QStringLiteral("Kd")};
  const QString printerRow = QStringLiteral("В принтере");
  const QString tunedRow = QStringLiteral("Новые");
  Caption(this, printerRow, {10, 110, 100, 20});
  Caption(this, tunedRow, {10, 134, 100, 20});
  for (int column = 0; column < 3; ++column) {
    // The columns start at 112, 202 and 292, and the last ends at 382, just short of the apply
    // button at 400.
    const int x = 112 + column * kValueWidth;
    Caption(this, names[column], {x, 88, kValueWidth, 20});
    printerCells_[column] =
        Place(new QLabel(QStringLiteral("—"), this), QStringLiteral("LabelPidPrinter") + names[column],
              {x, 110, kValueWidth, 20}, printerRow + QLatin1Char(' ') + names[column]);
    tunedCells_[column] =
        Place(new QLabel(QStringLiteral("—"), this), QStringLiteral("LabelPidTuned") + names[column],
              {x, 134, kValueWidth, 20}, tunedRow + QLatin1Char(' ') + names[column]);
  }
  apply_ = Place(new QPushButton(QStringLiteral("Применить новые значения"), this),
                 QStringLiteral("ButtonPidApply"), {400, 120, 200, 25},
                 QStringLiteral("Применить новые значения"));
  auto* hint = Caption(
      this,
      QStringLiteral("Чтобы значения остались после выключения принтера, нажмите «Сохранить в ЕЕПРОМ»."),
      {10, 158, 680, 20});
  hint->setObjectName(QStringLiteral("LabelPidHint"));
  // Has to follow the creation of the buttons, since it uses start_, stop_, both heater choices
  // and apply_. With tuned_ still empty it leaves apply_ off.
  ShowRunning(false);

  connect(start_, &QPushButton::clicked, this, &TPidPanel::StartClick);
  connect(stop_, &QPushButton::clicked, &tuner_, &TPidTuner::Stop);
  connect(apply_, &QPushButton::clicked, this, &TPidPanel::ApplyClick);
  // The two radio buttons share a parent and so exclude each other: choosing either one toggles
  // hotEnd_, and one connection covers both directions.
  connect(hotEnd_, &QRadioButton::toggled, this, &TPidPanel::HeaterChanged);
  // textEdited comes from typing and not from setText, so the defaults written by HeaterChanged
  // and showEvent do not count as the user's entry.
  connect(target_, &QLineEdit::textEdited, this, [this] { targetEdited_ = true; });

  connect(&tuner_, &TPidTuner::PrinterValues, this,
          [this](std::optional<TPidValues> values) { ShowValues(printerCells_, values); });
  connect(&tuner_, &TPidTuner::Progress, this, [this](int done, int cycles) {
    progress_->setText(QStringLiteral("Цикл %1 из %2").arg(done).arg(cycles));
  });
  connect(&tuner_, &TPidTuner::Finished, this, [this](TPidValues values) {
    ShowRunning(false);
    tuned_ = values;
    ShowValues(tunedCells_, values);
    // ShowRunning above ran while tuned_ was still empty, cleared by StartClick, and so left this
    // button off. It is turned on here, now that there is a result.
    apply_->setEnabled(true);
    progress_->setText(QStringLiteral("Готово: сравните новые значения с прежними и примените их."));
  });
  connect(&tuner_, &TPidTuner::Failed, this, [this](const QString& reason) {
    ShowRunning(false);
    progress_->setText(reason);
    // A firmware error also takes the printer offline right after this line, with a notice of its
    // own; the reason is shown after it, so it is the one left on screen.
    QTimer::singleShot(0, this, [reason] { ShowNotice(reason, true, kLightRed); });
  });
  connect(&tuner_, &TPidTuner::Stopped, this, [this] {
    ShowRunning(false);
    progress_->setText(QStringLiteral("Настройка остановлена, нагреватель выключен."));
  });

  // Closing the window ends a tuning before the port closes, so the heater is switched off.
  page->window()->installEventFilter(this);
}

// An event filter sees the close event before the window's own handler does, which gives the order
// the constructor relies on. The event is then passed on, so the window still closes as usual.
bool TPidPanel::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Close && watched == window()) tuner_.Stop();
  return QGroupBox::eventFilter(watched, event);
}

// Runs at each showing, so the target follows the page's temperature until the user types one. The
// bed is left out because its default comes from a constant, set in HeaterChanged.
void TPidPanel::showEvent(QShowEvent* event) {
  // The page's temperature is loaded with the settings after this panel is built.
  if (!targetEdited_ && Heater() == TPidHeater::HotEnd) target_->setText(feedTemperature_->text());
  QGroupBox::showEvent(event);
}

TPidHeater TPidPanel::Heater() const {
  return bed_->isChecked() ? TPidHeater::Bed : TPidHeater::HotEnd;
}

// Returns the target to the new heater's default, even if the user had typed one for the other.
// ShowRunning disables both choices during a tuning, so the user cannot get here in the middle of
// one.
void TPidPanel::HeaterChanged() {
  targetEdited_ = false;
  const bool hotEnd = Heater() == TPidHeater::HotEnd;
  target_->setText(hotEnd ? feedTemperature_->text() : QString::number(kPidDefaultBedTargetC));
  fan_->setEnabled(hotEnd);
  // The values shown belong to the other heater.
  ShowValues(printerCells_, std::nullopt);
  ShowValues(tunedCells_, std::nullopt);
  // tunedHeater_ still names the earlier heater, so its result must go together with the cells;
  // otherwise the button could send values that are no longer on screen.
  tuned_.reset();
  apply_->setEnabled(false);
  progress_->clear();
}

// Both limits are allowed values: with 3 and 10, an entry of 10 passes and 11 is flagged. The text
// is converted only after CheckIntEdit has accepted it.
bool TPidPanel::CheckRange(QLineEdit* edit, int lowest, int highest) {
  if (!CheckIntEdit(edit)) return false;
  const int32_t value = EditIntValue(edit);
  if (value >= lowest && value <= highest) return true;
  FlagBadInput(edit, QStringLiteral(" Допустимо от %1 до %2 ").arg(lowest).arg(highest));
  return false;
}

void TPidPanel::StartClick() {
  if (tuner_.Running()) return;
  const TPidHeater heater = Heater();
  const TPidLimits limits = PidTargetLimits(heater);
  if (!CheckRange(target_, limits.MinTargetC, limits.MaxTargetC)) return;
  if (!CheckRange(cycles_, kPidMinCycles, kPidMaxCycles)) return;
  // The fan box keeps its tick while it is disabled for the bed, so the heater is tested again
  // here to keep the fan out of a bed tuning.
  const TPidRequest request{heater, EditIntValue(target_), EditIntValue(cycles_),
                            fan_->isChecked() && heater == TPidHeater::HotEnd};

  // The earlier result is dropped before the tuner is asked. After a refusal the controls return
  // to idle, but apply_ stays off because tuned_ is empty.
  ShowRunning(true);
  ShowValues(tunedCells_, std::nullopt);
  tuned_.reset();
  if (!tuner_.Start(request)) {
    ShowRunning(false);
    ShowNotice(tuner_.RefusalText(), true, kLightRed);
    return;
  }
  // Kept apart from the radio buttons, so ApplyClick addresses the heater that was tuned.
  tunedHeater_ = heater;
  display_->setChecked(true);
  if (heater == TPidHeater::Bed) graph_->ShowBed();
  // The graph holds this target until ShowRunning(false) releases it. For the bed at 60 °C the
  // call is HoldTarget(true, 60).
  graph_->HoldTarget(heater == TPidHeater::Bed, request.TargetC);
}

void TPidPanel::ApplyClick() {
  if (!tuned_ || tuner_.Running()) return;
  if (!tuner_.Apply(tunedHeater_, *tuned_)) {
    ShowNotice(tuner_.RefusalText(), true, kLightRed);
    return;
  }
  // The printer's row is filled from what the tuner reads back, not copied from tuned_, so it
  // shows the printer's answer to the change.
  ShowValues(printerCells_, tuner_.ReadPrinterValues(tunedHeater_));
  ShowNotice(QStringLiteral("Значения применены."), true, TooltipColour());
}

// Taking the array by reference fixes its length at three, in the order Kp, Ki, Kd of the
// captions. The zeros for missing values never reach the screen: the cells then get a dash.
void TPidPanel::ShowValues(QLabel* const (&cells)[3], const std::optional<TPidValues>& values) {
  const double numbers[3] = {values ? values->Kp : 0, values ? values->Ki : 0, values ? values->Kd : 0};
  for (int column = 0; column < 3; ++column) {
    cells[column]->setText(values ? ValueText(numbers[column]) : QStringLiteral("—"));
  }
}

// Called with false after every outcome, including a refused start, so the graph's held target is
// released in one place. apply_ needs both an idle tuner and a result.
void TPidPanel::ShowRunning(bool running) {
  if (!running) graph_->HoldTarget(false, std::nullopt);
  start_->setEnabled(!running);
  stop_->setEnabled(running);
  hotEnd_->setEnabled(!running);
  bed_->setEnabled(!running);
  apply_->setEnabled(!running && tuned_.has_value());
}
