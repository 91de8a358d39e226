/*
 * Turns a sliced G-code file into a test tower whose temperature or other setting changes level by
 * level, and prints that tower or another chosen file. A click takes one of two routes,
 * whole-number temperatures when the panel reports no setting, a SettingTower otherwise. Each
 * route checks its values, asks for the file, builds the level table and ends in ProcessTower,
 * which changes the panels and the remembered path after a successful rewrite. Printing is
 * separate: the page owns the job, and the print panel and the notices follow it through a plain
 * pointer.
 */
#include "app/pages/tower_page.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QFileDialog>
#include <QStringList>
#include <QUrl>
#include <string>
#include <utility>

#include "app/panels/print_panel.h"
#include "app/panels/tower_choice_panel.h"
#include "app/panels/tower_panel.h"
#include "gcode/gcode.h"
#include "link/print_job.h"
#include "ui/checks.h"
#include "ui/help_links.h"
#include "ui/notice.h"
#include "ui/on_click.h"
#include "ui_form1.h"

std::function<QString(QWidget*)> TempColumnChooseFile = [](QWidget* parent) {
  return QFileDialog::getOpenFileName(parent, QString(), QString(),
                                      QStringLiteral("Файлы gcode (*.gcode);;Все файлы (*)"));
};

std::function<void(const QString&)> TempColumnOpenResult = [](const QString& path) {
  QDesktopServices::openUrl(QUrl::fromLocalFile(path));
};

namespace {

// Where the level choice stands: under the table of levels, above the notes.
const QRect kChoicePanelGeometry{8, 262, 697, 132};
// Starts 4 pixels under the choice panel, which ends at 262 + 132 = 394.
const QRect kPrintPanelGeometry{8, 398, 697, 126};

// Both limits are themselves allowed; a NaN fails both comparisons and is refused.
bool LevelHeightAllowed(double heightMm) {
  return heightMm >= kTowerMinLevelHeightMm && heightMm <= kTowerMaxLevelHeightMm;
}

}  // namespace

TTowerPage::TTowerPage(Ui::TForm1& ui)
    : QObject(ui.TabPage1),
      TowerPanel(new TTowerPanel(ui.TabPage1)),
      ChoicePanel(new TTowerChoicePanel(ui.TabPage1, kChoicePanelGeometry)),
      PrintPanel(new TPrintPanel(ui.TabPage1)),
      ui_(ui) {
  PrintPanel->setGeometry(kPrintPanelGeometry);
  // The path is read at the click, not at connection, so the latest tower is printed.
  connect(PrintPanel, &TPrintPanel::printTowerAsked, this, [this] { PrintFile(towerPath_); });
  connect(PrintPanel, &TPrintPanel::printFileAsked, this, [this] {
    const QString path = TempColumnChooseFile(ui_.TabPage1->window());
    if (!path.isEmpty()) PrintFile(path);
  });
  OnClick(ui_.ButtonTempColumn, this, &TTowerPage::ButtonTempColumnClick);
  OnClick(ui_.ButtonOpenTempColumnSTL, this, &TTowerPage::ButtonOpenTempColumnSTLClick);
}

// The job is destroyed with the members, after this body, so the panel has to let go of it first.
// The panel must still exist at this point.
TTowerPage::~TTowerPage() {
  PrintPanel->SetJob(nullptr);
}

void TTowerPage::PrintFile(const QString& path) {
  // Going on would replace job_ and so destroy a job that is still printing.
  if (job_ && job_->Active()) {
    ShowNotice(QString::fromStdString(LongRunBusyText()), true, kLightRed);
    return;
  }
  std::unique_ptr<TPrintJob> job = StartFilePrint(path);
  // Without a new job the panel and the earlier finished job stay as they were.
  if (!job) return;
  PrintPanel->SetJob(job.get());
  // The end of a print (finished, cancelled, a fault with its line and height) is told, not only shown.
  connect(job.get(), &TPrintJob::stateChanged, this, [this, printing = job.get()] {
    // The job is the sender of the signal, so the captured pointer is valid here. Changes that
    // leave the job active raise no notice.
    if (!printing->Active()) {
      const bool failed = printing->State() == TPrintState::kFailed;
      ShowNotice(QString::fromStdString(printing->EndReason()), true, failed ? kLightRed : TooltipColour());
    }
  });
  // Comes last because the assignment destroys the previous job, and by now the panel already
  // points to the new one.
  job_ = std::move(job);
}

void TTowerPage::ButtonOpenTempColumnSTLClick() {
  OpenDocument(kTowerModelDocument);
}

void TTowerPage::ButtonTempColumnClick() {
  const std::optional<TowerSetting> setting = TowerPanel->Setting();
  // Every entry is checked, so each faulty one is flagged, not only the first.
  const auto check = setting ? CheckFloatEdit : CheckIntEdit;
  // Temperatures have to be whole numbers, while the other settings take fractions; the level
  // height takes fractions on both routes.
  const bool fromOk = check(ui_.TDBEditTFrom);
  const bool toOk = check(ui_.TDBEditTTo);
  const bool stepOk = check(ui_.TDBEditTStep);
  const bool heightOk = CheckFloatEdit(TowerPanel->LevelHeightEdit());
  if (!fromOk || !toOk || !stepOk || !heightOk) return;
  const auto heightMm = static_cast<double>(EditFloatValue(TowerPanel->LevelHeightEdit()));
  const bool notch = ui_.CheckBoxBorderInTempColumn->isChecked();
  if (!setting) {
    TempColumnStart(EditIntValue(ui_.TDBEditTFrom), EditIntValue(ui_.TDBEditTTo),
                    EditIntValue(ui_.TDBEditTStep), notch, heightMm);
    return;
  }
  SettingTowerStart(SettingTower{*setting, static_cast<double>(EditFloatValue(ui_.TDBEditTFrom)),
                                 static_cast<double>(EditFloatValue(ui_.TDBEditTTo)),
                                 static_cast<double>(EditFloatValue(ui_.TDBEditTStep)), heightMm, notch});
}

void TTowerPage::TempColumnStart(int32_t bound1, int32_t bound2, int32_t step, bool notch,
                                 double levelHeightMm) {
  // Entries of 200 and 240 become bound1 = 240 and bound2 = 200, the max and min that
  // TempColumnProcess takes in that order.
  if (bound2 > bound1) std::swap(bound1, bound2);
  // Tested before the levels are counted, so the count is judged with a positive step.
  if (step < 1) {
    ShowNotice(QStringLiteral("Шаг должен быть не меньше 1."), true, kLightRed);
    return;
  }
  if (!TempColumnLevelsAllowed(bound1, bound2, step)) {
    ShowNotice(QStringLiteral("Должно быть не больше 10 температур."), true, kLightRed);
    return;
  }
  // The last check before the dialog: the user picks a file once the numbers are accepted.
  if (!LevelHeightAllowed(levelHeightMm)) {
    ShowNotice(QStringLiteral("Высота уровня: от 1 до 50 мм."), true, kLightRed);
    return;
  }
  const QString path = TempColumnChooseFile(ui_.TabPage1->window());
  if (path.isEmpty()) return;
  TempColumnProcess(path, bound1, bound2, step, notch, levelHeightMm);
}

// Relies on TempColumnStart for ordered bounds and a valid step and height; none of them is
// checked again here.
void TTowerPage::TempColumnProcess(const QString& path, int32_t max, int32_t min, int32_t step, bool notch,
                                   double levelHeightMm) {
  QStringList levels{QStringLiteral("Башня: Температура (temperature, °C), уровни по %1 мм")
                         .arg(QString::fromStdString(FormatGCodeNumber(levelHeightMm)))};
  TTowerLevels values{"temperature", QStringLiteral("Температура"), QStringLiteral("°C"), levelHeightMm, {}};
  const int64_t count = TempColumnLevelCount(max, min, step);
  // Levels count from 1. The title holds index 0 of the rows, so level 3 is levels[3] but
  // values.values[2]; both lists must grow together.
  for (int64_t level = 1; level <= count; ++level) {
    const int32_t temperature = TempColumnLevelTemperature(max, min, step, level);
    levels << QString::fromStdString(
        TowerLevelRow(level, levelHeightMm, "M104 S" + std::to_string(temperature)));
    values.values.push_back(temperature);
  }
  ProcessTower(
      path, TempColumnOutputName(path.toStdString(), max, min, step),
      [&](const std::string& input, const std::string& output) {
        TempColumnRewriteFile(input, output, max, min, step, notch, levelHeightMm);
        // A temperature tower has no warning to add to the report.
        return std::string();
      },
      levels, std::move(values));
}

void TTowerPage::SettingTowerStart(const SettingTower& tower) {
  const std::string fault = SettingTowerFault(tower);
  // An empty fault text means the tower is acceptable; otherwise the text itself is the notice.
  if (!fault.empty()) {
    ShowNotice(QString::fromStdString(fault), true, kLightRed);
    return;
  }
  const QString path = TempColumnChooseFile(ui_.TabPage1->window());
  if (path.isEmpty()) return;
  SettingTowerProcess(path, tower);
}

void TTowerPage::SettingTowerProcess(const QString& path, const SettingTower& tower) {
  const TowerSettingInfo& info = TowerSettingOf(tower.setting);
  QStringList levels{QString::fromStdString(SettingTowerTitle(tower))};
  TTowerLevels values{
      info.name, QString::fromUtf8(info.caption), QString::fromUtf8(info.unit), tower.levelHeightMm, {}};
  for (int64_t level = 1; level <= SettingTowerLevelCount(tower); ++level) {
    levels << QString::fromStdString(SettingTowerLevelLine(tower, level));
    values.values.push_back(SettingTowerLevelValue(tower, level));
  }
  ProcessTower(
      path, SettingTowerOutputName(path.toStdString(), tower),
      [&](const std::string& input, const std::string& output) {
        // The rewrite runs first, as an argument, and the warning is worked out from what it
        // returns.
        return SettingTowerShortColumnWarning(tower, SettingTowerRewriteFile(input, output, tower));
      },
      levels, std::move(values));
}

// Nothing on the page changes until the rewrite has succeeded. After either caught error the
// earlier tower keeps its table, its path and its print button; other exceptions pass through to
// the caller.
void TTowerPage::ProcessTower(
    const QString& path, const std::string& output,
    const std::function<std::string(const std::string& input, const std::string& output)>& rewrite,
    const QStringList& levels, TTowerLevels values) {
  const std::string input = path.toStdString();
  std::string warning;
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
  if (!warning.empty()) report += QLatin1Char('\n') + QString::fromUtf8(warning);
  ShowNotice(report, true, TooltipColour());
  TowerPanel->ShowLevels(levels);
  ChoicePanel->ShowTower(std::move(values));
  // Set before the panel offers the tower for printing, as the print button reads this path.
  towerPath_ = outputPath;
  PrintPanel->SetTowerReady(true);
  TempColumnOpenResult(outputPath);
}
