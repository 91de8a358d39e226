// Qt's own texts (the entry fields' context menus, the standard dialog buttons) in Russian, like the
// rest of the program: Qt's translation catalogue, shipped among the program's data files.
#pragma once

class QCoreApplication;
class QTranslator;

// Loads the catalogue from the program's data files, else from the Qt installation's own
// translations folder, and installs it in `application`, which owns it. Null when neither has it:
// Qt's texts then stay English.
QTranslator* InstallQtTranslation(QCoreApplication& application);
