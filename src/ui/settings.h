// Settings file (module TDB, base name from my_utils): every "TDB" control of a window, one
// "name=value" line each, code page 1251, CR LF, replaced atomically.
#pragma once

#include <QList>
#include <QString>
#include <utility>

class QWidget;

// The program's full path without its extension (searched in the file name only).
QString ProgramBaseName();
// Where the settings are read and written: beside a program run from its own folder, or the
// per-user configuration folder when that folder cannot be written or the program is installed.
QString SettingsFile();

bool SaveFormSettings(QWidget* form);
void LoadFormSettings(QWidget* form);

// The same with the file named: the window's settings go to (come from) `file`. Faults are shown
// in the modal error box "Ошибка записи в файл " / "Ошибка открытия файла " plus the path; saving
// returns whether the file was written. A read-only file is not replaced (a write fault); a
// replaced file keeps its permissions; line breaks in an entry are saved as spaces. A file that
// does not exist yet loads as nothing, without a box.
bool SaveFormSettings(QWidget* form, const QString& file);
void LoadFormSettings(QWidget* form, const QString& file);

// Entries a part of the program keeps in the settings file by itself, beside the window's: the
// entries whose names start with `prefix` (compared without regard to case), in the file's order,
// with line breaks restored as a memo's are. A file that does not exist gives none; one that cannot
// be read shows the open error box.
QList<std::pair<QString, QString>> ReadSettingsEntries(const QString& file, const QString& prefix);
// Replaces the file's entries whose names start with `prefix` by `entries` (line breaks saved as a
// memo's), keeping every other line; the file is replaced as SaveFormSettings replaces it, with its
// error box. Returns whether the file was written.
bool WriteSettingsEntries(const QString& file, const QString& prefix,
                          const QList<std::pair<QString, QString>>& entries);

// `path` without the extension of its file name: everything from the name's last "." on. A name
// without "." (or with only a leading one) is kept whole.
QString PathWithoutExtension(const QString& path);
// The settings file for a program whose base name is given: base + ".ini" when that folder can be
// written and the program is not installed (IsInstalledProgram, or on Windows the installer's
// uninstaller beside it), else "printcal.ini" in the per-user configuration folder (on Windows the
// user's local application data). SettingsFile() asks once.
QString ChooseSettingsFile(const QString& programBaseName);
