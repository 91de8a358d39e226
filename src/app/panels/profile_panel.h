// The calibration prints' printer row (module profile_panel): the named printers the user keeps in
// the settings file, the chosen one's profile, and the buttons that edit, import, read from the
// printer and delete them.
#pragma once

#include <QString>
#include <QWidget>
#include <map>
#include <string>

#include "pattern/print_profile.h"

class QComboBox;
class QPushButton;

class TProfilePanel : public QWidget {
  Q_OBJECT

 public:
  // A row of about 697 × 28 px; the printers are read from and kept in settingsFile.
  TProfilePanel(QWidget* parent, const QString& settingsFile);

  // The chosen printer's profile.
  TPrintProfile Profile() const;

 signals:
  // Another printer was chosen, or the chosen one changed.
  void profileChanged();

 private:
  void Choose(int index);
  void Edit();
  void Import();
  void AskPrinter();
  void Remove();
  // Keeps the profile under its name (replacing a printer of that name), chooses it and saves.
  void Keep(const TPrintProfile& profile, const std::string& replacedName);
  void Load();
  void Save();
  void FillCombo();

  QString settingsFile_;
  std::map<std::string, TPrintProfile> printers_;  // by name
  std::string chosen_;
  QComboBox* combo_;
  QPushButton* edit_;
  QPushButton* import_;
  QPushButton* fromPrinter_;
  QPushButton* remove_;
};
