// The control desk against real firmware: connecting.
#include <QLabel>

#include "link/connect.h"
#include "marlin_fixture.h"

namespace {

// True when `expected` appear in `lines` in this order (other lines may come between them).
bool InOrder(const QStringList& lines, const QStringList& expected) {
  qsizetype at = -1;
  for (const QString& line : expected) {
    at = lines.indexOf(line, at + 1);
    if (at < 0) return false;
  }
  return true;
}

std::string Shown(const QStringList& lines) { return "\n" + lines.join('\n').toStdString(); }

TEST_F(FirmwareTest, ConnectsAndGoesOnlineOnTheFirmwaresBootLines) {
  ASSERT_TRUE(ConnectOnline()) << "the firmware reboots as the port opens and greets";
  EXPECT_EQ(Find<QLabel>("LabelPrinterOnline")->text(), QStringLiteral("Принтер подключен"));
  // Every boot line arrives whole and in order, however the firmware's output was cut into reads.
  ASSERT_TRUE(WaitForFirmwareLine("echo:Hardcoded Default Settings Loaded"));
  const QStringList boot = printer->FirmwareLines();
  ASSERT_TRUE(boot.contains(QStringLiteral("start")));
  EXPECT_TRUE(WaitUntil([&] { return InOrder(TerminalLines(), QStringList{"COM PORT OPEN"} + boot); }))
      << Shown(TerminalLines());
  WaitFor(1000);
  EXPECT_TRUE(PrinterOnline) << "a fresh connection stays up";
  EXPECT_FALSE(TerminalLines().contains(QStringLiteral("COM PORT CLOSE"))) << Shown(TerminalLines());
}

}  // namespace
