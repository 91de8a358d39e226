// The tower page: entries, refusals, the chosen file rewritten beside itself, the result reported
// and opened; the setting choice, the level height and the table of levels; the printer asked about
// the commands its firmware may lack.
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include "app/pages/tower_page.h"
#include "app_fixture.h"
#include "ui/notice.h"
#include "ui/popup.h"

namespace {

// A short sliced column: start code, a layer at the bottom and one past each 10 mm boundary.
const char* const kSlicedColumn =
    "; sliced column\n"
    "M104 S200\n"
    "M109 S200\n"
    "G1 Z0.2 F3000\n"
    "G1 X10 Y10 E1\n"
    "G1 Z10.2\n"
    "G1 X20 Y20 E2\n"
    "G1 Z20.2\n"
    "G1 X30 Y30 E3\n";

// The page reaches the file dialog and the viewer through two replaceable functions,
// TempColumnChooseFile and TempColumnOpenResult. The fixture puts its own in their place, so a
// click on ButtonTempColumn runs through without a window waiting for a person, and a test can
// then check what was asked for (dialogs), what was opened (opened) and what lies in the temporary
// folder.
class PageTowerTest : public AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    ASSERT_TRUE(folder_.isValid());
    savedChooser_ = TempColumnChooseFile;
    savedOpener_ = TempColumnOpenResult;
    // The lambda reads chosen when the page calls it, not when it is installed, so a test may
    // change or clear the path after SetUp.
    TempColumnChooseFile = [this](QWidget*) {
      ++dialogs;
      return chosen;
    };
    TempColumnOpenResult = [this](const QString& path) { opened.append(path); };
    chosen = WriteInput(QStringLiteral("column.gcode"));
  }

  // The installed lambdas hold a pointer to this fixture, so they must be replaced before it is
  // destroyed; otherwise a later call would reach a dead object.
  void TearDown() override {
    TempColumnChooseFile = savedChooser_;
    TempColumnOpenResult = savedOpener_;
    AppFixture::TearDown();
  }

  // The relative path may name a subfolder: QFile creates no directories, so the parent is made
  // first. The check is EXPECT and not ASSERT because a fatal assertion cannot be used in a
  // function that returns a value.
  QString WriteInput(const QString& relative) {
    const QString path = folder_.filePath(relative);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(kSlicedColumn);
    return path;
  }

  void Enter(const char* from, const char* to, const char* step) {
    Find<QLineEdit>("TDBEditTFrom")->setText(QString::fromUtf8(from));
    Find<QLineEdit>("TDBEditTTo")->setText(QString::fromUtf8(to));
    Find<QLineEdit>("TDBEditTStep")->setText(QString::fromUtf8(step));
  }

  // A file that cannot be opened reads as empty, so a missing output fails the checks that look
  // for text. The file is opened without the Text flag, which keeps "\r\n" visible to the
  // comparisons on every platform.
  static QByteArray Read(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }

  QString Folder(const QString& relative) const { return folder_.filePath(relative); }

  // Chooses the setting as the user does, by its entry in the list.
  void Choose(const char* entry) {
    auto* box = Find<QComboBox>("ComboBoxTowerSetting");
    // findText gives -1 for an entry that is not in the list. The ASSERT then leaves only this
    // helper: the calling test is marked failed but runs on.
    const int index = box->findText(QString::fromUtf8(entry));
    ASSERT_GE(index, 0) << entry;
    box->setCurrentIndex(index);
  }

  // The answer of the replaced dialog; an empty string stands for a cancelled one.
  QString chosen;
  // Counts the requests for a file, so 0 after a click shows that the page refused earlier.
  int dialogs = 0;
  QStringList opened;

 private:
  // QTemporaryDir deletes the folder with the fixture, so no output of one test is found by the
  // next.
  QTemporaryDir folder_;
  std::function<QString(QWidget*)> savedChooser_;
  std::function<void(const QString&)> savedOpener_;
};

// The levels are 230, 210 and 190. The sample's Z10.2 is the first move past 10 mm and so gets 210
// in front of it. The sample has "\n" line ends while the result is expected with "\r\n".
TEST_F(PageTowerTest, RewritesTheChosenFileBesideItAndOpensTheResult) {
  Enter("190", "230", "20");
  Find<QPushButton>("ButtonTempColumn")->click();
  // The name carries maximum, minimum and step, so entering 190 to 230 gives the same name as 230
  // to 190.
  const QString output = Folder(QStringLiteral("column_(230-190-20).gcode"));
  ASSERT_EQ(dialogs, 1);
  ASSERT_TRUE(QFile::exists(output)) << "the bounds are ordered: the larger one is the maximum";
  const QByteArray text = Read(output);
  EXPECT_TRUE(text.startsWith("; sliced column\r\nM104 S230\r\nM109 S230\r\n")) << "heaters start at the maximum";
  EXPECT_TRUE(text.contains("M104 S210\r\nG1 Z10.2\r\n")) << "the next level's temperature precedes its first layer";
  EXPECT_TRUE(text.contains("G1 X20 Y20 E2\r\n")) << "without notches the moves stay as they are";
  EXPECT_EQ(NoticeText(), QStringLiteral("Файл обработан, новый файл: ") + output);
  EXPECT_EQ(opened, QStringList{output}) << "the new file is opened";
  EXPECT_EQ(Read(chosen), QByteArray(kSlicedColumn)) << "the input is left as it was";
}

// X20 Y20 is the first move after the change at Z10.2, and the notch shifts it by 0.5 on both
// axes.
TEST_F(PageTowerTest, NotchOptionReachesTheRewrite) {
  Enter("230", "190", "20");
  Find<QCheckBox>("CheckBoxBorderInTempColumn")->setChecked(true);
  Find<QPushButton>("ButtonTempColumn")->click();
  const QByteArray text = Read(Folder(QStringLiteral("column_(230-190-20).gcode")));
  EXPECT_TRUE(text.contains("G1 X20.5 Y20.5 E2\r\n")) << "with notches the first move after a change steps out";
}

// Both the folder and the file have Cyrillic names, and the result must land in that same
// subfolder.
TEST_F(PageTowerTest, PathsWithCyrillicNamesWork) {
  chosen = WriteInput(QStringLiteral("Столбы/столб.gcode"));
  Enter("230", "190", "20");
  Find<QPushButton>("ButtonTempColumn")->click();
  const QString output = Folder(QStringLiteral("Столбы/столб_(230-190-20).gcode"));
  EXPECT_TRUE(QFile::exists(output));
  EXPECT_EQ(opened, QStringList{output});
}

// The entries are valid, so the dialog is reached once; cancelling it is no error and therefore
// brings no notice.
TEST_F(PageTowerTest, CancelledDialogDoesNothing) {
  chosen.clear();
  Enter("230", "190", "20");
  Find<QPushButton>("ButtonTempColumn")->click();
  EXPECT_EQ(dialogs, 1);
  EXPECT_TRUE(NoticeText().isEmpty());
  EXPECT_TRUE(opened.isEmpty());
  EXPECT_FALSE(QFile::exists(Folder(QStringLiteral("column_(230-190-20).gcode"))));
}

struct RefusalRow {
  const char* from;
  const char* to;
  const char* step;
  const char* notice;
};

// GoogleTest finds this overload through the namespace of RefusalRow, so it must stay beside the
// type. Without it a failed row would be shown as raw bytes.
void PrintTo(const RefusalRow& row, std::ostream* os) { *os << row.from << ' ' << row.to << ' ' << row.step; }

class TowerRefusalTest : public PageTowerTest, public ::testing::WithParamInterface<RefusalRow> {};

TEST_P(TowerRefusalTest, RefusesBeforeAskingForAFile) {
  Enter(GetParam().from, GetParam().to, GetParam().step);
  Find<QPushButton>("ButtonTempColumn")->click();
  EXPECT_EQ(NoticeText(), QString::fromUtf8(GetParam().notice));
  EXPECT_EQ(dialogs, 0) << "a refused entry asks for no file";
}

INSTANTIATE_TEST_SUITE_P(Entries, TowerRefusalTest, ::testing::Values(
    // (230 - 184) / 5 = 9.2: eleven levels
    RefusalRow{"230", "184", "5", "Должно быть не больше 10 температур."},
    // the same with the bounds the other way round
    RefusalRow{"184", "230", "5", "Должно быть не больше 10 температур."},
    // a step of 0 would divide by zero
    RefusalRow{"230", "190", "0", "Шаг должен быть не меньше 1."},
    // a negative step would climb forever
    RefusalRow{"230", "190", "-5", "Шаг должен быть не меньше 1."}));

// The levels run 230, 225 and so on down to 185. Together with the refused 184 in the rows above,
// this pins the limit to within one degree.
TEST_F(PageTowerTest, ExactlyTenLevelsAreAccepted) {
  Enter("230", "185", "5");
  Find<QPushButton>("ButtonTempColumn")->click();
  EXPECT_EQ(dialogs, 1) << "(230 - 185) / 5 = 9 is still ten levels";
}

TEST_F(PageTowerTest, EveryFaultyEntryIsFlagged) {
  // The layout's texts "От", "до", "шаг" are no numbers.
  Find<QPushButton>("ButtonTempColumn")->click();
  EXPECT_EQ(dialogs, 0);
  // The form's own focusWidget() is asked, not the application's, because it also answers while
  // the window is not active.
  EXPECT_EQ(Form().focusWidget(), Find("TDBEditTStep")) << "all three are checked, the last fault keeps the focus";
  EXPECT_EQ(Find<QLineEdit>("TDBEditTFrom")->text(), QStringLiteral("От")) << "faulty entries keep their text";
}

TEST_F(PageTowerTest, InputThatCannotBeOpenedIsReported) {
  chosen = Folder(QStringLiteral("missing.gcode"));
  Enter("230", "190", "20");
  Find<QPushButton>("ButtonTempColumn")->click();
  EXPECT_EQ(NoticeText(), QStringLiteral("Ошибка открытия файла ") + chosen);
  EXPECT_FALSE(QFile::exists(Folder(QStringLiteral("missing_(230-190-20).gcode")))) << "no output is made";
  EXPECT_TRUE(opened.isEmpty());
}

TEST_F(PageTowerTest, CuraLayerChangesGetTheirLevels) {
  chosen = Folder(QStringLiteral("cura-column.gcode"));
  // The result is written beside its input, so the sample is copied first to keep the test data
  // folder unchanged.
  ASSERT_TRUE(QFile::copy(QStringLiteral(PRINTCAL_TEST_DATA "/tower/cura-column.gcode"), chosen));
  Enter("230", "220", "5");
  Find<QPushButton>("ButtonTempColumn")->click();
  const QString output = Folder(QStringLiteral("cura-column_(230-220-5).gcode"));
  EXPECT_EQ(NoticeText(), QStringLiteral("Файл обработан, новый файл: ") + output);
  EXPECT_EQ(Read(output), Read(QStringLiteral(PRINTCAL_TEST_DATA "/tower/expected/cura-column_(230-220-5).gcode")))
      << "G0 layer changes reach the level boundaries";
}

TEST_F(PageTowerTest, FileWithoutALevelChangeIsRefused) {
  chosen = Folder(QStringLiteral("no-levels.gcode"));
  ASSERT_TRUE(QFile::copy(QStringLiteral(PRINTCAL_TEST_DATA "/tower/no-levels.gcode"), chosen));
  Enter("230", "220", "5");
  Find<QPushButton>("ButtonTempColumn")->click();
  EXPECT_EQ(NoticeText(), QStringLiteral("Не найдено ни одного перемещения выше 10 мм, файл не обработан."));
  // Refusals and results share the same notice window, so the colour is checked as well as the
  // text.
  EXPECT_EQ(PopUpWindow()->Panel1->palette().color(QPalette::Window), kLightRed) << "a refusal, not a result";
  EXPECT_FALSE(QFile::exists(Folder(QStringLiteral("no-levels_(230-220-5).gcode")))) << "the output is removed";
  EXPECT_TRUE(opened.isEmpty()) << "nothing is opened";
}

TEST_F(PageTowerTest, OutputThatCannotBeWrittenEndsInTheErrorReport) {
  // A directory that already bears the output's name makes opening it for writing fail, without
  // depending on file permissions.
  ASSERT_TRUE(QDir().mkpath(Folder(QStringLiteral("column_(230-190-20).gcode"))));
  Enter("230", "190", "20");
  // The handler is called directly instead of through click(): Qt does not support exceptions
  // passing through its signal delivery, and EXPECT_THROW has to catch this one here.
  EXPECT_THROW(Form().TowerPage->ButtonTempColumnClick(), std::runtime_error)
      << "a failure after the input opened goes to the top-level error report";
  EXPECT_TRUE(NoticeText().isEmpty()) << "no success is reported";
  EXPECT_TRUE(opened.isEmpty());
}

// Percent becomes the 0-255 range of M106: 100 gives 255, 50 gives 127.5, rounded to 128, and 0
// gives 0. The file name also carries the setting's key, fan, which the temperature tower's name
// lacks.
TEST_F(PageTowerTest, ChosenSettingMakesItsTowerAndShowsTheLevels) {
  Choose("Обдув, %");
  Enter("100", "0", "50");
  Find<QPushButton>("ButtonTempColumn")->click();
  const QString output = Folder(QStringLiteral("column_(fan_100-0-50).gcode"));
  ASSERT_TRUE(QFile::exists(output));
  const QByteArray text = Read(output);
  EXPECT_TRUE(text.startsWith("; Башня: Обдув (fan, %), уровни по 10 мм\r\n; 1: 0-10 мм: M106 S255\r\n"));
  EXPECT_TRUE(text.contains("M106 S255\r\nG1 Z0.2 F3000\r\n")) << "level 1 before the first move with Z";
  EXPECT_TRUE(text.contains("M106 S128\r\nG1 Z10.2\r\n"));
  EXPECT_TRUE(text.contains("M104 S200\r\n")) << "the temperature is left alone";
  EXPECT_EQ(NoticeText(), QStringLiteral("Файл обработан, новый файл: ") + output);
  EXPECT_EQ(opened, QStringList{output});

  const QString table = Find<QPlainTextEdit>("MemoTowerLevels")->toPlainText();
  // The same lines as at the head of the file, but without the "; " that makes them G-code
  // comments there.
  EXPECT_EQ(table, QStringLiteral("Башня: Обдув (fan, %), уровни по 10 мм\n1: 0-10 мм: M106 S255\n"
                                  "2: 10-20 мм: M106 S128\n3: 20-30 мм: M106 S0"));
  Find<QPushButton>("ButtonCopyTowerLevels")->click();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), table) << "the table can be copied";
}

// From 0 to 0.1 by 0.02 is five steps, so six levels. Here the values rise as entered, while the
// fan tower above falls from 100 to 0: the order of the entries is kept, unlike for temperature.
TEST_F(PageTowerTest, DecimalValuesLevelHeightAndAShortColumn) {
  Choose("Linear advance, K");
  Enter("0", "0.1", "0.02");
  Find<QLineEdit>("EditTowerLevelHeight")->setText(QStringLiteral("5"));
  Find<QPushButton>("ButtonTempColumn")->click();
  const QString output = Folder(QStringLiteral("column_(pressure-advance_0-0.1-0.02).gcode"));
  EXPECT_EQ(NoticeText(), QStringLiteral("Файл обработан, новый файл: ") + output +
                              QStringLiteral("\nСтолб ниже башни: в файле уровней 2 из 6."))
      << "a column lower than the tower is still written, with a warning";
  // One change per move, as in the temperature tower: Z 10.2 reaches the second level, and Z 20.2
  // no boundary above the last change's Z.
  EXPECT_TRUE(Read(output).contains("M900 K0.02\r\nG1 Z10.2\r\n"));
}

// With 20 mm levels Z10.2 still belongs to the first one, and Z20.2 is the first move to get 210.
// The table lists the third level, 40-60 mm, although the sample ends at 20.2.
TEST_F(PageTowerTest, TemperatureTakesTheLevelHeightToo) {
  Find<QLineEdit>("EditTowerLevelHeight")->setText(QStringLiteral("20"));
  Enter("230", "190", "20");
  Find<QPushButton>("ButtonTempColumn")->click();
  const QByteArray text = Read(Folder(QStringLiteral("column_(230-190-20).gcode")));
  EXPECT_TRUE(text.contains("M104 S210\r\nG1 Z20.2\r\n")) << "the next level at 20 mm";
  EXPECT_FALSE(text.contains("; Башня")) << "the temperature tower's file has no table";
  EXPECT_TRUE(Find<QPlainTextEdit>("MemoTowerLevels")->toPlainText().endsWith("3: 40-60 мм: M104 S190"));
}

TEST_F(PageTowerTest, SettingFaultsAreRefusedBeforeAskingForAFile) {
  Choose("Обдув, %");
  Enter("0", "120", "20");
  Find<QPushButton>("ButtonTempColumn")->click();
  EXPECT_EQ(NoticeText(), QStringLiteral("Обдув: значения от 0–100 %."));
  // Closed between the attempts so that the next check cannot be met by the notice before it.
  CloseNotice();
  Enter("0", "100", "0");
  Find<QPushButton>("ButtonTempColumn")->click();
  // The bound differs from the temperature's "at least 1" because other settings take fractional
  // steps, such as 0.02 for linear advance.
  EXPECT_EQ(NoticeText(), QStringLiteral("Шаг должен быть больше 0."));
  CloseNotice();
  Choose("Температура, °C");
  Enter("230", "190", "20");
  Find<QLineEdit>("EditTowerLevelHeight")->setText(QStringLiteral("60"));
  Find<QPushButton>("ButtonTempColumn")->click();
  EXPECT_EQ(NoticeText(), QStringLiteral("Высота уровня: от 1 до 50 мм."));
  // Checked once at the end, the counter covers all three refusals.
  EXPECT_EQ(dialogs, 0);
}

TEST_F(PageTowerTest, NewControlsHaveAccessibleNames) {
  EXPECT_EQ(Find("ComboBoxTowerSetting")->accessibleName(), QStringLiteral("Настройка башни"));
  EXPECT_EQ(Find("EditTowerLevelHeight")->accessibleName(), QStringLiteral("Высота уровня, мм"));
  EXPECT_EQ(Find("ButtonCopyTowerLevels")->accessibleName(), QStringLiteral("Копировать таблицу"));
  EXPECT_EQ(Find("MemoTowerLevels")->accessibleName(), QStringLiteral("Уровни башни"));
  // The tests that never call Choose rely on this default.
  EXPECT_EQ(Find<QComboBox>("ComboBoxTowerSetting")->currentText(), QStringLiteral("Температура, °C"))
      << "temperature is the default";
}

// Against the virtual printer, whose firmware has neither linear advance nor input shaping.
TEST_F(PageTowerTest, FirmwareWithoutTheCommandIsReported) {
  VirtualPrinter printer({"--time-scale", "20"});
  // An empty port name means that the virtual printer did not start.
  ASSERT_FALSE(printer.Port().isEmpty());
  ConnectTo(printer.Port());
  ASSERT_TRUE(WaitOnline());
  Choose("Поток, %");
  // Choosing the entry is enough to send the query; no button is pressed. The printer's reply
  // shows in the terminal, and the notice is then awaited separately.
  Choose("Linear advance, K");
  EXPECT_TRUE(WaitForTerminalLine(QStringLiteral("echo:Unknown command: \"M900\"")));
  EXPECT_TRUE(
      WaitUntil([this] { return NoticeText().startsWith("Прошивка принтера не знает команду M900"); }));
  // The M900 notice must be gone before the next choice, so that the wait below sees the one for
  // M593.
  CloseNotice();
  Choose("Input shaping, Гц");
  EXPECT_TRUE(
      WaitUntil([this] { return NoticeText().startsWith("Прошивка принтера не знает команду M593"); }));
  // Looked at last, once both later queries have been answered: a query sent when flow was chosen
  // would have come before them in the terminal.
  const QStringList terminal = TerminalLines();
  EXPECT_EQ(terminal.filter(QStringLiteral("M221")).size(), 0) << "flow needs nothing from the firmware";
}

}  // namespace
