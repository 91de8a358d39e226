/*
 * Works out one filament value from the diameter and two others: the constructor ties each button
 * to a handler that checks its three input fields, passes their values to a formula and writes the
 * answer into the remaining field, where the next calculation can read it.
 */
#include "app/pages/calc_page.h"

#include <QLineEdit>

#include "gcode/gcode.h"
#include "tools/filament.h"
#include "ui/checks.h"
#include "ui/on_click.h"
#include "ui_form1.h"

namespace {

// Shared by mass and density; the length is an integer and bypasses it.
QString GCodeNumberText(long double value) {
  return QString::fromStdString(FormatGCodeNumber(static_cast<double>(value)));
}

}  // namespace

// The tab is the QObject parent, so it deletes this page with itself. Only a reference to the
// form's widgets is kept, so ui must outlive the page.
TCalcPage::TCalcPage(Ui::TForm1& ui) : QObject(ui.TabPage4), ui_(ui) {
  OnClick(ui_.ButtonFilamentLengthCalculate, this, &TCalcPage::ButtonFilamentLengthCalculateClick);
  OnClick(ui_.ButtonFilamentDensityCalculate, this, &TCalcPage::ButtonFilamentDensityCalculateClick);
  OnClick(ui_.ButtonFilamentMassCalculate, this, &TCalcPage::ButtonFilamentMassCalculateClick);
}

void TCalcPage::ButtonFilamentMassCalculateClick() {
  // The values are read only after all three checks pass; a failure leaves the old result in
  // place.
  if (!CheckFloatEdit(ui_.TDBEditFilamentDiametr) || !CheckIntEdit(ui_.TDBEditFilamentLength) ||
      !CheckFloatEdit(ui_.TDBEditFilamentDensity)) {
    return;
  }
  const long double mass =
      FilamentMass(EditFloatValue(ui_.TDBEditFilamentDiametr), EditIntValue(ui_.TDBEditFilamentLength),
                   EditFloatValue(ui_.TDBEditFilamentDensity));
  ui_.TDBEditFilamentMass->setText(GCodeNumberText(mass));
}

void TCalcPage::ButtonFilamentDensityCalculateClick() {
  if (!CheckFloatEdit(ui_.TDBEditFilamentDiametr) || !CheckIntEdit(ui_.TDBEditFilamentLength) ||
      !CheckFloatEdit(ui_.TDBEditFilamentMass)) {
    return;
  }
  const long double density =
      FilamentDensity(EditFloatValue(ui_.TDBEditFilamentDiametr), EditIntValue(ui_.TDBEditFilamentLength),
                      EditFloatValue(ui_.TDBEditFilamentMass));
  ui_.TDBEditFilamentDensity->setText(GCodeNumberText(density));
}

void TCalcPage::ButtonFilamentLengthCalculateClick() {
  if (!CheckFloatEdit(ui_.TDBEditFilamentDiametr) || !CheckFloatEdit(ui_.TDBEditFilamentDensity) ||
      !CheckFloatEdit(ui_.TDBEditFilamentMass)) {
    return;
  }
  // int64_t holds lengths beyond the 32-bit range, and QString::number prints them without an
  // exponent.
  const int64_t length =
      FilamentLength(EditFloatValue(ui_.TDBEditFilamentDiametr), EditFloatValue(ui_.TDBEditFilamentDensity),
                     EditFloatValue(ui_.TDBEditFilamentMass));
  ui_.TDBEditFilamentLength->setText(QString::number(length));
}
