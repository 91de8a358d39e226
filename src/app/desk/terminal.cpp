/*
 * Collects logged lines in pending_ and writes them to the memo in batches when a single-shot
 * timer fires. Append either queues a line or, for a repeated busy line, updates a count. That
 * count belongs to the last queued line if there is one, otherwise to the memo's last line, which
 * the next Flush corrects. Saving flushes first, so the file also holds lines still waiting.
 */
#include "app/desk/terminal.h"

#include <QDir>
#include <QFileDialog>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSaveFile>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include "ui/app_error.h"
#include "ui/printer_text.h"

namespace {

const char* const kSaveCaption = "Сохранить журнал…";
const char* const kSaveFilter = "Текстовые файлы (*.txt);;Все файлы (*)";
const char* const kDefaultLogName = "printcal-journal.txt";
const char* const kWriteError = "Ошибка записи в файл ";

}  // namespace

TTerminal::TTerminal(QPlainTextEdit* memo)
    : QObject(memo), memo_(memo) {
  // The memo itself drops its oldest blocks past this limit; one block is one logged line.
  memo_->setMaximumBlockCount(kMaxLines);
  flushTimer_.setSingleShot(true);
  flushTimer_.setInterval(kFlushDelayMs);
  connect(&flushTimer_, &QTimer::timeout, this, &TTerminal::Flush);
  memo_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(memo_, &QWidget::customContextMenuRequested, this, &TTerminal::ShowContextMenu);
}

void TTerminal::ShowContextMenu(const QPoint& pos) {
  QMenu* menu = memo_->createStandardContextMenu(pos);
  // popup() returns at once, so the menu has to delete itself when it closes.
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->addSeparator();
  menu->addAction(QString::fromUtf8(kSaveCaption), this, &TTerminal::SaveWithDialog);
  menu->popup(memo_->viewport()->mapToGlobal(pos));
}

bool TTerminal::SaveTo(const QString& path) {
  Flush();
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) return false;
  QString text = memo_->toPlainText();
  // toPlainText() puts no break after the last line. With this one, a log of a single empty line
  // saves as one line break and a log without lines as an empty file.
  if (hasLines_) text += QLatin1Char('\n');
  file.write(text.toUtf8());
  return file.commit();
}

void TTerminal::SaveWithDialog() {
  const QString start = QDir(QDir::homePath()).filePath(QString::fromUtf8(kDefaultLogName));
  // chopped(1) takes the "…" off the menu text for the dialog's title.
  const QString path = QFileDialog::getSaveFileName(memo_->window(), QString::fromUtf8(kSaveCaption).chopped(1),
                                                    start, QString::fromUtf8(kSaveFilter));
  if (!path.isEmpty()) SaveOrReport(path);
}

void TTerminal::SaveOrReport(const QString& path) {
  if (!SaveTo(path)) ShowErrorBox(QString::fromUtf8(kWriteError) + QDir::toNativeSeparators(path));
}

void TTerminal::Append(const std::string& line) {
  if (busyRun_.Repeats(line)) {
    CountBusyRepeat();
  } else {
    QString text = FromPrinterText(line);
    // The document would take a carriage return for a line break and split one logged line in two.
    text.remove(QChar('\r'));
    // Measured after the carriage returns are gone, because the count is later cut off at this
    // position in the shown text.
    if (busyRun_.Count() > 0) busyLineLength_ = text.size();
    pending_.append(text);
  }
  // A running timer is not restarted, so a steady stream of lines cannot keep putting the flush
  // off.
  if (!flushTimer_.isActive()) flushTimer_.start();
}

void TTerminal::CountBusyRepeat() {
  // With nothing queued, the busy line is already in the memo; only the newest count is noted, so
  // many repeats cost one edit per flush.
  if (pending_.isEmpty()) {
    outdatedBusyCount_ = busyRun_.Count();
    return;
  }
  QString& last = pending_.last();
  // Cuts the previous count off first, so ×2 is replaced by ×3 and not followed by it.
  last.truncate(busyLineLength_);
  last += QString::fromStdU16String(BusyRunCount(busyRun_.Count()));
}

void TTerminal::RewriteShownBusyCount() {
  // Only the count after the busy line is replaced, so a selection within the line's words stays.
  QTextCursor cursor(memo_->document()->lastBlock());
  cursor.movePosition(QTextCursor::NextCharacter, QTextCursor::MoveAnchor, static_cast<int>(busyLineLength_));
  cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
  cursor.insertText(QString::fromStdU16String(BusyRunCount(outdatedBusyCount_)));
  outdatedBusyCount_ = 0;
}

void TTerminal::Flush() {
  flushTimer_.stop();
  if (pending_.isEmpty() && outdatedBusyCount_ == 0) return;
  QScrollBar* bar = memo_->verticalScrollBar();
  // Read before the edits, since new lines raise the maximum and the view would no longer seem to
  // be at the end.
  const bool followNewest = bar->value() >= bar->maximum();
  const int keptPosition = bar->value();

  // Must precede the append: the busy line is still the memo's last block only until the queued
  // lines follow it.
  if (outdatedBusyCount_ > 0) RewriteShownBusyCount();
  if (!pending_.isEmpty()) {
    QTextCursor cursor(memo_->document());
    cursor.movePosition(QTextCursor::End);
    // An empty document already has one block, which the first line fills; a new block there would
    // leave a blank line on top.
    if (hasLines_) cursor.insertBlock();
    cursor.insertText(pending_.join(QChar('\n')));
    pending_.clear();
    hasLines_ = true;
  }

  bar->setValue(followNewest ? bar->maximum() : keptPosition);
}

void TTerminal::Clear() {
  flushTimer_.stop();
  pending_.clear();
  // Without this, the next identical busy line would be counted onto a line that has just been
  // removed.
  busyRun_.End();
  outdatedBusyCount_ = 0;
  memo_->clear();
  hasLines_ = false;
}
