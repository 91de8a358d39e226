// The page "Тестовые печати": calibration prints printcal makes itself. The printer row on top; the
// choice of test and its range, with the number of items, the time and the filament or the reason
// it cannot be made; the picture of the print; "Сохранить G-код…"; the print over the link, checked
// first against what the firmware can do and followed by the firmware's settings put back; the item
// being printed highlighted in the picture; the best item chosen by a click, by its value or by the
// height measured, and kept through the level choice; for the first layer, Z babysteps during the
// print and the new probe offset afterwards.
#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "pattern/firmware_facts.h"
#include "pattern/pattern.h"

namespace Ui {
class TForm1;
}
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;
class TPatternPreview;
class TPrintJob;
class TPrintPanel;
class TProfilePanel;
class TTowerChoicePanel;
struct TTowerLevels;

// Asks where to save the G-code, starting from `suggested`; an empty path means the user cancelled.
// Replaceable for tests.
extern std::function<QString(QWidget* parent, const QString& suggested)> PatternChooseSaveFile;

// The level choice for the items of a print made for `profile`: the setting kept, the values, the
// bands of height of level prints; an empty setting for the first layer, which keeps nothing there.
TTowerLevels PatternChoiceLevels(const Pattern& pattern, const TPrintProfile& profile);

class TPatternPage : public QObject {
  Q_OBJECT

 public:
  // Builds the page into the notebook's page TabPagePatterns; the printers live in settingsFile.
  TPatternPage(Ui::TForm1& ui, const QString& settingsFile);
  ~TPatternPage() override;

  TProfilePanel* ProfilePanel;
  TPatternPreview* Preview;
  TPrintPanel* PrintPanel;
  TTowerChoicePanel* ChoicePanel;

  // The print made from the page's choices, null while they are refused.
  const Pattern* Made() const { return made_ ? &*made_ : nullptr; }
  // The babysteps of the first layer sent during the print (mm, up positive).
  double BabystepSumMm() const { return babystepSumMm_; }

  // Makes the print from the chosen test, range and printer, and shows it or the refusal.
  void MakeFromPage();
  // Checks the firmware, writes the print into the data folder and prints it.
  void PrintPattern();
  // Prints a file over the link; the one of this page's print has its items followed.
  void PrintFile(const QString& path, std::optional<PatternKind> kind);
  void SaveGCode();
  // Chooses the item whose value the entry beside the save button holds.
  void ChooseByValue();
  // Moves the nozzle by `mm` during the first layer's print (M290) and adds it to the sum.
  void Babystep(double mm);
  // Sends the offered probe offset (M851 Z, M500) and reads it back.
  void WriteZOffset();

 private:
  void KindChanged();
  void ShowFirmwareLine(const QString& text, bool fault);
  void ShowBabystep();
  void FollowProgress();
  void PrintEnded();
  // After a first-layer print: reads the probe offset and offers the new one, or tells how far to move
  // the nozzle where there is no probe.
  void OfferZOffset();
  void SetEditing(bool enabled);

  QWidget* page_;
  QString dataFolder_;  // where a print is written before it streams
  QComboBox* kind_;
  QLabel* fromLabel_;
  QLineEdit* from_;
  QLabel* toLabel_;
  QLineEdit* to_;
  QLabel* stepLabel_;
  QLineEdit* step_;
  QLabel* unit_;
  QLabel* info_;
  QPushButton* save_;
  QLineEdit* value_;
  QPushButton* chooseValue_;
  QLabel* firmware_;
  QGroupBox* babystep_;
  std::vector<QPushButton*> babystepButtons_;
  QLabel* babystepSum_;
  QLabel* offset_;
  QPushButton* writeOffset_;

  std::optional<Pattern> made_;
  std::optional<TPrintProfile> madeFor_;
  std::unique_ptr<TPrintJob> job_;
  // The print the job streams: its kind and items, kept apart from what the page makes meanwhile.
  std::optional<PatternKind> printedKind_;
  std::vector<PatternItem> printedItems_;
  TFirmwareFacts before_;
  double babystepSumMm_ = 0;
  std::optional<double> newZOffsetMm_;
};
