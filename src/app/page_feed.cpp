// Filament feed page: heating, temperature display, feed, steps-per-mm correction, EEPROM store.
#include "app/form1.h"

void TForm1::ButtonOnHotEndClick() {}
void TForm1::ButtonOffHotEndClick() {}
void TForm1::CheckBoxConrolTempClick() {}
void TForm1::ButtonFeedFilametClick() {}
void TForm1::ButtonFeedFilametLengthRealClick() {}
void TForm1::ButtonSaveEEPROMClick() {}
void TForm1::Timer1Timer() {}
