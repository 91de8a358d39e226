// Heater tuning against real firmware, whose simulated hot end M303 really tunes: a tuning of a few
// cycles with the temperature display on, its values applied and reported back by M301, and a run
// stopped half-way with M108.
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>

#include "gcode/printer_report.h"
#include "link/connect.h"
#include "marlin_fixture.h"

namespace {

// Drives the program's form as a user would, then checks its labels against the lines the printer
// fixture recorded in both directions. Both tests connect first and start the same hot-end tuning;
// one lets it end and presses the apply button, the other stops it after the first counted cycle.
// The tuned values read from the labels become the M301 command expected on the wire.
constexpr int kFeedPageIndex = 2;
// Three cycles at 200 °C take about 75 s from room temperature on this firmware.
constexpr int kTuningMs = 300000;

class FirmwarePidTest : public FirmwareTest {
 protected:
  // The target is fixed at 200 and only the cycle count varies, which is why the tests look for
  // M303 E0 S200 with C3 or C8.
  void StartHotEndTuning(const QString& cycles) {
    Find<QTabWidget>("TabbedNotebook1")->setCurrentIndex(kFeedPageIndex);
    Find<QRadioButton>("TDBRadioButtonPidHotEnd")->setChecked(true);
    Find<QLineEdit>("EditPidTarget")->setText("200");
    Find<QLineEdit>("TDBEditPidCycles")->setText(cycles);
    Find<QCheckBox>("TDBCheckBoxPidFan")->setChecked(false);
    Find<QPushButton>("ButtonPidStart")->click();
  }
  QString Cell(const char* name) { return Find<QLabel>(name)->text(); }
};

// The most temperature queries the program had sent and the firmware not yet answered at any moment.
int MostQueriesWaiting(const QStringList& traffic) {
  int waiting = 0;
  int most = 0;
  for (const QString& line : traffic) {
    // The peak is taken right after the increment: query, query, answer, query makes waiting 1, 2,
    // 1, 2 and leaves most at 2.
    if (line == QStringLiteral(">FW M105")) most = std::max(most, ++waiting);
    // An answer with no counted query before it must not push the count below zero, or a later
    // pile-up would look smaller than it was.
    if (line.startsWith(QStringLiteral("FW> ok T:")) && waiting > 0) --waiting;
  }
  return most;
}

TEST_F(FirmwarePidTest, HotEndTuningIsAppliedOnlyOnRequestAndReportedBackByTheFirmware) {
  ASSERT_TRUE(ConnectOnline());
  StartHotEndTuning(QStringLiteral("3"));
  EXPECT_EQ(NoticeText(), "") << TerminalText();
  ASSERT_TRUE(WaitUntil([&] { return Cell("LabelPidTunedKp") != "—"; }, kTuningMs))
      << "the tuning ends with its values" << NoticeText().toStdString() << TerminalText();
  EXPECT_EQ(Cell("LabelPidPrinterKp"), "22.2") << "the firmware's own values are shown beside the new ones";
  EXPECT_TRUE(ContainsInOrder(printer->HostLines(), {"M301", "M303 E0 S200 C3", "M104 S0"}));
  // The space and P leave out the bare M301, which only asks for the values.
  EXPECT_TRUE(printer->HostLines().filter(QStringLiteral("M301 P")).isEmpty())
      << "nothing is applied unasked";

  const QStringList traffic = printer->TrafficInOrder();
  EXPECT_GE(traffic.filter(QStringLiteral(">FW M105")).size(), 1) << "the display was on during the tuning";
  EXPECT_LE(MostQueriesWaiting(traffic), 1) << "a busy firmware never has more than one query waiting";
  // Every line of the tuning report reached the terminal whole and in order (the quiet query's answers
  // stay out of it).
  QStringList report;
  for (const QString& line : printer->FirmwareLines()) {
    // Clearing at each start line drops the boot text and anything else before the tuning. This
    // check comes before the append so that the start line itself stays in the report, and the
    // break comes after it so that the Kd line does too.
    if (line.startsWith(QStringLiteral("PID Autotune start"))) report.clear();
    if (!line.startsWith(QStringLiteral("ok T:"))) report.append(line);
    if (line.startsWith(QStringLiteral("#define DEFAULT_Kd"))) break;
  }
  ASSERT_GE(report.size(), 6);
  EXPECT_TRUE(ContainsInOrder(TerminalLines(), report)) << TerminalText();
  // The bed's reading follows the hot end's in such a line, so an answer cut short would lose it.
  for (const QString& answer : printer->FirmwareLines().filter(QStringLiteral("ok T:"))) {
    EXPECT_TRUE(ReadBedReport(answer.toStdString()).has_value())
        << "a query's answer arrived whole: " << answer.toStdString();
  }

  // Copied before the click, so that the later checks compare with the tuned values whatever the
  // labels show by then.
  const QString kp = Cell("LabelPidTunedKp");
  const QString ki = Cell("LabelPidTunedKi");
  const QString kd = Cell("LabelPidTunedKd");
  Find<QPushButton>("ButtonPidApply")->click();
  const QString applied = QStringLiteral("M301 P%1 I%2 D%3").arg(kp, ki, kd);
  EXPECT_TRUE(WaitUntil([&] { return printer->HostLines().contains(applied); })) << TerminalText();
  EXPECT_TRUE(WaitUntil([&] { return Cell("LabelPidPrinterKp") == kp; }))
      << "M301 asked afterwards reports the new values" << TerminalText();
  ASSERT_TRUE(WaitAllAnswered());
  TypeCommand(QStringLiteral("M301"));
  const QStringList reply = WaitForReply(QStringLiteral("M301"));
  // The report has two decimals, so the label's text is brought to that form first: 22.2 is looked
  // for as "M301 P22.20".
  EXPECT_FALSE(reply.filter(QStringLiteral("M301 P") + QString::number(kp.toDouble(), 'f', 2)).isEmpty())
      << TerminalText();
}

TEST_F(FirmwarePidTest, StopHalfWaySwitchesTheHeaterOffAndAppliesNothing) {
  ASSERT_TRUE(ConnectOnline());
  StartHotEndTuning(QStringLiteral("8"));
  ASSERT_TRUE(WaitUntil([&] { return Cell("LabelPidProgress") == "Цикл 1 из 8"; }, kTuningMs))
      << "the first cycle is counted" << TerminalText();
  Find<QPushButton>("ButtonPidStop")->click();
  EXPECT_TRUE(WaitUntil([&] {
    // M108 has to come before M104 S0: the firmware is busy inside M303 and would reach a queued
    // M104 only after the tuning ended.
    return ContainsInOrder(printer->HostLines(), {"M303 E0 S200 C8", "M108", "M104 S0"});
  }));
  ASSERT_TRUE(WaitAllAnswered()) << "the firmware left the tuning and answered everything" << TerminalText();
  TypeCommand(QStringLiteral("M105"));
  const QStringList reply = WaitForReply(QStringLiteral("M105"));
  ASSERT_FALSE(reply.isEmpty()) << TerminalText();
  const auto reading = ReadHotEndReport(reply.last().toStdString());
  ASSERT_TRUE(reading.has_value()) << reply.join('\n').toStdString();
  // The target is checked and not the temperature, since the hot end may still be warm.
  EXPECT_FALSE(reading->TargetC.has_value()) << "the heater is off";
  EXPECT_TRUE(printer->HostLines().filter(QStringLiteral("M301 P")).isEmpty()) << "nothing applied";
  EXPECT_EQ(Cell("LabelPidTunedKp"), "—");
}

}  // namespace
