// Settings file (module TDB, base name from module my_utils): the window is the model; every edit,
// memo, check box and radio button whose name starts with "TDB" is one line of the file.
#include "ui/settings.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QStackedWidget>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QTextEdit>
#include <QWidget>
#include <filesystem>
#include <optional>
#include <system_error>

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <unistd.h>
#endif

#include "gcode/number_text.h"
#include "ui/app_error.h"
#include "ui/data_files.h"
#include "ui/printer_text.h"

namespace {

const QString kSettingsPrefix = QStringLiteral("TDB");
const QString kSettingsExtension = QStringLiteral(".ini");
const QString kTempSuffix = QStringLiteral(".tmp");
const QString kUserSettingsName = QStringLiteral("printcal.ini");
const QString kLineEnd = QStringLiteral("\r\n");
const QString kMemoLineBreak = QStringLiteral("~~");
const QString kOpenError = QStringLiteral("Ошибка открытия файла ");
const QString kWriteError = QStringLiteral("Ошибка записи в файл ");
// Every line end the loader splits at.
const QRegularExpression kLineBreak(QStringLiteral("\r\n|\r|\n"));
constexpr QFileDevice::Permissions kAnyWrite = QFileDevice::WriteOwner | QFileDevice::WriteGroup | QFileDevice::WriteOther;

// The kinds of control a settings line can hold.
enum class Kind { kNone, kEdit, kMemo, kCheck };

Kind KindOf(const QWidget* widget) {
  if (qobject_cast<const QLineEdit*>(widget)) return Kind::kEdit;
  if (qobject_cast<const QPlainTextEdit*>(widget) || qobject_cast<const QTextEdit*>(widget)) return Kind::kMemo;
  if (qobject_cast<const QCheckBox*>(widget) || qobject_cast<const QRadioButton*>(widget)) return Kind::kCheck;
  return Kind::kNone;
}

// Descendants in the order the window created them: depth first, children in creation order, so
// the controls of a notebook page come where the layout puts the page. Showing a page raises it,
// which moves it to the end of its parent's children, so a notebook's pages are taken in page
// order instead: the file keeps one order whichever page was looked at last.
void CollectInCreationOrder(const QObject* parent, QList<QWidget*>& widgets) {
  QObjectList children = parent->children();
  if (const auto* pages = qobject_cast<const QStackedWidget*>(parent)) {
    QObjectList ordered;
    for (int index = 0; index < pages->count(); ++index) ordered.append(pages->widget(index));
    for (QObject* child : children) {
      if (!ordered.contains(child)) ordered.append(child);
    }
    children = ordered;
  }
  for (QObject* child : children) {
    if (auto* widget = qobject_cast<QWidget*>(child)) {
      widgets.append(widget);
      CollectInCreationOrder(widget, widgets);
    }
  }
}

QString MemoText(const QWidget* memo) {
  if (const auto* plain = qobject_cast<const QPlainTextEdit*>(memo)) return plain->toPlainText();
  return qobject_cast<const QTextEdit*>(memo)->toPlainText();
}

void SetMemoText(QWidget* memo, const QString& text) {
  if (auto* plain = qobject_cast<QPlainTextEdit*>(memo)) {
    plain->setPlainText(text);
  } else {
    qobject_cast<QTextEdit*>(memo)->setPlainText(text);
  }
}

bool IsChecked(const QWidget* widget) {
  return static_cast<const QAbstractButton*>(widget)->isChecked();
}

QString ValueOf(const QWidget* widget, Kind kind) {
  switch (kind) {
    case Kind::kEdit: {
      // A line break pasted into an entry would end the line early and start a bogus setting.
      QString text = static_cast<const QLineEdit*>(widget)->text();
      text.replace(kLineBreak, QStringLiteral(" "));
      return text;
    }
    case Kind::kMemo: {
      QString text = MemoText(widget);
      text.replace(kLineBreak, kMemoLineBreak);
      return text;
    }
    case Kind::kCheck:
      return IsChecked(widget) ? QStringLiteral("1") : QStringLiteral("0");
    case Kind::kNone:
      break;
  }
  return {};
}

void SetValue(QWidget* widget, Kind kind, const QString& value) {
  switch (kind) {
    case Kind::kEdit:
      static_cast<QLineEdit*>(widget)->setText(value);
      break;
    case Kind::kMemo: {
      QString text = value;
      text.replace(kMemoLineBreak, QStringLiteral("\n"));
      SetMemoText(widget, text);
      break;
    }
    case Kind::kCheck:
      static_cast<QAbstractButton*>(widget)->setChecked(ReadWholeNumber(value.toStdString()).value_or(0) != 0);
      break;
    case Kind::kNone:
      break;
  }
}

QByteArray SettingsText(QWidget* form) {
  QList<QWidget*> widgets;
  CollectInCreationOrder(form, widgets);
  QString text;
  for (const QWidget* widget : widgets) {
    const Kind kind = KindOf(widget);
    if (kind == Kind::kNone || !widget->objectName().startsWith(kSettingsPrefix, Qt::CaseSensitive)) continue;
    text += widget->objectName() + QLatin1Char('=') + ValueOf(widget, kind) + kLineEnd;
  }
  return QByteArray::fromStdString(PrinterText(text));
}

bool SyncToDisk(QFile& file) {
#ifdef Q_OS_WIN
  return _commit(file.handle()) == 0;
#else
  return ::fsync(file.handle()) == 0;
#endif
}

// Writes the temporary file completely, then renames it over the settings file in one step, so
// the old settings stay whole until the new ones are in place. A file the user made read-only is
// left alone (a rename would replace it all the same); a replaced file keeps its permissions.
bool ReplaceFile(const QString& path, const QByteArray& content) {
  const QFileInfo existing(path);
  if (existing.exists() && existing.isFile() && (!existing.isWritable() || !(existing.permissions() & kAnyWrite))) {
    return false;
  }
  const QString tempPath = path + kTempSuffix;
  QFile temp(tempPath);
  const bool written = temp.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
                       temp.write(content) == content.size() && temp.flush() && SyncToDisk(temp) &&
                       (!existing.isFile() || temp.setPermissions(existing.permissions()));
  temp.close();
  if (!written || temp.error() != QFileDevice::NoError) {
    QFile::remove(tempPath);
    return false;
  }
  std::error_code error;
  std::filesystem::rename(std::filesystem::path(tempPath.toStdU16String()),
                          std::filesystem::path(path.toStdU16String()), error);
  if (error) {
    QFile::remove(tempPath);
    return false;
  }
  return true;
}

bool FolderIsWritable(const QString& folder) {
  QTemporaryFile probe(folder + QStringLiteral("/.printcal-probe-XXXXXX"));
  return probe.open();
}

// The file's text decoded; empty for a file that does not exist yet, none (after the error box) for
// one that cannot be read.
std::optional<QString> ReadSettingsText(const QString& file) {
  // The first start has no file yet: nothing is wrong.
  const QFileInfo info(file);
  if (!info.exists() && !info.isSymLink()) return QString();
  QFile in(file);
  if (!in.open(QIODevice::ReadOnly)) {
    ShowErrorBox(kOpenError + QDir::toNativeSeparators(file));
    return std::nullopt;
  }
  return FromPrinterText(in.readAll().toStdString());
}

}  // namespace

QString PathWithoutExtension(const QString& path) {
  const qsizetype nameStart = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\'))) + 1;
  const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
  if (dot <= nameStart) return path;
  return path.left(dot);
}

QString ProgramBaseName() { return PathWithoutExtension(QCoreApplication::applicationFilePath()); }

QString ChooseSettingsFile(const QString& programBaseName) {
  const QString besideProgram = programBaseName + kSettingsExtension;
  const QString programFolder = QFileInfo(besideProgram).absolutePath();
  // An installed program's folder is a bin/ shared with other programs, or on Windows the installer's
  // folder shared by every user of the machine: settings belong to the user.
  const bool installed =
      IsInstalledProgram(programFolder) || QFileInfo::exists(QDir(programFolder).filePath(kUninstallerFile));
  if (!installed && FolderIsWritable(programFolder)) return besideProgram;
  const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
  QDir().mkpath(folder);
  return QDir(folder).filePath(kUserSettingsName);
}

QString SettingsFile() {
  static const QString file = ChooseSettingsFile(ProgramBaseName());
  return file;
}

bool SaveFormSettings(QWidget* form) { return SaveFormSettings(form, SettingsFile()); }

void LoadFormSettings(QWidget* form) { LoadFormSettings(form, SettingsFile()); }

bool SaveFormSettings(QWidget* form, const QString& file) {
  if (ReplaceFile(file, SettingsText(form))) return true;
  ShowErrorBox(kWriteError + QDir::toNativeSeparators(file));
  return false;
}

void LoadFormSettings(QWidget* form, const QString& file) {
  const std::optional<QString> text = ReadSettingsText(file);
  if (!text || text->isEmpty()) return;

  // Names match without regard to case; the first control of a name wins, as a lookup by name
  // would find it. The prefix is not tested here.
  QList<QWidget*> widgets;
  CollectInCreationOrder(form, widgets);
  QHash<QString, QWidget*> byName;
  for (QWidget* widget : widgets) {
    const QString key = widget->objectName().toCaseFolded();
    if (!key.isEmpty() && !byName.contains(key)) byName.insert(key, widget);
  }

  for (const QString& line : text->split(kLineBreak)) {
    const qsizetype equals = line.indexOf(QLatin1Char('='));
    if (equals <= 0) continue;
    QWidget* widget = byName.value(line.left(equals).toCaseFolded());
    if (!widget) continue;
    SetValue(widget, KindOf(widget), line.mid(equals + 1));
  }
}

QList<std::pair<QString, QString>> ReadSettingsEntries(const QString& file, const QString& prefix) {
  QList<std::pair<QString, QString>> entries;
  const std::optional<QString> text = ReadSettingsText(file);
  if (!text) return entries;
  for (const QString& line : text->split(kLineBreak)) {
    const qsizetype equals = line.indexOf(QLatin1Char('='));
    if (equals <= 0 || !line.startsWith(prefix, Qt::CaseInsensitive)) continue;
    QString value = line.mid(equals + 1);
    value.replace(kMemoLineBreak, QStringLiteral("\n"));
    entries.append({line.left(equals), value});
  }
  return entries;
}

bool WriteSettingsEntries(const QString& file, const QString& prefix,
                          const QList<std::pair<QString, QString>>& entries) {
  const std::optional<QString> old = ReadSettingsText(file);
  if (!old) return false;
  QString text;
  for (const QString& line : old->split(kLineBreak)) {
    if (line.isEmpty() || line.startsWith(prefix, Qt::CaseInsensitive)) continue;
    text += line + kLineEnd;
  }
  for (const auto& [name, value] : entries) {
    QString saved = value;
    saved.replace(kLineBreak, kMemoLineBreak);
    text += name + QLatin1Char('=') + saved + kLineEnd;
  }
  if (ReplaceFile(file, QByteArray::fromStdString(PrinterText(text)))) return true;
  ShowErrorBox(kWriteError + QDir::toNativeSeparators(file));
  return false;
}
