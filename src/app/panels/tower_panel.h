// The tower page's choice of setting (temperature, the default, or another setting a slicer cannot
// vary with height), the level height, and the table of levels of the file last written with a
// button that copies it. Choosing linear advance or input shaping while a printer is online asks
// the printer whether it knows the command, and warns when it does not.
#pragma once

#include <QStringList>
#include <QWidget>
#include <optional>
#include <string>

#include "link/reply_watch.h"
#include "tools/setting_tower.h"

class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

class TTowerPanel : public QWidget {
  Q_OBJECT

 public:
  explicit TTowerPanel(QWidget* page);

  // The chosen setting; none for temperature.
  std::optional<TowerSetting> Setting() const;
  QLineEdit* LevelHeightEdit() const { return height_; }
  // The table of the file just written: a title, then a line per level.
  void ShowLevels(const QStringList& lines);

 private:
  void SettingChosen();
  void CopyLevels();
  void ReplyLine(const std::string& line);

  QComboBox* setting_;
  QLineEdit* height_;
  QPlainTextEdit* levels_;
  QPushButton* copy_;
  std::string asked_;  // the command the printer was asked about, until it is refused
  TReplyWatch replies_;
};
