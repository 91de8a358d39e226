// Input checks (module TDB): an entry holding a number is rewritten in plain form; one that does not
// is flagged with a sound, a short notice above it, red flashing and the focus.
#pragma once

#include <QString>
#include <cstdint>

class QLineEdit;

bool CheckIntEdit(QLineEdit* edit);
bool CheckFloatEdit(QLineEdit* edit);
void FlagBadInput(QLineEdit* edit, const QString& text);

// The decimal separator of the user's locale.
char LocaleDecimalSeparator();

// Values of entries already checked; they throw std::invalid_argument when the text is not a
// number, so an unchecked or changed entry ends the action at the top-level error report.
int32_t EditIntValue(const QLineEdit* edit);
long double EditFloatValue(const QLineEdit* edit);
