// The form of a printer profile (module profile_dialog): every field of TPrintProfile with its unit,
// the bed as a rectangle or a round bed (an imported outline of another shape is kept unless the
// user picks one of the two), the start and end G-code and the name. OK is refused while an entry is
// no number or the profile has a fault.
#pragma once

#include <QDialog>
#include <optional>
#include <vector>

#include "pattern/print_profile.h"

class QCheckBox;
class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QRadioButton;

class TProfileDialog : public QDialog {
  Q_OBJECT

 public:
  TProfileDialog(QWidget* parent, const TPrintProfile& profile);

  // The profile as the form holds it; none while an entry is no number.
  std::optional<TPrintProfile> Edited() const;

  void accept() override;

 private:
  // A number field of the profile and its entry.
  struct NumberField {
    double TPrintProfile::*field;
    QLineEdit* edit;
  };

  // Shows what is wrong with the form and enables OK only when nothing is.
  void ShowFault();
  QLineEdit* AddNumber(QWidget* parent, const char* objectName, const QString& caption, double value);

  TPrintProfile original_;
  std::vector<NumberField> numbers_;
  QLineEdit* name_;
  QRadioButton* rectangle_;
  QRadioButton* round_;
  QRadioButton* polygon_;
  QLineEdit* minX_;
  QLineEdit* maxX_;
  QLineEdit* minY_;
  QLineEdit* maxY_;
  QLineEdit* diameter_;
  QCheckBox* firmwareRetraction_;
  QPlainTextEdit* startGcode_;
  QPlainTextEdit* endGcode_;
  QLabel* fault_;
  QDialogButtonBox* buttons_;
};

// The outline of a round bed of that diameter centred on 0,0, as a polygon.
std::vector<TBedPoint> RoundBedOutline(double diameterMm);
