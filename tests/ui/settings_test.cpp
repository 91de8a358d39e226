// Settings file: the window's "TDB" controls saved in creation order as 1251 text with CR LF and
// restored by name; atomic replacement; the file's place beside the program or per user.
#include "ui/settings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextEdit>
#include <gtest/gtest.h>

#include <memory>

#include "support/widget_input.h"

namespace {

// Saves a form's controls to a settings file, loads such files into fresh forms, and compares raw
// bytes and control values; further cases cover where the file is placed. Most save and load cases
// build a SettingsWindow, whose creation order fixes the expected line order, and use one path in
// a temporary folder made for each test. The byte helpers open files without text translation, so
// code page and line ends are checked exactly. A file that cannot be opened reads as an empty
// array, the same as an empty file.
QByteArray ReadBytes(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Truncation makes the file hold exactly these bytes. A failed ASSERT leaves only this helper: the
// failure is recorded, but the calling test runs on. The data reaches the disk when the local
// QFile is destroyed, so it is there once the call returns.
void WriteBytes(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(bytes);
}

// A small window laid out like the main one: controls directly on it, and on a notebook page.
struct SettingsWindow {
  // The order of the Make calls is part of the tests: the expected bytes list the saved controls
  // in this order, with the page's two controls between TDBEditTFrom and the check box. Moving a
  // line here changes what the save tests must expect.
  SettingsWindow() {
    form = std::make_unique<QWidget>();
    form->setObjectName(QStringLiteral("Form1"));
    from = Make<QLineEdit>(form.get(), "TDBEditTFrom");
    from->setText(QStringLiteral("От"));
    auto* notebook = Make<QTabWidget>(form.get(), "PageControl1");
    // Made without a parent because addTab hands the page to the notebook, which then deletes it
    // together with the form.
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("TabSheetTemp"));
    notebook->addTab(page, QStringLiteral("Температура пластика"));
    memo = Make<QPlainTextEdit>(page, "TDBMemoTempComment");
    bedX = Make<QLineEdit>(page, "TDBEditBedX");
    bedX->setText(QStringLiteral("200"));
    check = Make<QCheckBox>(form.get(), "TDBCheckBoxOption");
    radio = Make<QRadioButton>(form.get(), "TDBRadioButtonOption");
    rich = Make<QTextEdit>(form.get(), "TDBRichNotes");
    // This name and the next one differ from the saved ones only in their prefix, missing here and
    // lower case there. Neither may appear in a saved file, though loading does set this one.
    unprefixed = Make<QLineEdit>(form.get(), "EditFeedFilametSpeed");
    unprefixed->setText(QStringLiteral("100"));
    lowerPrefix = Make<QLineEdit>(form.get(), "tdbEditLower");
    // Has the full prefix but is of a kind that is not saved. Being editable, it also holds a line
    // edit of its own, which must not add a line either.
    auto* combo = Make<QComboBox>(form.get(), "TDBComboBox");
    combo->setEditable(true);
    port = Make<QLineEdit>(form.get(), "TDBEditComPort");
    port->setText(QStringLiteral("COM10"));
  }

  // The parent owns the new widget, so the returned pointer must not be deleted. The object name
  // is what ties a control to its line in the file.
  template <typename Widget>
  static Widget* Make(QWidget* parent, const char* name) {
    auto* widget = new Widget(parent);
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
  }

  // Owns the whole widget tree; the raw pointers below are valid only while it lives.
  std::unique_ptr<QWidget> form;
  QLineEdit* from;
  QPlainTextEdit* memo;
  QLineEdit* bedX;
  QCheckBox* check;
  QRadioButton* radio;
  QTextEdit* rich;
  QLineEdit* unprefixed;
  QLineEdit* lowerPrefix;
  QLineEdit* port;
};

// Each test gets a new, empty folder that is deleted with the fixture. SetUp only names the
// settings file and does not create it, so a test that writes nothing starts in the state of a
// first start.
class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    file_ = dir_.filePath(QStringLiteral("printcal.ini"));
  }

  QTemporaryDir dir_;
  QString file_;
};

TEST_F(SettingsTest, SaveWritesTdbControlsInCreationOrderAs1251WithCrLf) {
  SettingsWindow w;
  w.memo->setPlainText(QStringLiteral("первая\nвторая"));
  w.bedX->setText(QStringLiteral("a=b"));
  w.check->setChecked(true);
  w.rich->setPlainText(QStringLiteral("x"));
  SaveFormSettings(w.form.get(), file_);
  // The whole file is compared, so what is absent counts as well: the combo box, the name without
  // the prefix and the one with the lower-case prefix have no line. In code page 1251 each
  // Cyrillic letter is one byte, so "От" is CE F2, where UTF-8 would take four bytes.
  const QByteArray expected =
      "TDBEditTFrom=\xCE\xF2\r\n"                                               // "От"
      "TDBMemoTempComment=\xEF\xE5\xF0\xE2\xE0\xFF~~\xE2\xF2\xEE\xF0\xE0\xFF\r\n"  // line break as "~~"
      "TDBEditBedX=a=b\r\n"
      "TDBCheckBoxOption=1\r\n"
      "TDBRadioButtonOption=0\r\n"
      "TDBRichNotes=x\r\n"
      "TDBEditComPort=COM10\r\n";
  EXPECT_EQ(ReadBytes(file_), expected)
      << "one line per TDB edit, memo, check box and radio button, in creation order, code page 1251, CR LF";
  EXPECT_FALSE(QFile::exists(file_ + QStringLiteral(".tmp"))) << "no temporary file is left behind";
}

// Showing a notebook page moves it behind its sibling pages; the file keeps the layout's order.
TEST_F(SettingsTest, OrderDoesNotDependOnThePagesLookedAt) {
  QWidget form;
  auto* notebook = new QTabWidget(&form);
  const char* names[] = {"TDBEditTFrom", "TDBEditTempHotEnd", "TDBEditBedX"};
  for (const char* name : names) {
    auto* page = new QWidget;
    notebook->addTab(page, QString::fromLatin1(name));
    auto* edit = new QLineEdit(QStringLiteral("1"), page);
    edit->setObjectName(QString::fromLatin1(name));
  }
  // Showing the third page and then the second puts those two last among their siblings, in that
  // order. A plain walk over the children would then meet TDBEditBedX before TDBEditTempHotEnd.
  form.show();
  notebook->setCurrentIndex(2);
  notebook->setCurrentIndex(1);
  SaveFormSettings(&form, file_);
  EXPECT_EQ(ReadBytes(file_), QByteArray("TDBEditTFrom=1\r\nTDBEditTempHotEnd=1\r\nTDBEditBedX=1\r\n"))
      << "pages are saved in page order whichever page was shown last";
}

TEST_F(SettingsTest, SaveThenLoadRestoresEveryPersistedControl) {
  SettingsWindow saved;
  saved.from->setText(QStringLiteral("230"));
  // Covers both sources of "~~". The two line breaks in a row are saved as "~~~~" and come back as
  // two, while the typed "~~" cannot be told from a saved break and returns as one.
  saved.memo->setPlainText(QStringLiteral("PETG прозрачный - 1.25 г/см3\n\nABS ~~ 1.04"));
  saved.bedX->setText(QStringLiteral("a=b"));
  saved.check->setChecked(true);
  saved.radio->setChecked(true);
  saved.rich->setPlainText(QStringLiteral("строка 1\nстрока 2"));
  // The second window starts with COM10 here, so an empty field after loading shows that the empty
  // value was applied and its line not skipped.
  saved.port->setText(QString());
  SaveFormSettings(saved.form.get(), file_);

  // A second window with the layout's starting values: whatever differs from them after the load
  // must have come from the file.
  SettingsWindow loaded;
  // Has to exist before the load, because it can only notice a box that opens during its lifetime.
  MessageBoxAnswerer answerer;
  LoadFormSettings(loaded.form.get(), file_);
  EXPECT_TRUE(answerer.seen().empty());
  EXPECT_EQ(loaded.from->text(), QStringLiteral("230"));
  EXPECT_EQ(loaded.memo->toPlainText(), QStringLiteral("PETG прозрачный - 1.25 г/см3\n\nABS \n 1.04"))
      << "line breaks come back, and so does a \"~~\" the user typed, as a line break";
  EXPECT_EQ(loaded.bedX->text(), QStringLiteral("a=b")) << "the value is everything after the first \"=\"";
  EXPECT_TRUE(loaded.check->isChecked());
  EXPECT_TRUE(loaded.radio->isChecked());
  EXPECT_EQ(loaded.rich->toPlainText(), QStringLiteral("строка 1\nстрока 2"));
  EXPECT_EQ(loaded.port->text(), QString()) << "an empty value is restored as empty";
}

TEST_F(SettingsTest, LoadMatchesNamesLooselyAndSkipsWhatItDoesNotKnow) {
  SettingsWindow w;
  // Checked beforehand so that the "x" line has something to change; starting unchecked, a skipped
  // line would look the same as one read as 0.
  w.check->setChecked(true);
  WriteBytes(file_,
             "tdbeditcomport=COM3\r\n"               // names match without regard to case
             "EditFeedFilametSpeed=200\r\n"          // a control without the prefix is set too
             "TDBEditUnknown=1\r\n"                  // unknown name: skipped
             "no equals sign here\r\n"               // no "=": skipped
             "=orphan value\r\n"                     // empty name: skipped
             "PageControl1=1\r\n"                    // a control of another kind: untouched
             "TDBEditTFrom=\xD1\xF2\xE0\xF0\xEE\xE5\r\n"  // "Старое"
             "TDBEditTFrom=250\n"                    // a later line overrides; a bare LF ends a line too
             "TDBCheckBoxOption=x\r\n"               // not a whole number: unchecked
             "TDBRadioButtonOption=1\r\n"
             "TDBMemoTempComment=\xE0~~~~\xE1");     // last line without line end
  MessageBoxAnswerer answerer;
  LoadFormSettings(w.form.get(), file_);
  EXPECT_TRUE(answerer.seen().empty()) << "unknown and malformed lines are not reported";
  EXPECT_EQ(w.port->text(), QStringLiteral("COM3"));
  EXPECT_EQ(w.unprefixed->text(), QStringLiteral("200"));
  EXPECT_EQ(w.from->text(), QStringLiteral("250"));
  EXPECT_FALSE(w.check->isChecked()) << "a check value that is not a number reads as 0";
  EXPECT_TRUE(w.radio->isChecked());
  // E0 and E1 are "а" and "б" in code page 1251. The four tildes between them are two pairs, hence
  // two line breaks with an empty line between.
  EXPECT_EQ(w.memo->toPlainText(), QStringLiteral("а\n\nб"));
  EXPECT_EQ(w.bedX->text(), QStringLiteral("200")) << "controls without a line keep their values";
}

// Whole numbers in check-box lines: anything but 0 checks.
struct CheckValueCase {
  // Text after the "=" exactly as it stands in the file; it need not be a number.
  const char* value;
  bool checked;
};

// Found by GoogleTest through the argument's type, so a failing case is named by its quoted value;
// the quotes keep the empty value visible.
void PrintTo(const CheckValueCase& c, std::ostream* os) { *os << '"' << c.value << '"'; }

// The fixture already derives from testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would bring a second Test base.
class SettingsCheckValueTest : public SettingsTest, public ::testing::WithParamInterface<CheckValueCase> {};

TEST_P(SettingsCheckValueTest, WholeNumberDecides) {
  SettingsWindow w;
  // Starts from the opposite state, so the load has to change the box in each case. For the empty
  // value the box starts checked, the file holds "TDBCheckBoxOption=" and CR LF, and the box must
  // end unchecked.
  w.check->setChecked(!GetParam().checked);
  WriteBytes(file_, QByteArray("TDBCheckBoxOption=") + GetParam().value + "\r\n");
  LoadFormSettings(w.form.get(), file_);
  EXPECT_EQ(w.check->isChecked(), GetParam().checked);
}

INSTANTIATE_TEST_SUITE_P(Values, SettingsCheckValueTest,
                         ::testing::Values(CheckValueCase{"1", true},    // the saved form of checked
                                           CheckValueCase{"0", false},   // the saved form of unchecked
                                           CheckValueCase{"x", false},   // not a number reads as 0
                                           CheckValueCase{"-7", true},   // any number but 0 checks
                                           CheckValueCase{"", false}));  // empty reads as 0

// The fixture's file was never written, so the load must leave the window as it was built and stay
// silent. An existing but unreadable one is a different case, tested below.
TEST_F(SettingsTest, MissingFileIsTheFirstStartAndNoFault) {
  SettingsWindow w;
  MessageBoxAnswerer answerer;
  LoadFormSettings(w.form.get(), file_);
  EXPECT_TRUE(answerer.seen().empty()) << "no settings file yet is not an error";
  EXPECT_EQ(w.from->text(), QStringLiteral("От"));
  EXPECT_EQ(w.port->text(), QStringLiteral("COM10"));
}

TEST_F(SettingsTest, FileThatCannotBeReadShowsTheOpenErrorAndKeepsTheLayoutValues) {
  // Something of the settings file's name is there, but it cannot be read as a file.
  ASSERT_TRUE(QDir(dir_.path()).mkdir(QStringLiteral("printcal.ini")));
  SettingsWindow w;
  MessageBoxAnswerer answerer;
  LoadFormSettings(w.form.get(), file_);
  ASSERT_EQ(answerer.seen().size(), 1u) << "an unreadable settings file is reported once";
  // The message shows the path with the platform's own separators, while file_ uses forward
  // slashes; comparing without the conversion would fail on Windows.
  EXPECT_EQ(answerer.seen()[0].text, QStringLiteral("Ошибка открытия файла ") + QDir::toNativeSeparators(file_));
  EXPECT_EQ(answerer.seen()[0].icon, QMessageBox::Critical);
  EXPECT_EQ(answerer.seen()[0].buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
  EXPECT_EQ(w.from->text(), QStringLiteral("От"));
  EXPECT_EQ(w.port->text(), QStringLiteral("COM10"));
}

TEST_F(SettingsTest, LineBreaksInAnEntryNeverSpillIntoAnotherSetting) {
  SettingsWindow saved;
  // Holds all three kinds of line break: LF, CR LF and a lone CR. Written unchanged, the text
  // after the first one would form a line of its own and be read back as the setting of
  // TDBEditComPort.
  saved.bedX->setText(QStringLiteral("150\nTDBEditComPort=COM99\r\nx\ry"));
  EXPECT_TRUE(SaveFormSettings(saved.form.get(), file_));
  // CR LF counts as one break and gives one space, not two. Unlike a memo, an edit does not get
  // its breaks back: the loaded text keeps the spaces.
  EXPECT_TRUE(ReadBytes(file_).contains("TDBEditBedX=150 TDBEditComPort=COM99 x y\r\n"))
      << "each line break of an entry is saved as a space";
  SettingsWindow loaded;
  LoadFormSettings(loaded.form.get(), file_);
  EXPECT_EQ(loaded.bedX->text(), QStringLiteral("150 TDBEditComPort=COM99 x y"));
  EXPECT_EQ(loaded.port->text(), QStringLiteral("COM10")) << "the pasted text sets no other control";
}

TEST_F(SettingsTest, SaveReplacesAnExistingFile) {
  WriteBytes(file_, "TDBEditComPort=COM1\r\nold line\r\n");
  SettingsWindow w;
  SaveFormSettings(w.form.get(), file_);
  // TDBEditComPort is the last saved control created in SettingsWindow, so its line must end the
  // file; anything left over from a longer old file would follow it.
  EXPECT_TRUE(ReadBytes(file_).endsWith("TDBEditComPort=COM10\r\n"));
  EXPECT_FALSE(ReadBytes(file_).contains("old line")) << "the new file replaces the old one whole";
}

TEST_F(SettingsTest, ReplacedFileKeepsItsPermissions) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows keeps who may read a file in access lists that Qt's permissions do not show";
#endif
  WriteBytes(file_, "TDBEditComPort=COM1\r\n");
  const QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
  // Set on the old file before saving, because a new file put in its place would otherwise have
  // the default permissions, which may let others read it.
  ASSERT_TRUE(QFile::setPermissions(file_, ownerOnly));
  SettingsWindow w;
  EXPECT_TRUE(SaveFormSettings(w.form.get(), file_));
  EXPECT_TRUE(ReadBytes(file_).endsWith("TDBEditComPort=COM10\r\n"));
  // On Unix Qt also reports what the current user may do, next to the owner's rights. Those two
  // bits are masked out so that only the stored permissions are compared.
  EXPECT_EQ(QFile::permissions(file_) & ~(QFileDevice::ReadUser | QFileDevice::WriteUser), ownerOnly)
      << "settings kept private stay private";
}

TEST_F(SettingsTest, ReadOnlyFileIsNotReplaced) {
  const QByteArray old = "TDBEditComPort=COM1\r\n";
  WriteBytes(file_, old);
  const QFileDevice::Permissions readOnly = QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
  ASSERT_TRUE(QFile::setPermissions(file_, readOnly));
  SettingsWindow w;
  MessageBoxAnswerer answerer;
  // On Unix, replacing a file by renaming another over it needs write access to the folder and not
  // to the file, so read-only permissions alone would not stop a save. The refusal has to be a
  // decision of the save itself, reported by both the return value and the message.
  EXPECT_FALSE(SaveFormSettings(w.form.get(), file_)) << "a save refused is no success";
  ASSERT_EQ(answerer.seen().size(), 1u);
  EXPECT_EQ(answerer.seen()[0].text, QStringLiteral("Ошибка записи в файл ") + QDir::toNativeSeparators(file_));
  EXPECT_EQ(ReadBytes(file_), old) << "the user's read-only settings stay as they are";
  EXPECT_EQ(QFile::permissions(file_) & ~(QFileDevice::ReadUser | QFileDevice::WriteUser), readOnly);
  EXPECT_FALSE(QFile::exists(file_ + QStringLiteral(".tmp")));
}

TEST_F(SettingsTest, FailedWriteKeepsTheOldFileAndIsReported) {
  const QByteArray old = "TDBEditComPort=COM1\r\n";
  WriteBytes(file_, old);
  // The temporary file cannot be created: its name is taken by a folder.
  ASSERT_TRUE(QDir(dir_.path()).mkdir(QStringLiteral("printcal.ini.tmp")));
  SettingsWindow w;
  MessageBoxAnswerer answerer;
  // The save has to fail while the new content is being prepared, before the old file is touched;
  // this is why the old bytes can still be compared below.
  SaveFormSettings(w.form.get(), file_);
  ASSERT_EQ(answerer.seen().size(), 1u) << "a failed save is reported";
  EXPECT_EQ(answerer.seen()[0].text, QStringLiteral("Ошибка записи в файл ") + QDir::toNativeSeparators(file_));
  EXPECT_EQ(answerer.seen()[0].icon, QMessageBox::Critical);
  EXPECT_EQ(ReadBytes(file_), old) << "the old settings stay whole when the new ones cannot be written";
}

TEST_F(SettingsTest, FailedRenameKeepsWhatIsInPlace) {
  // The settings file's name is taken by a non-empty folder, so the finished file cannot replace it.
  ASSERT_TRUE(QDir(dir_.path()).mkpath(QStringLiteral("printcal.ini/keep")));
  SettingsWindow w;
  MessageBoxAnswerer answerer;
  // Here the temporary file can be written and only the last step fails, so the save has to tidy
  // up its own file as well as report the error.
  SaveFormSettings(w.form.get(), file_);
  ASSERT_EQ(answerer.seen().size(), 1u);
  EXPECT_EQ(answerer.seen()[0].text, QStringLiteral("Ошибка записи в файл ") + QDir::toNativeSeparators(file_));
  // The inner folder is checked too: a save that cleared the taken name to make room for its file
  // would destroy what was there.
  EXPECT_TRUE(QDir(file_ + QStringLiteral("/keep")).exists());
  EXPECT_FALSE(QFile::exists(file_ + QStringLiteral(".tmp"))) << "the unused temporary file is removed";
}

// The base name: the extension is looked for in the file name only.
struct BaseNameCase {
  // Both texts are read as UTF-8. The base is the path up to the extension's dot, folders
  // included.
  const char* path;
  const char* base;
};

// Names a failing case by its path in GoogleTest's output.
void PrintTo(const BaseNameCase& c, std::ostream* os) { *os << c.path; }

class PathWithoutExtensionTest : public ::testing::TestWithParam<BaseNameCase> {};

TEST_P(PathWithoutExtensionTest, CutsOnlyTheFileNamesExtension) {
  EXPECT_EQ(PathWithoutExtension(QString::fromUtf8(GetParam().path)), QString::fromUtf8(GetParam().base));
}

// The cut is at the last dot of the part after the last separator, unless that dot starts the
// name. "/a/archive.tar.gz" loses only ".gz"; in "/home/u/v1.2/printcal" the last dot lies before
// the last slash, so nothing is cut. Backslashes count as separators wherever the tests run, so
// the Windows paths are not set apart by platform.
INSTANTIATE_TEST_SUITE_P(
    Paths, PathWithoutExtensionTest,
    ::testing::Values(BaseNameCase{"C:\\Tools\\calib.exe", "C:\\Tools\\calib"},           // Windows program
                      BaseNameCase{"/opt/printcal/printcal", "/opt/printcal/printcal"},     // no extension: whole path
                      BaseNameCase{"/home/u/v1.2/printcal", "/home/u/v1.2/printcal"},       // dot in a folder only
                      BaseNameCase{"C:\\v1.2\\printcal", "C:\\v1.2\\printcal"},             // the same with backslashes
                      BaseNameCase{"/home/u/v1.2/printcal.bin", "/home/u/v1.2/printcal"},   // both
                      BaseNameCase{"/a/archive.tar.gz", "/a/archive.tar"},                  // only the last extension
                      BaseNameCase{"/a/.printcal", "/a/.printcal"},                         // a leading dot is no extension
                      BaseNameCase{"printcal", "printcal"}));                               // bare name

class SettingsPlaceTest : public ::testing::Test {
 protected:
  // Test mode points QStandardPaths at separate test folders, so choosing a per-user place neither
  // finds nor changes the real settings of whoever runs the tests. It is global to the process,
  // hence the reset in TearDown, which also runs after a failed assertion.
  void SetUp() override { QStandardPaths::setTestModeEnabled(true); }
  void TearDown() override { QStandardPaths::setTestModeEnabled(false); }
};

TEST_F(SettingsPlaceTest, BesideTheProgramWhenItsFolderIsWritable) {
  QTemporaryDir dir;
  const QString base = dir.filePath(QStringLiteral("printcal"));
  EXPECT_EQ(ChooseSettingsFile(base), base + QStringLiteral(".ini"));
  // Hidden entries are listed as well, so a leftover probe file would be noticed even if its name
  // began with a dot.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList())
      << "probing the folder leaves nothing behind";
}

TEST_F(SettingsPlaceTest, PerUserFolderWhenTheProgramsFolderCannotBeWritten) {
  QTemporaryDir dir;
  // A folder that cannot hold files, for any user: its name is taken by a plain file.
  const QString notAFolder = dir.filePath(QStringLiteral("file"));
  WriteBytes(notAFolder, "x");
  // The program's folder would be the plain file "file", in which nothing can be created even with
  // administrator rights; plain folder permissions would not stop such a user. Only the last part
  // of the base, "printcal", is carried over to the per-user path.
  const QString chosen = ChooseSettingsFile(notAFolder + QStringLiteral("/printcal"));
  // Asking for the location only returns a path and creates nothing, so the folder's existence
  // below is the work of ChooseSettingsFile.
  const QString userFolder = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
  EXPECT_EQ(chosen, QDir(userFolder).filePath(QStringLiteral("printcal.ini")));
  EXPECT_TRUE(QDir(userFolder).exists()) << "the per-user folder is created so that saving can succeed";
  // Deletes the entire folder, which is acceptable only because test mode is on; without it this
  // would be the user's real configuration folder.
  QDir(userFolder).removeRecursively();
}

TEST_F(SettingsPlaceTest, ProgramSettingsSitBesideThisProgram) {
  EXPECT_EQ(ProgramBaseName(), PathWithoutExtension(QCoreApplication::applicationFilePath()));
  // Holds when the folder of the test program is writable; otherwise the choice would fall on the
  // per-user folder, as in the test above.
  EXPECT_EQ(SettingsFile(), ProgramBaseName() + QStringLiteral(".ini"));
  EXPECT_EQ(SettingsFile(), SettingsFile()) << "the place is decided once";
}

}  // namespace
