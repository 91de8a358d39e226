// The page "Температура пластика": the entries are checked, the setting and the level height taken
// from the page's setting choice, the sliced file chosen, rewritten beside itself and opened, and the
// table of its levels shown. Temperature towers: the bounds ordered and limited to 10 levels. The
// button beside them opens the model of the column.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>

#include "tools/setting_tower.h"
#include "tools/temp_column.h"

namespace Ui {
class TForm1;
}
class QWidget;
class TPrintJob;
class TPrintPanel;
class TTowerChoicePanel;
class TTowerPanel;
struct TTowerLevels;

// Asks for the sliced file in a dialog over `parent`; an empty path means the user cancelled.
// Replaceable for tests.
extern std::function<QString(QWidget* parent)> TempColumnChooseFile;
// Opens the finished file with its associated program. Replaceable for tests.
extern std::function<void(const QString& path)> TempColumnOpenResult;

class TTowerPage : public QObject {
  Q_OBJECT

 public:
  explicit TTowerPage(Ui::TForm1& ui);
  ~TTowerPage() override;

  // The choice of setting, the level height and the table of levels.
  TTowerPanel* TowerPanel;
  // The choice of the printed tower's best level and the keeping of its value.
  TTowerChoicePanel* ChoicePanel;
  // The print of the tower just written, or of any file.
  TPrintPanel* PrintPanel;

  void ButtonTempColumnClick();
  void ButtonOpenTempColumnSTLClick();
  // Prints the file over the link, shown on the print panel; a file that cannot be printed or a
  // printer that cannot print now is told in a notice.
  void PrintFile(const QString& path);

  // Orders the bounds, refuses a step below 1, more than 10 levels and a level height out of range,
  // asks for the file, processes it.
  void TempColumnStart(int32_t bound1, int32_t bound2, int32_t step, bool notch,
                       double levelHeightMm = kTempColumnLevelHeightMm);
  // Rewrites `path` into the output file beside it, reports the new name and opens it. A file that
  // cannot be opened, or that never reaches the first level boundary (its output is removed), is
  // reported in a notice; later failures propagate to the top-level error report.
  void TempColumnProcess(const QString& path, int32_t max, int32_t min, int32_t step, bool notch,
                         double levelHeightMm = kTempColumnLevelHeightMm);

  // The same for a tower of another setting: refuses its faults, asks for the file, processes it;
  // a column lower than the tower is written with a warning in the report.
  void SettingTowerStart(const SettingTower& tower);
  void SettingTowerProcess(const QString& path, const SettingTower& tower);

 private:
  // Rewrites `path` into `output` with `rewrite` (which returns a warning, empty when there is none),
  // reports the result, shows the table of levels and opens the new file.
  void ProcessTower(
      const QString& path, const std::string& output,
      const std::function<std::string(const std::string& input, const std::string& output)>& rewrite,
      const QStringList& levels, TTowerLevels values);

  Ui::TForm1& ui_;
  QString towerPath_;  // the tower written last
  std::unique_ptr<TPrintJob> job_;
};
