// The typed-command history: its order and bounds, its file (round trip, UTF-8, replaced whole,
// damaged or missing), and the walk with Up and Down in the command line.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTemporaryDir>

#include "support/platform_text.h"
#include "support/widget_input.h"
#include "ui/command_history.h"

namespace {

// Checks the command history through its calls and its file: a history is built with Add, written
// with Save, and read back by a second object, so the file is the only link between the two. The
// fixture owns a temporary folder, and its helpers work on the one history file in it. The last
// test attaches a TCommandLine to an editable combo box, sends it key events and compares the text
// shown after each press.
class CommandHistoryTest : public testing::Test {
 protected:
  QString Path() const { return dir.filePath(QStringLiteral("printcal-history.txt")); }

  void WriteFile(const QByteArray& content) {
    QFile file(Path());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
  }
  QByteArray ReadFile() {
    QFile file(Path());
    // A file that cannot be opened gives a marker text instead of an empty array, so a failed
    // comparison tells a missing file from an empty one.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
  }
  // Loads through a fresh object, so the entries can come only from the file and not from the
  // memory of the history that saved it.
  QStringList Loaded() {
    TCommandHistory history(Path());
    history.Load();
    return history.Entries();
  }

  // The framework builds a new fixture object for each test, so no test sees another's file; the
  // folder is deleted with its contents when the object goes.
  QTemporaryDir dir;
};

// Types `text` into the line as the keyboard does, so the line reports it as edited by the user.
void Type(QLineEdit* line, const QString& text) {
  for (const QChar c : text) {
    // QLineEdit inserts the text carried by the event, so a key code of 0 is enough and no
    // character needs a key of its own.
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
    QApplication::sendEvent(line, &press);
  }
}

TEST(CommandHistoryFile, LiesBesideTheSettingsFile) {
  EXPECT_EQ(TCommandHistory::FileBeside(QStringLiteral("/opt/printcal/printcal.ini")),
            QStringLiteral("/opt/printcal/printcal-history.txt"));
  // Cutting at the first dot would leave /home/u/v1 here, so only a dot in the last part of the
  // path may count.
  EXPECT_EQ(TCommandHistory::FileBeside(QStringLiteral("/home/u/v1.2/printcal.ini")),
            QStringLiteral("/home/u/v1.2/printcal-history.txt"))
      << "a dot in a folder name is no extension";
}

TEST_F(CommandHistoryTest, KeepsTheMostRecentFirstEachOnceAndAtMostFifty) {
  TCommandHistory history(Path());
  history.Add(QStringLiteral("M105"));
  history.Add(QStringLiteral("G28"));
  // Differs from the first command only in case: the match ignores case and the newer spelling is
  // kept, so G28, M105 becomes m105, G28.
  history.Add(QStringLiteral("m105"));
  EXPECT_EQ(history.Entries(), (QStringList{"m105", "G28"}))
      << "a command typed again moves to the top instead of being listed twice";

  // With the two above, 62 different commands are added. X59 down to X10 are the 50 newest, so
  // m105, G28 and X0 to X9 drop out.
  for (int i = 0; i < 60; ++i) history.Add(QStringLiteral("G1 X%1").arg(i));
  ASSERT_EQ(history.Entries().size(), TCommandHistory::kMaxEntries) << "the oldest commands fall off";
  EXPECT_EQ(history.Entries().front(), QStringLiteral("G1 X59"));
  EXPECT_EQ(history.Entries().back(), QStringLiteral("G1 X10"));
}

TEST_F(CommandHistoryTest, SurvivesARestartAsUtf8Text) {
  TCommandHistory history(Path());
  history.Add(QStringLiteral("M117 ПРИВЕТ  "));
  history.Add(QStringLiteral("G28"));
  ASSERT_TRUE(history.Save());

  // Spelling out the bytes pins the encoding of the file itself; the round trip below would also
  // pass with another encoding used both ways.
  EXPECT_EQ(ReadFile(), PlatformText("G28\nM117 \xd0\x9f\xd0\xa0\xd0\x98\xd0\x92\xd0\x95\xd0\xa2  \n"))
      << "one command per line, most recent first, UTF-8, nothing trimmed";
  EXPECT_EQ(Loaded(), history.Entries()) << "what was saved is read back as it was";
}

TEST_F(CommandHistoryTest, SaveReplacesTheFileWholeInsteadOfRewritingIt) {
  WriteFile("M114\n");
  // A reader of the old file keeps reading it whole. (Windows replaces no file a reader holds open.)
#ifndef _WIN32
  QFile before(Path());
  // Opened before Save and kept open: the handle stays with the old file when a new one takes over
  // its name, while writing in place would show up in the later readAll.
  ASSERT_TRUE(before.open(QIODevice::ReadOnly));
#endif

  TCommandHistory history(Path());
  history.Load();
  history.Add(QStringLiteral("G28"));
  ASSERT_TRUE(history.Save());

#ifndef _WIN32
  EXPECT_EQ(before.readAll(), QByteArray("M114\n"))
      << "the old file is never written into: a reader (or a crash) sees the old list or the new one";
#endif
  EXPECT_EQ(ReadFile(), PlatformText("G28\nM114\n"));
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"printcal-history.txt"})
      << "no temporary file is left behind";
}

TEST_F(CommandHistoryTest, SaveThatCannotWriteSaysSo) {
  // Nothing creates the folder "gone", so there is no place to write to; the test relies on Save
  // not making it.
  TCommandHistory history(dir.filePath(QStringLiteral("gone/printcal-history.txt")));
  history.Add(QStringLiteral("G28"));
  EXPECT_FALSE(history.Save()) << "a history that could not be written is reported";
}

TEST_F(CommandHistoryTest, MissingFileGivesAnEmptyHistory) { EXPECT_TRUE(Loaded().isEmpty()); }

TEST_F(CommandHistoryTest, DamagedFileKeepsOnlyItsCommandLines) {
  QByteArray content;
  content += "G28\r\n";                       // a Windows line end
  // The literal is split because a hex escape swallows all hex digits that follow: joined, the
  // letters b, a and d would become part of the second escape.
  content += "\xff\xfe" "bad\n";              // not UTF-8
  content += "\n";                            // empty
  // The length 4 is given because the text holds a zero byte, at which a plain conversion from a C
  // string would stop after M1.
  content += QByteArray("M1\0x", 4) + "\n";  // a control character
  content += QByteArray(5000, 'G') + "\n";    // no typed command is this long
  content += "g28\n";                         // the same command again
  content += "M105";                          // the last line without its line end
  WriteFile(content);
  // g28 counts as a repeat of G28, and here the first spelling stays, because an earlier line in
  // the file is the more recent command.
  EXPECT_EQ(Loaded(), (QStringList{"G28", "M105"})) << "only whole, readable commands are kept, each once";
}

TEST_F(CommandHistoryTest, OverlongFileIsCutToFiftyEntries) {
  QByteArray content;
  // Writes X0 to X79, so X0 to X49 must remain. Passing the lines to Add in file order would put
  // X79 in front instead.
  for (int i = 0; i < 80; ++i) content += "G1 X" + QByteArray::number(i) + "\n";
  WriteFile(content);
  const QStringList entries = Loaded();
  ASSERT_EQ(entries.size(), TCommandHistory::kMaxEntries);
  EXPECT_EQ(entries.front(), QStringLiteral("G1 X0")) << "the file's first lines are its most recent";
}

TEST_F(CommandHistoryTest, UpAndDownWalkTheHistoryInTheCommandLine) {
  TCommandHistory history(Path());
  for (const char* command : {"M114", "G28", "M105"}) history.Add(QString::fromLatin1(command));
  QComboBox box;
  box.setEditable(true);
  TCommandLine line(&box, history);
  box.show();
  ASSERT_EQ(box.count(), 3) << "the drop-down list shows the history";
  EXPECT_EQ(box.itemText(0), QStringLiteral("M105")) << "most recent first";
  Type(box.lineEdit(), QStringLiteral("G1 X"));

  const auto press = [&](int key) {
    PressKey(&box, key);
    return box.currentText();
  };
  EXPECT_EQ(press(Qt::Key_Up), QStringLiteral("M105")) << "Up shows the most recent command";
  EXPECT_EQ(press(Qt::Key_Up), QStringLiteral("G28")) << "then older ones";
  EXPECT_EQ(press(Qt::Key_Up), QStringLiteral("M114"));
  EXPECT_EQ(press(Qt::Key_Up), QStringLiteral("M114")) << "the oldest is the end of the walk";
  EXPECT_EQ(press(Qt::Key_Down), QStringLiteral("G28")) << "Down goes back to newer ones";
  EXPECT_EQ(press(Qt::Key_Down), QStringLiteral("M105"));
  EXPECT_EQ(press(Qt::Key_Down), QStringLiteral("G1 X")) << "past the newest, the text being typed returns";
  EXPECT_EQ(press(Qt::Key_Down), QStringLiteral("G1 X"));

  press(Qt::Key_Up);
  // The line then reads M105 Y, which becomes the text to return to; had the walk gone on from its
  // old place, the next Up would show G28.
  Type(box.lineEdit(), QStringLiteral(" Y"));
  EXPECT_EQ(press(Qt::Key_Up), QStringLiteral("M105")) << "an edited entry is a new text: the walk starts afresh";
  EXPECT_EQ(press(Qt::Key_Down), QStringLiteral("M105 Y")) << "and Down returns to the edited text";
}

}  // namespace
