// The typed-command history of the terminal's command line, kept across restarts: most recent first,
// each command once, at most 50, stored as UTF-8 text lines in a file of its own beside the settings
// file and replaced atomically. Up and Down in the command line walk it.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class QComboBox;

class TCommandHistory {
 public:
  static constexpr int kMaxEntries = 50;
  // A line of the file longer than this is no typed command and is skipped (a damaged file).
  static constexpr int kMaxCommandChars = 1000;
  // Only this much of the file is read, so a damaged file of any size cannot stall the start.
  static constexpr qint64 kMaxFileBytes = 1 << 20;

  explicit TCommandHistory(QString file) : file_(std::move(file)) {}

  // The history file beside `settingsFile`: "printcal.ini" → "printcal-history.txt".
  static QString FileBeside(const QString& settingsFile);

  const QString& File() const { return file_; }
  const QStringList& Entries() const { return entries_; }

  // Reads the file. A missing file gives an empty history; lines that are not UTF-8 text, empty or
  // too long are skipped, and the rest obey the order, uniqueness and length of the list.
  void Load();
  // Puts `command` first; an entry equal to it without regard to letter case moves up to it.
  void Add(const QString& command);
  // Writes the file: a complete new file replaces the old one in one step. False on failure.
  bool Save() const;

 private:
  QString file_;
  QStringList entries_;
};

// The command line's side of the history: the drop-down list shows it, Up steps to older commands,
// Down back to newer ones and then to the text that was being typed.
class TCommandLine : public QObject {
  Q_OBJECT

 public:
  TCommandLine(QComboBox* box, const TCommandHistory& history);

  // Shows the history in the drop-down list (after a change) and starts the walk afresh; the text
  // in the line stays.
  void Refresh();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Step(int towardOlder);

  QComboBox* box_;
  const TCommandHistory& history_;
  int position_ = -1;  // entry shown by the walk; -1: the text being typed
  QString draft_;
};
