// The program's data files: the warning sound, the two help documents and the window icon. Run from
// its build folder (or any copied folder) the program keeps them beside itself; installed, they are
// in <prefix>/share/printcal, found relative to the program so that any prefix works.
#pragma once

#include <QString>

// Relative names of the data files.
inline const QString kWarningSoundFile = QStringLiteral("ErrVal.wav");
inline const QString kTowerModelDocument = QStringLiteral("utils/Температурный столб.stl");
inline const QString kWiringDocument = QStringLiteral("utils/Схема подключения MKS.jpg");
inline const QString kWindowIconFile = QStringLiteral("printcal.png");
// Qt's own texts in Russian (entry fields' context menus, standard buttons), from Qt's translations.
inline const QString kQtTranslationFile = QStringLiteral("translations/qtbase_ru.qm");
// The uninstaller the Windows installer leaves beside the programs (the zip has none).
inline const QString kUninstallerFile = QStringLiteral("uninstall.exe");

// The installed data folder of a program in `programFolder` (it may not exist).
QString InstalledDataFolder(const QString& programFolder);
// A program is installed when its installed data folder exists; otherwise its data lie beside it.
bool IsInstalledProgram(const QString& programFolder);
// Where the program in `programFolder` keeps its data.
QString DataFolderOf(const QString& programFolder);

// The absolute path of a data file, looked for in `workingFolder` first, then in the data folder of
// the program in `programFolder`. Empty when neither holds it.
QString FindDataFile(const QString& relativePath, const QString& workingFolder, const QString& programFolder);
// The same for the running program and the current working folder.
QString FindDataFile(const QString& relativePath);
