// The terminal pane: every line the command channel logs, shown in MemoTerminal.
// Lines are collected and appended in one block per flush, so a printer that talks thousands of
// lines a second cannot freeze the window; the view follows the newest line unless the user has
// scrolled up to read. A run of the same firmware busy line is one line that counts them
// ("echo:busy: processing ×35"). Its context menu adds "Сохранить журнал…" to copy and select-all.
#pragma once

#include <QObject>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <cstddef>
#include <string>

#include "print/busy_lines.h"

class QPlainTextEdit;

class TTerminal : public QObject {
  Q_OBJECT

 public:
  // Lines are flushed at most this long after they were logged.
  static constexpr int kFlushDelayMs = 20;
  // Oldest lines are dropped beyond this many, so a session of days keeps its memory bounded.
  static constexpr int kMaxLines = 100000;

  explicit TTerminal(QPlainTextEdit* memo);

  // Queues one line of code page 1251 bytes; a repeat of the busy line just before only counts it.
  void Append(const std::string& line);
  // Shows the queued lines now.
  void Flush();
  // Removes every line, queued ones included, and ends a run of busy lines; lines logged later start
  // the memo afresh.
  void Clear();
  // False while the memo shows no line at all (one empty line is a line).
  bool HasLines() const { return hasLines_; }
  // Writes every line, queued ones included, to `path` as UTF-8 text; the file is replaced only
  // once it is complete. False when it could not be written.
  bool SaveTo(const QString& path);
  // SaveTo, and a failure reported in an error box.
  void SaveOrReport(const QString& path);
  // Asks for a file and saves the log there.
  void SaveWithDialog();

 private:
  void ShowContextMenu(const QPoint& pos);
  // Writes the count of the busy run into its line: the last queued one, or the memo's last one.
  void CountBusyRepeat();
  // Replaces what follows the run's busy line in the memo's last line with its count.
  void RewriteShownBusyCount();

  QPlainTextEdit* memo_;
  QStringList pending_;
  QTimer flushTimer_;
  TBusyRun busyRun_;
  // Length of the run's busy line as shown, without its count.
  qsizetype busyLineLength_ = 0;
  // The count a flush writes into the memo's last line; 0 when that line is up to date.
  std::size_t outdatedBusyCount_ = 0;
  // A memo showing one empty line and a memo without lines look alike, so the count is kept here.
  bool hasLines_ = false;
};
