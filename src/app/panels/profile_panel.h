// The calibration prints' printer row (module profile_panel): the named printers the user keeps in
// the settings file, the chosen one's profile, and the buttons that edit, import, read from the
// printer and delete them.
//
// In the settings file each printer is one entry "TDBPatternPrinter<n>=" holding its profile as
// ProfileToConfig writes it (line breaks as a memo's "~~"), and "TDBPatternPrinter=" names the chosen
// one. The panel writes these entries itself whenever the printers change; it also keeps them in
// hidden entries of its own, so the window's save writes them back as they are.
#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "pattern/print_profile.h"

class QComboBox;
class QLineEdit;
class QPushButton;

// The files "Импорт…" reads, asked of the user (replaced by tests); empty when the user cancels.
extern std::function<QStringList(QWidget* parent)> ProfileImportChooseFiles;

class TProfilePanel : public QWidget {
  Q_OBJECT

 public:
  // A row of about 697 × 28 px; the printers are read from and kept in settingsFile.
  TProfilePanel(QWidget* parent, const QString& settingsFile);

  // The chosen printer's profile.
  TPrintProfile Profile() const;

  static constexpr const char* kSettingsPrefix = "TDBPatternPrinter";

 signals:
  // Another printer was chosen, or the chosen one changed.
  void profileChanged();

 private:
  void Choose(int index);
  void Edit();
  void Import();
  void AskPrinter();
  void Remove();
  // Keeps the profile under its name, in place of the printer `replaced` (and of one of the same
  // name), chooses it and saves.
  void Keep(const TPrintProfile& profile, const std::string& replaced);
  void Load();
  void Save();
  // The combo and the hidden entries from the printers.
  void ShowPrinters();
  size_t ChosenIndex() const;

  QString settingsFile_;
  std::vector<TPrintProfile> printers_;  // never empty; names unique
  std::string chosen_;
  QComboBox* combo_;
  QLineEdit* chosenEntry_;
  QWidget* entries_;  // the hidden entries of the printers
};
