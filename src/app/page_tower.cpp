// Temperature tower page (the handler is completed with the tower rewriter).
#include "app/form1.h"

void TForm1::ButtonTempColumnClick() {}
