// Bed zero page: homing, arrow-key jogging of Z, the new probe offset.
#include "app/form1.h"

void TForm1::ButtonHomeClick() {}
void TForm1::PanelMotionZOnOffClick() {}
void TForm1::ListBoxMotionZEnter() {}
void TForm1::ListBoxMotionZExit() {}
void TForm1::ListBoxMotionZKeyDown(int) {}
void TForm1::ButtonBedItNullClick() {}
void TForm1::ButtonDriveOffClick() {}
