// Speed test page: the start button and the run driver.
#include "app/form1.h"

void TForm1::ButtonSpeedTestClick() {}
