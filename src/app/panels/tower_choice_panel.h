// "Выбор уровня" of the tower page and the test prints' page: after a tower (or a test print) is
// printed, the user picks the level or item that looked best (from the list, by the height measured
// on the print, or by the caller), and the panel tells how to keep its value: a setting the firmware
// holds is sent to the printer, read back from its report and may be stored in EEPROM; a slicer's
// setting is shown with its place in PrusaSlicer, OrcaSlicer and Cura.
#pragma once

#include <QGroupBox>
#include <QString>
#include <optional>
#include <string>
#include <vector>

#include "tools/tower_choice.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

// The levels of the tower last written.
struct TTowerLevels {
  std::string setting;  // the tower's setting name: "temperature", "fan", "pressure-advance", ...
  QString caption;      // what the user reads: "Температура"
  QString unit;         // "°C", "%", "K", ...
  double levelHeightMm = 0;
  std::vector<double> values;  // level 1 first
  // Levels of differing heights: each one's band, level 1 first (empty: each is levelHeightMm high,
  // the first from the bed up).
  std::vector<TLevelBand> bands = {};
  // False for items side by side on the bed: they are chosen by number, there is no height to measure.
  bool byHeight = true;
};

class TTowerChoicePanel : public QGroupBox {
  Q_OBJECT

 public:
  explicit TTowerChoicePanel(QWidget* page, const QRect& geometry);

  // The tower the choice is about; the previous choice is cleared.
  void ShowTower(TTowerLevels tower);
  // The value of the chosen level as the user keeps it, empty before a choice.
  QString ChosenValueText() const { return valueText_; }
  // Chooses level `level` (1-based) as the list would; a number outside the levels changes nothing.
  void ChooseLevelNumber(int level);

  // Waits for the printer's answers to a setting sent or asked for.
  static constexpr unsigned kSettingsReplyMs = 2000;

 signals:
  // A level was chosen (1-based), by any of the ways.
  void levelChosen(int level);

 private:
  void ChooseLevel();
  void SendToPrinter();
  void SaveToEeprom();
  void CopyValue();
  // The chosen level's value as shown, from the level list.
  void ShowChoice(int level);
  // Asks the printer for the setting's value; none when it did not report it.
  std::optional<double> ReadBack(const FirmwareHeldSetting& setting, std::string& refused);
  // Whether the firmware stores settings (M115 "Cap:EEPROM"); none when it does not say.
  std::optional<bool> FirmwareHasEeprom();

  TTowerLevels tower_;
  QString valueText_;
  QComboBox* level_;
  QLabel* heightLabel_;
  QLineEdit* height_;
  QPushButton* choose_;
  QLabel* flowLabel_;
  QLineEdit* flowRatio_;
  QPlainTextEdit* result_;
  QPushButton* toPrinter_;
  QPushButton* eeprom_;
  QPushButton* copy_;
};
