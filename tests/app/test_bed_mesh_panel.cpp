// The bed map on the page "Калибровка стола" driven as a person would, against the virtual printer
// in each of the firmware's map forms: probing (homing first, once per connection), the printer's
// stored map, points not probed, reports between the rows, no map at all, the screw turns, the text
// copied and saved, the map kept across a restart and its difference to the one before, the stop.
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <memory>
#include <ostream>
#include <string>

#include "app/panels/bed_mesh_panel.h"
#include "app/pictures/mesh_heat_map.h"
#include "app_fixture.h"
#include "link/connect.h"
#include "link/long_run.h"

namespace {

// Counts from 0, so this is the fourth tab.
constexpr int kBedPageIndex = 3;
// The virtual printer's default bed on its 3×3 grid, back row first, as "Копировать" writes it.
const QString kBedGrid = "-0.070\t0.010\t0.290\n-0.080\t0.000\t0.280\n0.110\t0.190\t0.470\n";
const QString kBedSpan = "мин -0.080 мм, макс 0.470 мм, размах 0.550 мм";

// Works through the window's own widgets: buttons send the commands, and results are read back
// from the terminal, the clipboard, the screw table and the heat map.
class BedMeshTest : public AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    // The feed page's timer runs from the start of the window; stopped, it cannot add anything to
    // the commands Sent() collects.
    Form().FeedPage->Timer1->stop();
    Find<QTabWidget>("TabbedNotebook1")->setCurrentIndex(kBedPageIndex);
  }

  // Returns void because the ASSERT macros leave the function they stand in. The port must be open
  // before WaitOnline can see the printer greet.
  void StartPrinter(const QStringList& options) {
    printer = std::make_unique<VirtualPrinter>(QStringList{"--time-scale", "20"} + options);
    ASSERT_FALSE(printer->Port().isEmpty()) << "the virtual printer must start";
    ConnectTo(printer->Port());
    ASSERT_TRUE(WaitOnline()) << "the virtual printer is online soon after its port opens";
  }

  // The commands the window sent since the port last opened, as the terminal shows them.
  QStringList Sent() {
    const QStringList lines = TerminalLines();
    QStringList sent;
    for (qsizetype at = lines.lastIndexOf(QStringLiteral("COM PORT OPEN")) + 1; at < lines.size(); ++at) {
      if (lines[at].startsWith(QLatin1Char('>'))) sent.append(lines[at].mid(1));
    }
    return sent;
  }

  QString Copied() {
    // The clipboard is emptied first, so a button that copies nothing gives an empty text instead
    // of the previous copy.
    QGuiApplication::clipboard()->clear();
    Find<QPushButton>("ButtonMeshCopy")->click();
    return QGuiApplication::clipboard()->text();
  }
  // The copied text up to the blank line before the screw table.
  QString CopiedGrid() { return Copied().section(QStringLiteral("\n\n"), 0, 0) + QLatin1Char('\n'); }

  // Rows run front left, front right, back left, back right, counted from 0; column 5 holds the
  // turn, the last field of a copied screw line.
  QString Turn(int screw) { return Find<QTableWidget>("TableMeshScrews")->item(screw, 5)->text(); }
  // The optional is empty while no map is drawn, so tests assert it before they dereference it.
  const std::optional<TBedMesh>& Drawn() { return Find<TMeshHeatMap>("MeshHeatMap")->Shown(); }
  QString Span() { return Find<QLabel>("LabelMeshSpan")->text(); }

  // TearDown destroys the window while this simulator still runs; it is stopped afterwards, when
  // the test object goes, unless a test resets it earlier.
  std::unique_ptr<VirtualPrinter> printer;
};

struct FormatCase {
  const char* name;
  QStringList options;
  QStringList sent;  // what "Снять сетку" sends
};

// gtest finds this overload by argument-dependent lookup and shows the case's name in its messages
// instead of the struct's raw bytes.
void PrintTo(const FormatCase& format, std::ostream* out) {
  *out << format.name;
}

class BedMeshFormatTest : public BedMeshTest, public testing::WithParamInterface<FormatCase> {};

TEST_P(BedMeshFormatTest, ProbingHomesFirstAndShowsTheBedAndTheScrewTurns) {
  StartPrinter(GetParam().options);
  // The expectations follow with no wait of their own, so they rely on the click returning when
  // the probing has ended.
  Find<QPushButton>("ButtonMeshProbe")->click();
  EXPECT_EQ(NoticeText(), "") << TerminalLines().join('\n').toStdString();
  EXPECT_EQ(Sent(), GetParam().sent);
  EXPECT_EQ(CopiedGrid(), kBedGrid);
  EXPECT_EQ(Span(), kBedSpan);
  ASSERT_TRUE(Drawn());
  EXPECT_EQ(Drawn()->Columns, 3);
  // Front left is the reference at 0.110; front right is 0.360 above it: lowered by 0.72 turns of
  // an M3 screw, against the default turn that raises the bed (counter-clockwise).
  EXPECT_EQ(Turn(0), "опорный");
  EXPECT_EQ(Turn(1), "0.72 об. (259°) по часовой");
  // Back left is -0.070, so 0.180 below the reference: 0.180 / 0.5 mm of M3 pitch is 0.36 turns,
  // or 129.6°, shown as 130°. It has to be raised, hence the other direction than the front right.
  EXPECT_EQ(Turn(2), "0.36 об. (130°) против часовой");
  EXPECT_TRUE(Find<QPushButton>("ButtonMeshProbe")->isEnabled());
  EXPECT_FALSE(Find<QPushButton>("ButtonMeshStop")->isEnabled());

  Find<QPushButton>("ButtonMeshProbe")->click();
  EXPECT_EQ(Sent().count(QStringLiteral("G28")), 1) << "homed once since the printer came online";
}

INSTANTIATE_TEST_SUITE_P(
    Forms, BedMeshFormatTest,
    testing::Values(FormatCase{"Bilinear", {}, {"G28", "G29"}},
                    // Unified levelling probes without printing the map: it is asked for.
                    FormatCase{"Unified", {"--mesh-format", "unified"}, {"G28", "G29", "M420 V"}},
                    // Mesh levelling's points are measured by hand: its G29 reports them.
                    FormatCase{"Mesh", {"--mesh-format", "mesh", "--mesh-stored"}, {"G28", "G29"}}),
    [](const testing::TestParamInfo<FormatCase>& info) { return info.param.name; });

TEST_F(BedMeshTest, StoredMapWithAPointNotProbedAndReportsBetweenItsRows) {
  StartPrinter({"--mesh-stored", "--mesh-missing", "1,1", "--reports-between-rows"});
  Find<QPushButton>("ButtonMeshShow")->click();
  EXPECT_EQ(Sent(), QStringList{"M420 V"}) << "the printer's own map, without probing";
  // The missing point is the centre of the grid, whose height was 0.000. It is neither the lowest
  // nor the highest, so the span stays that of the full map.
  EXPECT_EQ(CopiedGrid(), "-0.070\t0.010\t0.290\n-0.080\tнет\t0.280\n0.110\t0.190\t0.470\n");
  ASSERT_TRUE(Drawn());
  EXPECT_FALSE(Drawn()->At(1, 1)) << "a point not probed is missing, not 0";
  EXPECT_EQ(Span(), kBedSpan);
  EXPECT_EQ(Turn(1), "0.72 об. (259°) по часовой") << "the corners do not need the centre";
}

// One way to end without a map: the simulator's options, the button to press and the notice that
// must explain it.
struct NoMapCase {
  const char* name;
  QStringList options;
  const char* button;
  QString notice;
};

void PrintTo(const NoMapCase& c, std::ostream* out) {
  *out << c.name;
}

class BedMeshNoMapTest : public BedMeshTest, public testing::WithParamInterface<NoMapCase> {};

TEST_P(BedMeshNoMapTest, TellsWhyThereIsNoPicture) {
  StartPrinter(GetParam().options);
  Find<QPushButton>(GetParam().button)->click();
  EXPECT_EQ(NoticeText(), GetParam().notice);
  EXPECT_FALSE(Drawn());
  EXPECT_EQ(Span(), "");
  // The text is empty here because Copied clears the clipboard before it presses the button.
  EXPECT_EQ(Copied(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Replies, BedMeshNoMapTest,
    testing::Values(NoMapCase{"InvalidMesh",
                              {},
                              "ButtonMeshShow",
                              "Сетка в принтере недействительна (Invalid mesh). Снимите сетку."},
                    NoMapCase{"UnifiedEmptyMap",
                              {"--mesh-format", "unified"},
                              "ButtonMeshShow",
                              "Сетка в принтере недействительна (Invalid mesh). Снимите сетку."},
                    NoMapCase{"MeshLevellingWithoutData",
                              {"--mesh-format", "mesh"},
                              "ButtonMeshProbe",
                              "В принтере нет сетки стола. Снимите сетку."},
                    NoMapCase{"NoLevellingInTheFirmware",
                              {"--mesh-format", "none"},
                              "ButtonMeshProbe",
                              "Прошивка не знает команду G29: в ней нет выравнивания стола по датчику."}),
    [](const testing::TestParamInfo<NoMapCase>& info) { return info.param.name; });

TEST_F(BedMeshTest, ScrewSettingsChangeTheTurnsAndTheCopiedTable) {
  StartPrinter({"--mesh-stored"});
  Find<QPushButton>("ButtonMeshShow")->click();
  Find<QRadioButton>("TDBRadioScrewReference4")->click();
  Find<QRadioButton>("TDBRadioThreadM4")->click();
  Find<QRadioButton>("TDBRadioRaiseClockwise")->click();
  // The front left screw 20 mm right of the grid's corner: 0.110 + (0.190 − 0.110) × 20 / 90.
  Find<QLineEdit>("TDBEditScrew1X")->setText("30");
  EXPECT_EQ(Turn(3), "опорный");
  // M4 has a pitch of 0.7 mm: 0.162 / 0.7 is 0.23 turns. Degrees come from the unrounded turn, as
  // the front right shows below: 0.180 / 0.7 is 0.257, or 92.6°, shown as 0.26 and 93°, where 0.26
  // × 360 would give 94°.
  EXPECT_EQ(Turn(0), "0.23 об. (83°) по часовой") << "0.162 below the back right's 0.290, raised";
  EXPECT_TRUE(
      Copied().endsWith("Передний левый\t30.0\t10.0\t0.128\t-0.162\t0.23 об. (83°) по часовой\n"
                        "Передний правый\t190.0\t10.0\t0.470\t0.180\t0.26 об. (93°) против часовой\n"
                        "Задний левый\t10.0\t190.0\t-0.070\t-0.360\t0.51 об. (185°) по часовой\n"
                        "Задний правый\t190.0\t190.0\t0.290\t0.000\tопорный\n"))
      << Copied().toStdString();

  QTemporaryDir dir;
  const QString path = dir.filePath("bed.csv");
  ASSERT_TRUE(Find<TBedMeshPanel>("BedMeshPanel")->SaveReport(path));
  QFile saved(path);
  // Opened without the Text flag, so line ends are compared as they stand on disk.
  ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
  EXPECT_EQ(QString::fromUtf8(saved.readAll()), Copied()) << "the file holds what is copied, in UTF-8";
}

TEST_F(BedMeshTest, LastMapSurvivesARestartAndTheNextIsShownAsTheChange) {
  StartPrinter({"--mesh-stored"});
  Find<QPushButton>("ButtonMeshShow")->click();
  const QString taken = Find<QLabel>("LabelMeshTime")->text();
  EXPECT_TRUE(taken.startsWith("Сетка от ")) << taken.toStdString();
  // With the simulator stopped, the map seen after the restart cannot have come from the printer.
  printer.reset();
  RestartProgram();
  Find<QTabWidget>("TabbedNotebook1")->setCurrentIndex(kBedPageIndex);
  EXPECT_EQ(CopiedGrid(), kBedGrid) << "the map is kept in the settings";
  EXPECT_EQ(Find<QLabel>("LabelMeshTime")->text(), taken) << "with the time it was taken";

  // The screws were turned: the bed is now flat but for its bow.
  StartPrinter({"--mesh-stored", "--bed-shape", "0,0,0.2"});
  Find<QPushButton>("ButtonMeshShow")->click();
  EXPECT_EQ(CopiedGrid(), "0.200\t0.100\t0.200\n0.100\t0.000\t0.100\n0.200\t0.100\t0.200\n");
  EXPECT_TRUE(Find<QLabel>("LabelMeshTime")->text().contains("предыдущая от"));
  Find<QCheckBox>("TDBCheckBoxMeshDifference")->click();
  ASSERT_TRUE(Drawn());
  // New map minus old one: back left is 0.200 + 0.070 = 0.270 and front right is 0.200 - 0.470 =
  // -0.270, which makes the range 0.540.
  EXPECT_EQ(Span(), "Разница: мин -0.270 мм, макс 0.270 мм, размах 0.540 мм");
  // At takes the column first and counts rows from the front, while the copied text starts with
  // the back row.
  EXPECT_NEAR(*Drawn()->At(2, 0), 0.2 - 0.47, 1e-9) << "the front right came down by 0.27";
  // All four corners of the new map are 0.200, so no screw is off; the change map would put this
  // screw 0.360 below the front left.
  EXPECT_EQ(Turn(1), "в пределах 0.02 мм") << "the turns come from the map itself, not from the change";
}

TEST_F(BedMeshTest, StopEndsTheProbingWithTheEmergencyStop) {
  // Real-time speed, not the 20 of StartPrinter, keeps the probing going when the stop is pressed
  // a second later.
  printer = std::make_unique<VirtualPrinter>(QStringList{"--time-scale", "1"});
  ASSERT_FALSE(printer->Port().isEmpty());
  ConnectTo(printer->Port());
  ASSERT_TRUE(WaitOnline());
  QPushButton* stop = Find<QPushButton>("ButtonMeshStop");
  // Set up before the probing click, which handles events while it waits; the timer fires inside
  // that click.
  QTimer::singleShot(1000, stop, [stop] { stop->click(); });
  Find<QPushButton>("ButtonMeshProbe")->click();
  EXPECT_TRUE(Sent().contains("M112")) << TerminalLines().join('\n').toStdString();
  EXPECT_TRUE(NoticeText().startsWith("Остановлено: принтер получил аварийную остановку (M112)."))
      << NoticeText().toStdString();
  // The printer's state changes some time after the stop is sent, so this is polled rather than
  // read once.
  EXPECT_TRUE(WaitUntil([] { return !PrinterOnline; })) << "the halted printer goes offline";
  EXPECT_TRUE(Find<QPushButton>("ButtonMeshProbe")->isEnabled());
}

TEST_F(BedMeshTest, WaitsForAnotherLongJob) {
  StartPrinter({"--mesh-stored"});
  // Holds the claim until the end of the test; its text is what the notices name.
  const TLongRunClaim speedTest("тест скоростей");
  Find<QPushButton>("ButtonMeshProbe")->click();
  EXPECT_EQ(NoticeText(), "Дождитесь окончания: тест скоростей.");
  Find<QPushButton>("ButtonMeshShow")->click();
  EXPECT_EQ(NoticeText(), "Дождитесь окончания: тест скоростей.");
  // Neither button may reach the printer while the claim is held: no G28 or G29 from probing, no
  // M420 V from showing.
  EXPECT_TRUE(Sent().isEmpty());
}

}  // namespace
