// Filament calculator page: mass, density or length from the other two and the diameter.
// A zero divisor raises its error from the formula, so nothing is written and the field keeps its text.
#include <QLineEdit>

#include "app/form1.h"
#include "gcode/gcode.h"
#include "tools/filament.h"
#include "ui/checks.h"
#include "ui_form1.h"

namespace {

// The result is held as long double and narrowed only here, for the formatter that also writes the
// numbers in G-code commands.
QString GCodeNumberText(long double value) {
  return QString::fromStdString(FormatGCodeNumber(static_cast<double>(value)));
}

}  // namespace

void TForm1::ButtonFilamentMassCalculateClick() {
  // The checks stop at the first field that fails, so one click flags at most one entry and the
  // mass field stays as it was.
  if (!CheckFloatEdit(ui->TDBEditFilamentDiametr) || !CheckIntEdit(ui->TDBEditFilamentLength) ||
      !CheckFloatEdit(ui->TDBEditFilamentDensity)) {
    return;
  }
  const long double mass = FilamentMass(EditFloatValue(ui->TDBEditFilamentDiametr),
                                        EditIntValue(ui->TDBEditFilamentLength),
                                        EditFloatValue(ui->TDBEditFilamentDensity));
  ui->TDBEditFilamentMass->setText(GCodeNumberText(mass));
}

void TForm1::ButtonFilamentDensityCalculateClick() {
  if (!CheckFloatEdit(ui->TDBEditFilamentDiametr) || !CheckIntEdit(ui->TDBEditFilamentLength) ||
      !CheckFloatEdit(ui->TDBEditFilamentMass)) {
    return;
  }
  // The mass takes the third place here, where the mass formula has the density.
  const long double density = FilamentDensity(EditFloatValue(ui->TDBEditFilamentDiametr),
                                              EditIntValue(ui->TDBEditFilamentLength),
                                              EditFloatValue(ui->TDBEditFilamentMass));
  ui->TDBEditFilamentDensity->setText(GCodeNumberText(density));
}

void TForm1::ButtonFilamentLengthCalculateClick() {
  if (!CheckFloatEdit(ui->TDBEditFilamentDiametr) || !CheckFloatEdit(ui->TDBEditFilamentDensity) ||
      !CheckFloatEdit(ui->TDBEditFilamentMass)) {
    return;
  }
  // The second argument is the density, not the length as in the two formulas above; both are
  // plain numbers, so a swap would still compile.
  const int64_t length = FilamentLength(EditFloatValue(ui->TDBEditFilamentDiametr),
                                        EditFloatValue(ui->TDBEditFilamentDensity),
                                        EditFloatValue(ui->TDBEditFilamentMass));
  // Written as a whole number because the mass and density handlers read this field back through
  // CheckIntEdit.
  ui->TDBEditFilamentLength->setText(QString::number(length));
}
