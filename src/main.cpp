// printcal: the calibration utility's window on the application's message loop.
#include "app/form1.h"
#include "ui/app_error.h"

int main(int argc, char** argv) {
  TApplication application(argc, argv);
  TForm1 form;
  form.show();
  return application.exec();
}
