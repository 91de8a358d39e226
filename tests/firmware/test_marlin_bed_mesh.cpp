// The bed map against real firmware whose simulated bed is not flat: bilinear levelling probes a 3×3
// grid from 10 to 190 mm, and the bed under the probe rises 0.002 mm per mm to the right and 0.001 mm
// per mm to the front of its centre, bowed up by 0.2 mm at the grid's corners (the simulator layer's
// shape). The map found, the screw turns that level it, and the same map read back without probing.
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTableWidget>
#include <cmath>

#include "marlin_fixture.h"

namespace {

constexpr int kBedPageIndex = 3;
constexpr double kToleranceMm = 0.02;
const double kGridMm[] = {10, 100, 190};

// The height of the simulated bed at x, y (mm), zero at the centre where Z homes.
double BedShape(double x, double y) {
  const double dx = x - 100, dy = y - 100;
  return 0.002 * dx - 0.001 * dy + 0.2 * (dx * dx + dy * dy) / (2 * 90.0 * 90.0);
}

class FirmwareBedMeshTest : public FirmwareTest {
 protected:
  QString Copied() {
    QGuiApplication::clipboard()->clear();
    Find<QPushButton>("ButtonMeshCopy")->click();
    return QGuiApplication::clipboard()->text();
  }

  // The copied grid's rows, back row first, each point compared with the bed put in.
  void ExpectTheBedsShape(const QString& copied) {
    const QStringList rows = copied.section(QStringLiteral("\n\n"), 0, 0).split(QLatin1Char('\n'));
    ASSERT_EQ(rows.size(), 3) << copied.toStdString();
    for (int row = 0; row < 3; ++row) {
      const QStringList values = rows[2 - row].split(QLatin1Char('\t'));
      ASSERT_EQ(values.size(), 3) << rows[2 - row].toStdString();
      for (int column = 0; column < 3; ++column) {
        bool number = false;
        const double z = values[column].toDouble(&number);
        ASSERT_TRUE(number) << values[column].toStdString();
        EXPECT_NEAR(z, BedShape(kGridMm[column], kGridMm[row]), kToleranceMm)
            << "column " << column << ", row " << row;
      }
    }
  }

  // The screw table's "Разница" and the turn's number of turns and direction.
  void ExpectTurn(int screw, double differenceMm, const QString& direction) {
    const QTableWidget* table = Find<QTableWidget>("TableMeshScrews");
    EXPECT_NEAR(table->item(screw, 4)->text().toDouble(), differenceMm, kToleranceMm);
    const QString turn = table->item(screw, 5)->text();
    const QRegularExpressionMatch match =
        QRegularExpression("^(\\d+\\.\\d\\d) об\\. \\(\\d+°\\) (.+)$").match(turn);
    ASSERT_TRUE(match.hasMatch()) << turn.toStdString();
    EXPECT_NEAR(match.captured(1).toDouble(), std::abs(differenceMm) / 0.5, kToleranceMm / 0.5)
        << "an M3 screw";
    EXPECT_EQ(match.captured(2), direction);
  }
};

TEST_F(FirmwareBedMeshTest, ProbesTheUnevenBedAndReadsTheSameMapBack) {
  ASSERT_TRUE(ConnectOnline());
  Find<QTabWidget>("TabbedNotebook1")->setCurrentIndex(kBedPageIndex);
  Find<QPushButton>("ButtonMeshProbe")->click();
  EXPECT_EQ(NoticeText(), "") << TerminalText();
  EXPECT_TRUE(ContainsInOrder(printer->HostLines(), {"G28", "G29"})) << "homed first";
  const QString probed = Copied();
  ExpectTheBedsShape(probed);

  // Front left is the reference; the bed rises when a screw turns counter-clockwise (the default).
  const double reference = BedShape(10, 10);
  EXPECT_EQ(Find<QTableWidget>("TableMeshScrews")->item(0, 5)->text(), "опорный");
  ExpectTurn(1, BedShape(190, 10) - reference, "по часовой");
  ExpectTurn(2, BedShape(10, 190) - reference, "против часовой");
  ExpectTurn(3, BedShape(190, 190) - reference, "по часовой");

  const QString taken = Find<QLabel>("LabelMeshTime")->text();
  Find<QPushButton>("ButtonMeshShow")->click();
  EXPECT_EQ(NoticeText(), "") << TerminalText();
  EXPECT_EQ(printer->HostLines().count("G29"), 1) << "the stored map is read without probing";
  EXPECT_TRUE(ContainsInOrder(printer->HostLines(), {"G29", "M420 V"}));
  EXPECT_EQ(Copied(), probed) << "the printer holds the map it probed";
  EXPECT_EQ(Find<QLabel>("LabelMeshTime")->text(), taken) << "the same map keeps its time";
}

}  // namespace
