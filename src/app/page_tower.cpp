/*
 * Turns a sliced file into a test tower whose temperature or other setting changes from level to
 * level. The button handler checks the entries and branches: without a chosen setting it goes
 * through TempColumnStart, otherwise through SettingTowerStart. Each of these refuses bad limits
 * before asking for a file, then a Process function builds the table of levels and names the
 * output. Both paths meet in ProcessTower, which runs the rewrite passed to it and shows the table
 * and the new file only if that succeeds.
 */
#include "app/page_tower.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QFile>
#include <QFileDialog>
#include <QStringList>
#include <QUrl>
#include <string>
#include <utility>

#include "app/form1.h"
#include "app/tower_panel.h"
#include "gcode/gcode.h"
#include "ui/checks.h"
#include "ui/notice.h"
#include "ui_form1.h"

// A cancelled dialog gives a null string, which passes the callers' isEmpty() test and ends the
// run without a notice.
std::function<QString()> TempColumnChooseFile = [] {
  return QFileDialog::getOpenFileName(MainForm(), QString(), QString(),
                                      QStringLiteral("Файлы gcode (*.gcode);;Все файлы (*)"));
};

// fromLocalFile keeps characters such as '#' or '%' in a file name from being read as URL syntax.
std::function<void(const QString&)> TempColumnOpenResult = [](const QString& path) {
  QDesktopServices::openUrl(QUrl::fromLocalFile(path));
};

namespace {

// Looks the panel up by type on each call, so no pointer to it is kept here; the result is null
// when the form has no such child.
TTowerPanel* Panel() {
  return MainForm()->findChild<TTowerPanel*>();
}

// Both limits are inclusive, and a NaN fails the comparisons and is refused. Only the temperature
// tower uses this; a setting tower is judged by SettingTowerFault.
bool LevelHeightAllowed(double heightMm) {
  return heightMm >= kTowerMinLevelHeightMm && heightMm <= kTowerMaxLevelHeightMm;
}

// Rewrites `path` into `output` with `rewrite` (which returns a warning, empty when there is none),
// reports the result, shows the table of levels and opens the new file.
void ProcessTower(
    const QString& path, const std::string& output,
    const std::function<std::string(const std::string& input, const std::string& output)>& rewrite,
    const QStringList& levels) {
  const std::string input = path.toStdString();
  std::string warning;
  // Just these two errors end in a notice here. Any other exception leaves the function before the
  // report, so no table is shown and no file opened for a failed rewrite.
  try {
    warning = rewrite(input, output);
  } catch (const TowerOpenError&) {
    ShowNotice(QStringLiteral("Ошибка открытия файла ") + path, true, kLightRed);
    return;
  } catch (const TowerNoLevelsError& e) {
    ShowNotice(QString::fromUtf8(e.what()), true, kLightRed);
    return;
  }
  const QString outputPath = QString::fromStdString(output);
  QString report = QStringLiteral("Файл обработан, новый файл: ") + outputPath;
  // A warning does not stop the run: it becomes a second line of the success report.
  if (!warning.empty()) report += QLatin1Char('\n') + QString::fromUtf8(warning);
  ShowNotice(report, true, TooltipColour());
  if (TTowerPanel* panel = Panel()) panel->ShowLevels(levels);
  TempColumnOpenResult(outputPath);
}

}  // namespace

void TForm1::ButtonTempColumnClick() {
  TTowerPanel* panel = Panel();
  // An empty optional means the temperature tower, whose bounds and step must be integers; a
  // chosen setting may have fractional ones.
  const std::optional<TowerSetting> setting = panel->Setting();
  // Every entry is checked, so each faulty one is flagged, not only the first.
  const auto check = setting ? CheckFloatEdit : CheckIntEdit;
  const bool fromOk = check(ui->TDBEditTFrom);
  const bool toOk = check(ui->TDBEditTTo);
  const bool stepOk = check(ui->TDBEditTStep);
  const bool heightOk = CheckFloatEdit(panel->LevelHeightEdit());
  if (!fromOk || !toOk || !stepOk || !heightOk) return;
  const auto heightMm = static_cast<double>(EditFloatValue(panel->LevelHeightEdit()));
  const bool notch = ui->CheckBoxBorderInTempColumn->isChecked();
  if (!setting) {
    TempColumnStart(EditIntValue(ui->TDBEditTFrom), EditIntValue(ui->TDBEditTTo),
                    EditIntValue(ui->TDBEditTStep), notch, heightMm);
    return;
  }
  // The bounds go on in the order they were typed: unlike TempColumnStart, this path does not swap
  // them.
  SettingTowerStart(SettingTower{*setting, static_cast<double>(EditFloatValue(ui->TDBEditTFrom)),
                                 static_cast<double>(EditFloatValue(ui->TDBEditTTo)),
                                 static_cast<double>(EditFloatValue(ui->TDBEditTStep)), heightMm, notch});
}

void TempColumnStart(int32_t bound1, int32_t bound2, int32_t step, bool notch, double levelHeightMm) {
  // From here on bound1 is the maximum: entries 180 and 220 become 220 and 180, the order
  // TempColumnProcess expects.
  if (bound2 > bound1) std::swap(bound1, bound2);
  // Tested before the level count, so the level functions are not called with a zero or negative
  // step.
  if (step < 1) {
    ShowNotice(QStringLiteral("Шаг должен быть не меньше 1."), true, kLightRed);
    return;
  }
  if (!TempColumnLevelsAllowed(bound1, bound2, step)) {
    ShowNotice(QStringLiteral("Должно быть не больше 10 температур."), true, kLightRed);
    return;
  }
  if (!LevelHeightAllowed(levelHeightMm)) {
    ShowNotice(QStringLiteral("Высота уровня: от 1 до 50 мм."), true, kLightRed);
    return;
  }
  const QString path = TempColumnChooseFile();
  if (path.isEmpty()) return;
  TempColumnProcess(path, bound1, bound2, step, notch, levelHeightMm);
}

void TempColumnProcess(const QString& path, int32_t max, int32_t min, int32_t step, bool notch,
                       double levelHeightMm) {
  QStringList levels{QStringLiteral("Башня: Температура (temperature, °C), уровни по %1 мм")
                         .arg(QString::fromStdString(FormatGCodeNumber(levelHeightMm)))};
  // Levels are numbered from 1, and the title is already in the list, so 5 levels give 6 rows.
  // They are built before the file is touched.
  const int64_t count = TempColumnLevelCount(max, min, step);
  for (int64_t level = 1; level <= count; ++level) {
    const std::string command = "M104 S" + std::to_string(TempColumnLevelTemperature(max, min, step, level));
    levels << QString::fromStdString(TowerLevelRow(level, levelHeightMm, command));
  }
  // The lambda captures by reference, which holds because ProcessTower calls it before returning
  // and does not store it.
  ProcessTower(
      path, TempColumnOutputName(path.toStdString(), max, min, step),
      [&](const std::string& input, const std::string& output) {
        TempColumnRewriteFile(input, output, max, min, step, notch, levelHeightMm);
        // This rewrite has no warning to give; the empty string only fits it to the signature
        // ProcessTower shares between both towers.
        return std::string();
      },
      levels);
}

void SettingTowerStart(const SettingTower& tower) {
  // An empty text means the tower is acceptable; otherwise the text itself is the notice.
  const std::string fault = SettingTowerFault(tower);
  if (!fault.empty()) {
    ShowNotice(QString::fromStdString(fault), true, kLightRed);
    return;
  }
  const QString path = TempColumnChooseFile();
  if (path.isEmpty()) return;
  SettingTowerProcess(path, tower);
}

void SettingTowerProcess(const QString& path, const SettingTower& tower) {
  QStringList levels{QString::fromStdString(SettingTowerTitle(tower))};
  for (int64_t level = 1; level <= SettingTowerLevelCount(tower); ++level) {
    levels << QString::fromStdString(SettingTowerLevelLine(tower, level));
  }
  ProcessTower(
      path, SettingTowerOutputName(path.toStdString(), tower),
      [&](const std::string& input, const std::string& output) {
        // The inner call runs first and writes the output; its result then decides the warning, so
        // a warning always comes with a finished file.
        return SettingTowerShortColumnWarning(tower, SettingTowerRewriteFile(input, output, tower));
      },
      levels);
}
