// The temperature tower page: entries, refusals, the chosen file rewritten beside itself, the
// result reported and opened.
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>

#include "app/page_tower.h"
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

class PageTowerTest : public AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    ASSERT_TRUE(folder_.isValid());
    savedChooser_ = TempColumnChooseFile;
    savedOpener_ = TempColumnOpenResult;
    TempColumnChooseFile = [this] {
      ++dialogs;
      return chosen;
    };
    TempColumnOpenResult = [this](const QString& path) { opened.append(path); };
    chosen = WriteInput(QStringLiteral("column.gcode"));
  }

  void TearDown() override {
    TempColumnChooseFile = savedChooser_;
    TempColumnOpenResult = savedOpener_;
    AppFixture::TearDown();
  }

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

  static QByteArray Read(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }

  QString Folder(const QString& relative) const { return folder_.filePath(relative); }

  QString chosen;
  int dialogs = 0;
  QStringList opened;

 private:
  QTemporaryDir folder_;
  std::function<QString()> savedChooser_;
  std::function<void(const QString&)> savedOpener_;
};

TEST_F(PageTowerTest, RewritesTheChosenFileBesideItAndOpensTheResult) {
  Enter("190", "230", "20");
  Find<QPushButton>("ButtonTempColumn")->click();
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

TEST_F(PageTowerTest, NotchOptionReachesTheRewrite) {
  Enter("230", "190", "20");
  Find<QCheckBox>("CheckBoxBorderInTempColumn")->setChecked(true);
  Find<QPushButton>("ButtonTempColumn")->click();
  const QByteArray text = Read(Folder(QStringLiteral("column_(230-190-20).gcode")));
  EXPECT_TRUE(text.contains("G1 X20.5 Y20.5 E2\r\n")) << "with notches the first move after a change steps out";
}

TEST_F(PageTowerTest, PathsWithCyrillicNamesWork) {
  chosen = WriteInput(QStringLiteral("Столбы/столб.gcode"));
  Enter("230", "190", "20");
  Find<QPushButton>("ButtonTempColumn")->click();
  const QString output = Folder(QStringLiteral("Столбы/столб_(230-190-20).gcode"));
  EXPECT_TRUE(QFile::exists(output));
  EXPECT_EQ(opened, QStringList{output});
}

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

TEST_F(PageTowerTest, ExactlyTenLevelsAreAccepted) {
  Enter("230", "185", "5");
  Find<QPushButton>("ButtonTempColumn")->click();
  EXPECT_EQ(dialogs, 1) << "(230 - 185) / 5 = 9 is still ten levels";
}

TEST_F(PageTowerTest, EveryFaultyEntryIsFlagged) {
  // The layout's texts "От", "до", "шаг" are no numbers.
  Find<QPushButton>("ButtonTempColumn")->click();
  EXPECT_EQ(dialogs, 0);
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
  EXPECT_EQ(PopUpWindow()->Panel1->palette().color(QPalette::Window), kLightRed) << "a refusal, not a result";
  EXPECT_FALSE(QFile::exists(Folder(QStringLiteral("no-levels_(230-220-5).gcode")))) << "the output is removed";
  EXPECT_TRUE(opened.isEmpty()) << "nothing is opened";
}

TEST_F(PageTowerTest, OutputThatCannotBeWrittenEndsInTheErrorReport) {
  ASSERT_TRUE(QDir().mkpath(Folder(QStringLiteral("column_(230-190-20).gcode"))));
  Enter("230", "190", "20");
  EXPECT_THROW(Form().ButtonTempColumnClick(), std::runtime_error)
      << "a failure after the input opened goes to the top-level error report";
  EXPECT_TRUE(NoticeText().isEmpty()) << "no success is reported";
  EXPECT_TRUE(opened.isEmpty());
}

}  // namespace
