// printcal: the calibration utility's window on the application's message loop.
#include <QIcon>
#include <iostream>

#include "app/form1.h"
#include "ui/app_error.h"
#include "ui/data_files.h"
#include "ui/program_options.h"
#include "ui/qt_translation.h"

// Program options are answered before the application object exists, so such a run ends with its
// exit code and no window. The form is declared after the application and is therefore destroyed
// before it.
int main(int argc, char** argv) {
  NameProgram();
  if (const std::optional<int> answered = AnswerProgramOption(argc, argv, std::cout)) return *answered;
  TApplication application(argc, argv);
  InstallQtTranslation(application);
  application.setWindowIcon(QIcon(FindDataFile(kWindowIconFile)));
  TForm1 form;
  form.show();
  return application.exec();
}
