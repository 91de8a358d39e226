// Settings file (module TDB, base name from my_utils): every "TDB" control of a window, one
// "name=value" line each, code page 1251, CR LF, replaced atomically.
#pragma once

#include <QString>

class QWidget;

// The program's full path without its extension (searched in the file name only).
QString ProgramBaseName();
// Where the settings are read and written: beside the program, or the per-user configuration
// folder when the program's folder cannot be written.
QString SettingsFile();

void SaveFormSettings(QWidget* form);
void LoadFormSettings(QWidget* form);
