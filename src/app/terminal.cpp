/*
 * Batches log lines into a text widget: Append() decodes and queues them, and a single-shot timer
 * has Flush() insert the whole queue in one edit.
 */
#include "app/terminal.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextCursor>

TTerminal::TTerminal(QPlainTextEdit* memo)
    : QObject(memo), memo_(memo), decoder_("windows-1251") {
  memo_->setMaximumBlockCount(kMaxLines);
  flushTimer_.setSingleShot(true);
  flushTimer_.setInterval(kFlushDelayMs);
  connect(&flushTimer_, &QTimer::timeout, this, &TTerminal::Flush);
}

void TTerminal::Append(const std::string& line) {
  QString text = decoder_(QByteArrayView(line.data(), static_cast<qsizetype>(line.size())));
  // The document would take a carriage return for a line break and split one logged line in two.
  text.remove(QChar('\r'));
  pending_.append(text);
  // A running timer is not restarted, so a steady stream of lines cannot postpone the flush.
  if (!flushTimer_.isActive()) flushTimer_.start();
}

void TTerminal::Flush() {
  flushTimer_.stop();
  if (pending_.isEmpty()) return;
  QScrollBar* bar = memo_->verticalScrollBar();
  // Taken before the insert, which may raise the maximum; a reader who has scrolled up keeps their
  // place.
  const bool followNewest = bar->value() >= bar->maximum();
  const int keptPosition = bar->value();

  QTextCursor cursor(memo_->document());
  cursor.movePosition(QTextCursor::End);
  // Skipped for the first batch, which would otherwise leave an empty line on top.
  if (hasLines_) cursor.insertBlock();
  cursor.insertText(pending_.join(QChar('\n')));
  pending_.clear();
  hasLines_ = true;

  bar->setValue(followNewest ? bar->maximum() : keptPosition);
}

void TTerminal::Clear() {
  flushTimer_.stop();
  pending_.clear();
  memo_->clear();
  hasLines_ = false;
}
