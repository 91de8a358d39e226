// The firmware side of a calibration print against real Marlin built with linear advance and
// firmware retraction: what it holds and can do, and the settings a print changed put back and
// confirmed by its own report.
#include "app/printer/pattern_firmware.h"
#include "link/connect.h"
#include "marlin_fixture.h"

namespace {

using FirmwarePatternTest = FirmwareTest;

TEST_F(FirmwarePatternTest, MarlinsFactsAreRead) {
  ASSERT_TRUE(ConnectOnline());
  const TFirmwareFacts facts = AskFirmwareFacts();
  EXPECT_TRUE(facts.firmwareName.starts_with("FIRMWARE_NAME:Marlin")) << facts.firmwareName;
  EXPECT_TRUE(facts.linearAdvance) << TerminalText();
  EXPECT_TRUE(facts.advanceK.has_value());
  EXPECT_TRUE(facts.printAccelerationMmS2.has_value());
  EXPECT_TRUE(facts.travelAccelerationMmS2.has_value());
  EXPECT_TRUE(facts.junctionDeviationMm.has_value());
  EXPECT_TRUE(facts.firmwareRetraction) << "FWRETRACT lists M207";
  EXPECT_TRUE(facts.retractLengthMm.has_value());
  EXPECT_TRUE(facts.probe);
  EXPECT_EQ(facts.eeprom, true);
  // An empty string means that nothing stands in the way of the print.
  EXPECT_EQ(PatternFirmwareRefusal(PatternKind::kPaLine, DefaultPrintProfile(), facts), QString());
  TPrintProfile firmwareRetraction = DefaultPrintProfile();
  firmwareRetraction.firmwareRetraction = true;
  EXPECT_EQ(PatternFirmwareRefusal(PatternKind::kRetraction, firmwareRetraction, facts), QString());
}

TEST_F(FirmwarePatternTest, KAndAccelerationChangedByAPrintArePutBack) {
  ASSERT_TRUE(ConnectOnline());
  const TFirmwareFacts before = AskFirmwareFacts();
  // Both values are dereferenced for the expected report below, so the test has to stop here if
  // either is unset.
  ASSERT_TRUE(before.advanceK && before.printAccelerationMmS2) << TerminalText();
  // What a pressure advance print leaves behind.
  ASSERT_TRUE(SendGCodeWait("M900 K0.12", 2000));
  ASSERT_TRUE(SendGCodeWait("M204 P1234", 2000));
  // Reading the facts again proves that both commands took effect. Without this the last
  // comparison would also pass if the settings had never changed.
  const TFirmwareFacts changed = AskFirmwareFacts();
  EXPECT_EQ(changed.advanceK, 0.12);
  EXPECT_EQ(changed.printAccelerationMmS2, 1234);

  const QString report = RestoreFirmwareSettings(PatternKind::kPaPattern, before);
  // K is formatted first, with two decimals, and the acceleration goes in as a plain number: a K
  // of 0 and an acceleration of 2000 read "K 0.00" and "2000".
  EXPECT_EQ(report, QStringLiteral("Восстановлено: K %1, ускорение %2 мм/с² — прошивка подтвердила.")
                        .arg(QString::number(*before.advanceK, 'f', 2))
                        .arg(*before.printAccelerationMmS2))
      << TerminalText();
  // The report is the program's own statement; this asks the firmware once more, so that the two
  // are checked separately.
  const TFirmwareFacts after = AskFirmwareFacts();
  EXPECT_EQ(after.advanceK, before.advanceK);
  EXPECT_EQ(after.printAccelerationMmS2, before.printAccelerationMmS2);
}

TEST_F(FirmwarePatternTest, FirmwareRetractionChangedByTheRetractionPrintIsPutBack) {
  ASSERT_TRUE(ConnectOnline());
  const TFirmwareFacts before = AskFirmwareFacts();
  ASSERT_TRUE(before.retractLengthMm) << TerminalText();
  // Only the length is changed here; `before` holds the value to return to.
  ASSERT_TRUE(SendGCodeWait("M207 S6.5", 2000));
  const QString report = RestoreFirmwareSettings(PatternKind::kRetraction, before);
  // Only the end of the report is compared, which leaves room for other restored settings named
  // ahead of the retraction length.
  EXPECT_TRUE(report.endsWith(QStringLiteral("длина отката прошивки %1 мм — прошивка подтвердила.")
                                  .arg(QString::number(*before.retractLengthMm, 'f', 2))))
      << report.toStdString();
  EXPECT_EQ(AskFirmwareFacts().retractLengthMm, before.retractLengthMm);
}

}  // namespace
