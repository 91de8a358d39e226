/*
 * Keeps the list of typed commands, its file and the arrow-key walk over it. Load fills the list
 * from the file, Add changes it in memory alone, and Save writes it out. TCommandLine only reads
 * the list, by index, so Refresh has to follow a change, or the drop-down list and position_ no
 * longer match it.
 */
#include "ui/command_history.h"

#include <QComboBox>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSaveFile>
#include <QStringDecoder>
#include <algorithm>

#include "ui/settings.h"

namespace {

bool IsCommandText(const QString& line) {
  if (line.isEmpty() || line.size() > TCommandHistory::kMaxCommandChars) return false;
  return std::none_of(line.begin(), line.end(), [](QChar c) { return c.category() == QChar::Other_Control; });
}

}  // namespace

QString TCommandHistory::FileBeside(const QString& settingsFile) {
  return PathWithoutExtension(settingsFile) + QStringLiteral("-history.txt");
}

void TCommandHistory::Load() {
  entries_.clear();
  QFile file(file_);
  if (!file.open(QIODevice::ReadOnly)) return;
  const QByteArray content = file.read(kMaxFileBytes);
  for (QByteArray bytes : content.split('\n')) {
    // Save writes in text mode, which ends lines with CR LF on Windows, while this read is binary.
    if (bytes.endsWith('\r')) bytes.chop(1);
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString line = utf8.decode(bytes);
    if (utf8.hasError() || !IsCommandText(line)) continue;
    if (entries_.contains(line, Qt::CaseInsensitive)) continue;
    entries_.append(line);
    if (entries_.size() == kMaxEntries) break;
  }
}

void TCommandHistory::Add(const QString& command) {
  entries_.removeIf([&](const QString& entry) { return entry.compare(command, Qt::CaseInsensitive) == 0; });
  entries_.prepend(command);
  while (entries_.size() > kMaxEntries) entries_.removeLast();
}

bool TCommandHistory::Save() const {
  QSaveFile file(file_);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) return false;
  for (const QString& entry : entries_) {
    // A line break inside a command would split it into two entries on the next start.
    QString line = entry;
    line.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
    file.write(line.toUtf8() + '\n');
  }
  // commit() fails if an earlier write did and then leaves the old file in place, so the writes
  // above need no check of their own.
  return file.commit();
}

// `box` becomes the parent and deletes this object; it must be editable, because its lineEdit() is
// used. `history` is kept by reference and must outlive this object.
TCommandLine::TCommandLine(QComboBox* box, const TCommandHistory& history)
    : QObject(box), box_(box), history_(history) {
  box_->installEventFilter(this);
  // Typing makes the edited text the one Down returns to.
  connect(box_->lineEdit(), &QLineEdit::textEdited, this, [this] { position_ = -1; });
  Refresh();
}

void TCommandLine::Refresh() {
  const QString text = box_->currentText();
  box_->clear();
  box_->addItems(history_.Entries());
  box_->setEditText(text);
  position_ = -1;
}

bool TCommandLine::eventFilter(QObject* watched, QEvent* event) {
  if (watched == box_ && event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<const QKeyEvent*>(event);
    if (key->modifiers() == Qt::NoModifier || key->modifiers() == Qt::KeypadModifier) {
      if (key->key() == Qt::Key_Up) {
        Step(+1);
        return true;
      }
      if (key->key() == Qt::Key_Down) {
        Step(-1);
        return true;
      }
    }
  }
  return QObject::eventFilter(watched, event);
}

void TCommandLine::Step(int towardOlder) {
  // With three entries, Up goes from -1 to 0, 1, 2 and stays there; with none, both bounds are -1
  // and nothing moves.
  const int next = std::clamp(position_ + towardOlder, -1, static_cast<int>(history_.Entries().size()) - 1);
  if (next == position_) return;
  if (position_ == -1) draft_ = box_->currentText();
  position_ = next;
  // setEditText does not emit textEdited, so a step does not reset position_ through the
  // constructor's connection.
  box_->setEditText(position_ == -1 ? draft_ : history_.Entries().at(position_));
}
