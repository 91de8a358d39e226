// The settings loader on any file: loading never fails on what it can read, and one load and save
// is a fixed point: saving the loaded window, loading that file into a fresh window and saving again
// gives the same bytes, one "name=value" line per setting in the window's order (a value never
// spills into another line).
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QString>
#include <QTabWidget>
#include <QTextEdit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "fuzz_check.h"
#include "ui/app_error.h"
#include "ui/settings.h"

namespace {

const char* const kEditNames[] = {"TDBEditTFrom", "TDBEditBedX", "TDBEditComPort"};

// A window laid out like the main one, controls directly on it and on a notebook page.
struct Window {
  Window() {
    auto* notebook = new QTabWidget(&form);
    auto* page = new QWidget;
    notebook->addTab(page, QStringLiteral("Температура пластика"));
    for (const char* name : kEditNames) Make<QLineEdit>(name == kEditNames[1] ? page : &form, name);
    Make<QPlainTextEdit>(page, "TDBMemoTempComment");
    Make<QTextEdit>(&form, "TDBRichNotes");
    Make<QCheckBox>(&form, "TDBCheckBoxOption");
    Make<QRadioButton>(&form, "TDBRadioButtonOption");
    Make<QLineEdit>(&form, "EditFeedFilametSpeed");
  }

  template <typename Widget>
  static void Make(QWidget* parent, const char* name) {
    (new Widget(parent))->setObjectName(QString::fromLatin1(name));
  }

  // The layout's values again: widgets are made once, as making them is most of a run's time.
  void Reset() {
    for (auto* edit : form.findChildren<QLineEdit*>()) edit->setText(QStringLiteral("0"));
    for (auto* memo : form.findChildren<QPlainTextEdit*>()) memo->clear();
    for (auto* memo : form.findChildren<QTextEdit*>()) memo->clear();
    for (auto* button : form.findChildren<QAbstractButton*>()) button->setChecked(false);
  }

  QWidget form;
};

QByteArray ReadAll(const QString& path) {
  QFile file(path);
  FUZZ_CHECK(file.open(QIODevice::ReadOnly), "a saved file can be read");
  return file.readAll();
}

// The name of each line, "name=" with the "=", up to the line end.
QList<QByteArray> Names(const QByteArray& file) {
  QList<QByteArray> names;
  for (const QByteArray& line : file.split('\n')) names.append(line.left(line.indexOf('=') + 1));
  return names;
}

QString g_folder;
QList<QByteArray> g_names;  // those of a window saved with its layout's values
Window* g_loaded = nullptr;
Window* g_again = nullptr;

}  // namespace

// A file the loader can read is never a fault: a box here is a broken rule, not a user's question.
void ShowErrorBox(const QString& message) {
  std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
  FUZZ_CHECK(false, "loading or saving a readable settings file shows no error");
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  static QApplication app(*argc, *argv);
  // Saving syncs the file to the disk; in memory that costs nothing.
  const QDir base =
      QDir(QStringLiteral("/dev/shm")).exists() ? QDir(QStringLiteral("/dev/shm")) : QDir::temp();
  g_folder =
      base.filePath(QStringLiteral("printcal-fuzz-settings-%1").arg(QCoreApplication::applicationPid()));
  QDir().mkpath(g_folder);
  std::atexit([] { QDir(g_folder).removeRecursively(); });
  const QString layout = g_folder + QStringLiteral("/layout.ini");
  g_loaded = new Window;
  g_again = new Window;
  SaveFormSettings(&g_loaded->form, layout);
  g_names = Names(ReadAll(layout));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QString input = g_folder + QStringLiteral("/input.ini");
  const QString first = g_folder + QStringLiteral("/first.ini");
  const QString second = g_folder + QStringLiteral("/second.ini");
  {
    QFile file(input);
    FUZZ_CHECK(file.open(QIODevice::WriteOnly | QIODevice::Truncate), "the fuzzer's folder can be written");
    file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
  }
  g_loaded->Reset();
  LoadFormSettings(&g_loaded->form, input);
  FUZZ_CHECK(SaveFormSettings(&g_loaded->form, first), "the loaded window saves");
  g_again->Reset();
  LoadFormSettings(&g_again->form, first);
  FUZZ_CHECK(SaveFormSettings(&g_again->form, second), "the reloaded window saves");
  const QByteArray saved = ReadAll(first);
  FUZZ_CHECK(saved == ReadAll(second), "one load and save is a fixed point");

  FUZZ_CHECK(Names(saved) == g_names, "one line per setting, in the window's order");
  FUZZ_CHECK(saved.count('\r') == g_names.size() - 1 && saved.endsWith("\r\n"), "no line end inside a value");
  return 0;
}
