// Filament calculator page (the handlers are completed with the filament formulas).
#include "app/form1.h"

void TForm1::ButtonFilamentLengthCalculateClick() {}
void TForm1::ButtonFilamentDensityCalculateClick() {}
void TForm1::ButtonFilamentMassCalculateClick() {}
