// The tower page's setting choice; see tower_panel.h.
#include "app/panels/tower_panel.h"

#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include "gcode/printer_report.h"
#include "link/connect.h"
#include "ui/named_widget.h"
#include "ui/notice.h"

namespace {

// Where the panel stands on the page: under the entry row, above the comment memo.
const QRect kPanelGeometry{8, 72, 697, 184};

// The combo box's entry for temperature carries this instead of a setting.
constexpr int kTemperatureEntry = -1;

// A setting the firmware may lack: the command asked about and the warning when it is refused.
struct FirmwareFeature {
  TowerSetting setting;
  // Compared as whole text with the command name read from the printer's refusal, so it has to be
  // the bare command, without parameters.
  const char* command;
  const char* warning;
};

// Settings without an entry here are never asked about. One entry per setting is assumed, since
// asked_ holds a single command and a second match would overwrite the first.
constexpr FirmwareFeature kFirmwareFeatures[] = {
    {TowerSetting::kPressureAdvance, "M900",
     "Прошивка принтера не знает команду M900: linear advance в ней выключен (в стоковых прошивках так "
     "бывает часто), башня не изменит K."},
    {TowerSetting::kInputShaping, "M593",
     "Прошивка принтера не знает команду M593: input shaping есть в Marlin 2.1.2 и новее, если он включён "
     "при сборке прошивки."},
};

}  // namespace

// replies_ hands printer lines to ReplyLine, which reads asked_. The class declares asked_ before
// replies_, so the string is built before the watch and destroyed after it; keep that order.
TTowerPanel::TTowerPanel(QWidget* page)
    : QWidget(page),
      setting_(Named(new QComboBox(this), "ComboBoxTowerSetting", QStringLiteral("Настройка башни"))),
      height_(Named(new QLineEdit(QStringLiteral("10"), this), "EditTowerLevelHeight",
                    QStringLiteral("Высота уровня, мм"))),
      levels_(Named(new QPlainTextEdit(this), "MemoTowerLevels", QStringLiteral("Уровни башни"))),
      copy_(Named(new QPushButton(QStringLiteral("Копировать таблицу"), this), "ButtonCopyTowerLevels",
                  QStringLiteral("Копировать таблицу"))),
      replies_([this](const std::string& line) { ReplyLine(line); }) {
  setObjectName(QStringLiteral("TowerPanel"));
  setGeometry(kPanelGeometry);
  auto* settingLabel = new QLabel(QStringLiteral("Настройка башни"), this);
  auto* heightLabel = new QLabel(QStringLiteral("Высота уровня, мм"), this);
  settingLabel->setGeometry(0, 4, 110, 16);
  setting_->setGeometry(112, 0, 220, 24);
  heightLabel->setGeometry(344, 4, 120, 16);
  height_->setGeometry(466, 0, 44, 24);
  copy_->setGeometry(547, 0, 150, 25);
  // The table fills the rest of the panel: 32 + 152 gives the 184 of kPanelGeometry, and the width
  // is the same 697. Change them together.
  levels_->setGeometry(0, 32, 697, 152);
  levels_->setReadOnly(true);

  // The first item added to an empty combo box becomes the current one, which is what makes
  // temperature the default.
  setting_->addItem(QStringLiteral("Температура, °C"), kTemperatureEntry);
  for (const TowerSettingInfo& info : TowerSettings()) {
    // The item's data is the enum value, which Setting() casts back, so the order of the list is
    // free to change. No setting may have the value -1, or it would read as temperature.
    setting_->addItem(QString::fromUtf8(info.caption) + QStringLiteral(", ") + QString::fromUtf8(info.unit),
                      static_cast<int>(info.setting));
  }
  // Called directly because the signal is connected only afterwards: the selection made while
  // filling the list reaches no slot, and the first placeholder would be missing.
  SettingChosen();
  connect(setting_, &QComboBox::currentIndexChanged, this, &TTowerPanel::SettingChosen);
  connect(copy_, &QPushButton::clicked, this, &TTowerPanel::CopyLevels);
}

std::optional<TowerSetting> TTowerPanel::Setting() const {
  const int entry = setting_->currentData().toInt();
  if (entry == kTemperatureEntry) return std::nullopt;
  return static_cast<TowerSetting>(entry);
}

// Replaces the whole text. The placeholder set by SettingChosen shows only while the table is
// empty, so a table once written stays visible when another setting is picked.
void TTowerPanel::ShowLevels(const QStringList& lines) {
  levels_->setPlainText(lines.join(QLatin1Char('\n')));
}

void TTowerPanel::SettingChosen() {
  const std::optional<TowerSetting> setting = Setting();
  if (!setting) {
    levels_->setPlaceholderText(
        QStringLiteral("Температура сопла: от большей к меньшей, целые градусы, "
                       "не больше 10 уровней."));
    return;
  }
  const TowerSettingInfo& info = TowerSettingOf(*setting);
  // One arg() call with all five strings fills the markers in a single pass, so a "%" inside an
  // inserted unit or command is not taken for a marker.
  levels_->setPlaceholderText(QStringLiteral("%1: от %2 до %3 %4, команда %5… Таблица уровней появится после "
                                             "обработки файла.")
                                  .arg(QString::fromUtf8(info.caption), QString::number(info.min),
                                       QString::number(info.max), QString::fromUtf8(info.unit),
                                       QString::fromUtf8(info.command)));
  for (const FirmwareFeature& feature : kFirmwareFeatures) {
    // With no printer online nothing is sent, and so no warning can follow; connecting later does
    // not repeat the question, choosing the setting again does.
    if (feature.setting != *setting || !PrinterOnline) continue;
    // Without parameters both commands only report; a firmware without them refuses them.
    asked_ = feature.command;
    // asked_ is set before sending, so a refusal is recognised however early it arrives.
    SendGCode(asked_);
  }
}

void TTowerPanel::CopyLevels() {
  QGuiApplication::clipboard()->setText(levels_->toPlainText());
}

// Sees the printer's lines whether or not they answer this panel, so it drops them while no
// question is open. With asked_ "M900", only a line that reports M900 as unknown brings up the
// warning.
void TTowerPanel::ReplyLine(const std::string& line) {
  if (asked_.empty()) return;
  const std::optional<std::string_view> unknown = ReadUnknownCommand(line);
  // A refusal of some other command leaves the question open: while M593 is asked about, an
  // unknown M900 changes nothing.
  if (!unknown || *unknown != asked_) return;
  for (const FirmwareFeature& feature : kFirmwareFeatures) {
    if (asked_ == feature.command) ShowNotice(QString::fromUtf8(feature.warning), true, kLightRed);
  }
  // Cleared only after the loop, which still compares against it. From here further refusals of
  // the same command stay silent until the setting is chosen again.
  asked_.clear();
}
