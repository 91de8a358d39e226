// The choice of a printed tower's level; see tower_choice_panel.h.
#include "app/panels/tower_choice_panel.h"

#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <cmath>

#include "gcode/gcode.h"
#include "gcode/printer_report.h"
#include "link/connect.h"
#include "link/long_run.h"
#include "link/reply_watch.h"
#include "ui/checks.h"
#include "ui/named_widget.h"
#include "ui/notice.h"

namespace {

// Lets the user pick the best level of a printed tower and turns it into a value to use from then
// on. ShowTower() loads a tower and resets the controls; a level then comes from the combo box, a
// measured height or ChooseLevelNumber(), and these ways end in ShowChoice(), which writes the
// result text. SendToPrinter() builds on that choice: it sends the value, reads it back and only
// then may enable the EEPROM button. Levels are numbered from 1, while combo indexes and the
// vector of values start at 0.
const QString kOffline = QStringLiteral("Подключитесь к принтеру.");

QString Number(double value) {
  return QString::fromStdString(FormatGCodeDecimals(value, 3));
}

}  // namespace

TTowerChoicePanel::TTowerChoicePanel(QWidget* page, const QRect& geometry)
    : QGroupBox(QStringLiteral("Выбор уровня"), page),
      level_(Place(new QComboBox(this), "ComboBoxTowerLevel", {60, 20, 200, 24}, QStringLiteral("Уровень"))),
      heightLabel_(Caption(this, QStringLiteral("или высота на башне, мм"), {268, 24, 160, 16})),
      height_(Place(new QLineEdit(this), "EditTowerMeasuredHeight", {432, 20, 50, 24},
                    QStringLiteral("Высота на башне, мм"))),
      choose_(Place(new QPushButton(QStringLiteral("Выбрать уровень"), this), "ButtonChooseTowerLevel",
                    {490, 19, 140, 25}, QStringLiteral("Выбрать уровень"))),
      flowLabel_(Caption(this, QStringLiteral("Поток при печати"), {8, 54, 110, 16})),
      flowRatio_(Place(new QLineEdit(QStringLiteral("1.00"), this), "EditTowerPrintedFlow", {120, 50, 44, 24},
                       QStringLiteral("Поток при печати"))),
      result_(Place(new QPlainTextEdit(this), "MemoTowerChoice", {176, 50, 350, 74},
                    QStringLiteral("Значение выбранного уровня"))),
      toPrinter_(Place(new QPushButton(QStringLiteral("Отправить в принтер"), this),
                       "ButtonTowerValueToPrinter", {534, 50, 155, 25},
                       QStringLiteral("Отправить в принтер"))),
      eeprom_(Place(new QPushButton(QStringLiteral("Сохранить в ЕЕПРОМ"), this), "ButtonTowerValueEEPROM",
                    {534, 76, 155, 25}, QStringLiteral("Сохранить в ЕЕПРОМ"))),
      copy_(Place(new QPushButton(QStringLiteral("Копировать"), this), "ButtonTowerValueCopy",
                  {534, 102, 155, 25}, QStringLiteral("Копировать"))) {
  setObjectName(QStringLiteral("GroupBoxTowerChoice"));
  setGeometry(geometry);
  Caption(this, QStringLiteral("Уровень"), {8, 24, 50, 16});
  result_->setReadOnly(true);
  result_->setPlaceholderText(QStringLiteral("Напечатайте башню и выберите лучший уровень."));
  connect(choose_, &QPushButton::clicked, this, &TTowerChoicePanel::ChooseLevel);
  // This signal comes only from the user's picks, so setCurrentIndex() in ChooseLevelNumber() does
  // not show the choice a second time.
  connect(level_, &QComboBox::activated, this, [this](int index) { ShowChoice(index + 1); });
  connect(toPrinter_, &QPushButton::clicked, this, &TTowerChoicePanel::SendToPrinter);
  connect(eeprom_, &QPushButton::clicked, this, &TTowerChoicePanel::SaveToEeprom);
  connect(copy_, &QPushButton::clicked, this, &TTowerChoicePanel::CopyValue);
  ShowTower({});
}

void TTowerChoicePanel::ShowTower(TTowerLevels tower) {
  tower_ = std::move(tower);
  // The former choice goes together with its tower, and the buttons below stay off until
  // ShowChoice() runs. The first item added to the combo box becomes the current one, so level 1
  // is preselected.
  valueText_.clear();
  level_->clear();
  for (size_t i = 0; i < tower_.values.size(); ++i) {
    level_->addItem(QStringLiteral("%1: %2 %3").arg(i + 1).arg(Number(tower_.values[i]), tower_.unit));
  }
  result_->clear();
  const bool any = !tower_.values.empty();
  level_->setEnabled(any);
  heightLabel_->setVisible(tower_.byHeight);
  height_->setVisible(tower_.byHeight);
  height_->setEnabled(any);
  choose_->setEnabled(any);
  const bool flow = tower_.setting == "flow";
  flowLabel_->setVisible(flow);
  flowRatio_->setVisible(flow);
  toPrinter_->setEnabled(false);
  eeprom_->setEnabled(false);
  copy_->setEnabled(false);
}

void TTowerChoicePanel::ChooseLevel() {
  if (tower_.values.empty()) return;
  // A filled height entry takes precedence over the combo box. For a tower that is not read by
  // height the entry is hidden, and any text left in it is ignored.
  if (!tower_.byHeight || height_->text().trimmed().isEmpty()) {
    ShowChoice(level_->currentIndex() + 1);
    return;
  }
  if (!CheckFloatEdit(height_)) return;
  const auto heightMm = static_cast<double>(EditFloatValue(height_));
  const auto count = static_cast<int64_t>(tower_.values.size());
  // Bands give the levels their own bottoms and tops; without them the levels are equally high
  // from 0, so 6 levels of 5 mm reach 30 mm. The message below takes its range from the first and
  // the last band, which requires them in order from the bottom up.
  const bool banded = !tower_.bands.empty();
  const std::optional<int64_t> level = banded ? TowerLevelAtHeight(heightMm, tower_.bands)
                                              : TowerLevelAtHeight(heightMm, tower_.levelHeightMm, count);
  if (!level) {
    const double bottomMm = banded ? tower_.bands.front().bottomMm : 0;
    const double topMm = banded ? tower_.bands.back().topMm : tower_.levelHeightMm * static_cast<double>(count);
    ShowNotice(QStringLiteral("Высота вне башни: башня от %1 до %2 мм.").arg(Number(bottomMm), Number(topMm)),
               true, kLightRed);
    return;
  }
  ChooseLevelNumber(static_cast<int>(*level));
}

// A number outside the tower is ignored. The combo box is moved as well because SendToPrinter()
// takes the level from it, not from the shown text.
void TTowerChoicePanel::ChooseLevelNumber(int level) {
  if (level < 1 || level > static_cast<int>(tower_.values.size())) return;
  level_->setCurrentIndex(level - 1);
  ShowChoice(level);
}

void TTowerChoicePanel::ShowChoice(int level) {
  if (level < 1 || level > static_cast<int>(tower_.values.size())) return;
  const double value = tower_.values[static_cast<size_t>(level - 1)];
  QStringList lines{
      QStringLiteral("Уровень %1: %2 %3 %4").arg(level).arg(tower_.caption, Number(value), tower_.unit)};
  valueText_ = Number(value);
  if (tower_.setting == "flow" || tower_.setting == "flow-ratio") {
    // A flow tower's level is a percent of the ratio printed with; a flow test's item is the ratio.
    if (tower_.setting == "flow" && !CheckFloatEdit(flowRatio_)) return;
    // A flow test's item of 0.98 is the new ratio itself, shown as 0.98 and as 98 % for Cura; a
    // flow tower's percent is first combined with the ratio it was printed with.
    const double ratio =
        tower_.setting == "flow" ? NewFlowRatio(static_cast<double>(EditFloatValue(flowRatio_)), value) : value;
    valueText_ = QString::fromStdString(FormatGCodeDecimals(ratio, 2));
    lines << QStringLiteral("Новый коэффициент потока: %1 (в Cura: %2 %)")
                 .arg(valueText_, QString::fromStdString(FormatGCodeDecimals(ratio * 100, 0)));
  } else if (tower_.setting == "max-volumetric-speed") {
    valueText_ = Number(SafeVolumetricSpeed(value));
    lines << QStringLiteral("Снижено на %1 % от выбранного уровня: %2 %3")
                 .arg(Number(kVolumetricSpeedMarginPercent), valueText_, tower_.unit);
  }
  // Null means that the firmware does not hold this setting, which also keeps the send button off.
  // The command is made from the level's own value, not from the text meant for copying.
  const FirmwareHeldSetting* held = FindFirmwareHeldSetting(tower_.setting);
  if (held) {
    lines << QStringLiteral("Хранит прошивка: %1")
                 .arg(QString::fromStdString(FirmwareSettingCommand(*held, value)));
  }
  const std::vector<SlicerSettingPlace> places = SlicerSettingPlaces(tower_.setting);
  if (!places.empty()) lines << QStringLiteral("Введите в слайсере:");
  for (const SlicerSettingPlace& place : places) {
    lines << QStringLiteral("%1: %2").arg(QString::fromUtf8(place.slicer), QString::fromUtf8(place.where));
  }
  result_->setPlainText(lines.join(QLatin1Char('\n')));
  toPrinter_->setEnabled(held != nullptr);
  // A newly shown choice has not reached the printer yet, so saving waits for SendToPrinter().
  eeprom_->setEnabled(false);
  copy_->setEnabled(true);
  emit levelChosen(level);
}

void TTowerChoicePanel::SendToPrinter() {
  const FirmwareHeldSetting* held = FindFirmwareHeldSetting(tower_.setting);
  const int level = level_->currentIndex() + 1;
  if (!held || level < 1 || level > static_cast<int>(tower_.values.size())) return;
  if (!PrinterOnline) {
    ShowNotice(kOffline, true, kLightRed);
    return;
  }
  // A job that awaits its answers one by one (a print, a tuning) would take these answers for its own.
  const TLongRunClaim claim("сохранение значения");
  if (!claim.Granted()) {
    ShowNotice(QString::fromStdString(LongRunBusyText()), true, kLightRed);
    return;
  }
  const double value = tower_.values[static_cast<size_t>(level - 1)];
  const std::string command = FirmwareSettingCommand(*held, value);
  std::string refused;
  std::optional<double> reported;
  std::optional<bool> eeprom;
  try {
    // The watch has to exist before the command goes out, or a refusal could pass unseen. It lasts
    // until the end of the try block.
    const TReplyWatch watch([&refused](const std::string& line) {
      if (const auto code = ReadUnknownCommand(line)) refused = *code;
    });
    if (!SendGCodeWaitInTurn(command, kSettingsReplyMs)) {
      ShowNotice(QStringLiteral("Принтер не подтвердил команду ") + QString::fromStdString(command), true,
                 kLightRed);
      return;
    }
    // Each step depends on the one before: a refused command is not read back, and without a
    // reported value the EEPROM is not asked about.
    if (refused.empty()) reported = ReadBack(*held, refused);
    if (refused.empty() && reported) eeprom = FirmwareHasEeprom();
  } catch (const AbortException&) {
    ShowNotice(kOffline, true, kLightRed);
    return;
  }
  QString text = result_->toPlainText();
  if (!refused.empty()) {
    text += QStringLiteral("\nПрошивка не знает команду %1: значение не сохранено.")
                .arg(QString::fromStdString(refused));
  } else if (!reported) {
    text += QStringLiteral("\nОтправлено %1, но принтер не сообщил значение.")
                .arg(QString::fromStdString(command));
  } else {
    text +=
        QStringLiteral("\nПринтер: %1").arg(QString::fromStdString(FirmwareSettingCommand(*held, *reported)));
    // The limit is half a unit of the last decimal the setting has. With 2 decimals it is 0.005: a
    // report of 0.04 for 0.042 counts as equal, while 0.05 is 0.008 off and makes the text name
    // the sent value as well.
    if (std::fabs(*reported - value) > 0.5 * std::pow(10.0, -held->decimals)) {
      text += QStringLiteral(" (отправлено %1)").arg(Number(value));
    } else if (eeprom.value_or(true)) {
      text += QStringLiteral(". Нажмите «Сохранить в ЕЕПРОМ», чтобы значение осталось после выключения.");
    } else {
      text += QStringLiteral(". В прошивке нет ЕЕПРОМ: значение действует до выключения принтера.");
    }
  }
  result_->setPlainText(text);
  // Firmware that does not say whether it has an EEPROM is taken to have one; a clear "no" or a
  // missing report keeps the button off.
  eeprom_->setEnabled(reported && eeprom.value_or(true));
}

// Sends the bare code and lets the watch pick the value from the lines that arrive; the last match
// counts. The watch is still alive when the settings report is requested, so it reads those lines
// too. The result is none when no line gives the setting, and `refused` is filled when the
// firmware rejects a command.
std::optional<double> TTowerChoicePanel::ReadBack(const FirmwareHeldSetting& setting, std::string& refused) {
  std::optional<double> found;
  const TReplyWatch watch([&](const std::string& line) {
    if (const std::optional<double> value = ReadFirmwareSetting(setting, line)) found = value;
    if (const auto code = ReadUnknownCommand(line)) refused = *code;
  });
  SendGCodeWaitInTurn(setting.code, kSettingsReplyMs);
  // Firmware that does not answer the bare command still lists the value in its settings report.
  if (!found && refused.empty()) RequestSettingsReport();
  return found;
}

// Tells three cases apart: true or false when a line names the capability, none when no line does.
// SendToPrinter() treats none differently from false, so the two must not be merged.
std::optional<bool> TTowerChoicePanel::FirmwareHasEeprom() {
  std::optional<bool> eeprom;
  const TReplyWatch watch([&eeprom](const std::string& line) {
    if (const std::optional<bool> cap = ReadFirmwareCapability(line, "EEPROM")) eeprom = cap;
  });
  SendGCodeWaitInTurn("M115", kSettingsReplyMs);
  return eeprom;
}

// M500 stores all of the firmware's current settings, not only the value sent from here.
void TTowerChoicePanel::SaveToEeprom() {
  SendGCodeOrWarn("M500");
}

void TTowerChoicePanel::CopyValue() {
  // The clipboard gets the bare number, ready for a slicer's field, and not the lines of the
  // result box.
  if (!valueText_.isEmpty()) QGuiApplication::clipboard()->setText(valueText_);
}
