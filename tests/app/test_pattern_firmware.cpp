// The firmware side of a calibration print against the virtual printer: what it holds and can do,
// the refusal of a pressure advance print on firmware without linear advance, and K put back after
// a print changed it.
#include "app/printer/pattern_firmware.h"
#include "app_fixture.h"
#include "link/connect.h"

namespace {

// Runs the firmware calls against a virtual printer started with the options each test names. The
// printer lives in the fixture, so it outlasts the test body that talks to it; a test that never
// calls Connect stays offline.
class PatternFirmwareTest : public AppFixture {
 protected:
  // An ASSERT here returns from this helper only, so callers wrap it in ASSERT_NO_FATAL_FAILURE;
  // otherwise a test would go on without a connection.
  void Connect(const QStringList& options) {
    sim_ = std::make_unique<VirtualPrinter>(options);
    ASSERT_FALSE(sim_->Port().isEmpty());
    ConnectTo(sim_->Port());
    ASSERT_TRUE(WaitOnline());
  }

 private:
  std::unique_ptr<VirtualPrinter> sim_;
};

TEST_F(PatternFirmwareTest, LinearAdvanceIsFoundAndKIsPutBack) {
  ASSERT_NO_FATAL_FAILURE(Connect({"--time-scale", "20", "--linear-advance"}));
  const TFirmwareFacts before = AskFirmwareFacts();
  EXPECT_TRUE(before.firmwareName.starts_with("FIRMWARE_NAME:printcal-sim")) << before.firmwareName;
  EXPECT_TRUE(before.linearAdvance);
  // An empty optional is not equal to 0.0, so this also proves that K was reported and not merely
  // left out.
  EXPECT_EQ(before.advanceK, 0.0);
  EXPECT_EQ(before.eeprom, true);
  EXPECT_TRUE(before.probe);
  EXPECT_EQ(before.probeOffsetZMm, -1.5);
  EXPECT_FALSE(before.firmwareRetraction) << "the virtual printer lists no M207";
  EXPECT_EQ(PatternFirmwareRefusal(PatternKind::kPaPattern, DefaultPrintProfile(), before), QString());

  // Plays the part of a print: 0.08 differs from the 0 read before, which gives the restore
  // something to undo.
  ASSERT_TRUE(SendGCodeWait("M900 K0.08", 2000));
  EXPECT_EQ(AskFirmwareFacts().advanceK, 0.08) << "the print's K stays in the firmware";
  EXPECT_EQ(RestoreFirmwareSettings(PatternKind::kPaLine, before),
            QStringLiteral("Восстановлено: K 0.00 — прошивка подтвердила."));
  // The command drops trailing zeros (K0) while the message to the user shows two decimals (0.00).
  EXPECT_TRUE(WaitForTerminalLine(QStringLiteral(">M900 K0")));
  EXPECT_EQ(AskFirmwareFacts().advanceK, 0.0);
}

TEST_F(PatternFirmwareTest, FirmwareWithoutLinearAdvanceRefusesThePressureAdvancePrints) {
  ASSERT_NO_FATAL_FAILURE(Connect({"--time-scale", "20"}));
  const TFirmwareFacts facts = AskFirmwareFacts();
  // The facts come from asking: M900 is sent, and the "unknown command" answer leaves
  // linearAdvance false and K empty.
  EXPECT_TRUE(WaitForTerminalLine(QStringLiteral("echo:Unknown command: \"M900\"")));
  EXPECT_FALSE(facts.linearAdvance);
  EXPECT_FALSE(facts.advanceK.has_value());
  EXPECT_EQ(PatternFirmwareRefusal(PatternKind::kPaLine, DefaultPrintProfile(), facts),
            QStringLiteral("В прошивке нет линейного опережения (M900 — неизвестная команда): тест ничего не "
                           "изменит. Включите LIN_ADVANCE в прошивке."));
  // The same facts stop only a print that needs K; a temperature print gets the empty string,
  // which means no refusal.
  EXPECT_EQ(PatternFirmwareRefusal(PatternKind::kTemperature, DefaultPrintProfile(), facts), QString());
  EXPECT_EQ(RestoreFirmwareSettings(PatternKind::kPaLine, facts),
            QStringLiteral("Прошивка не сообщила свои настройки до печати: восстановить нечего."));
}

TEST_F(PatternFirmwareTest, OfflineNothingIsAskedAndTheRestoreTellsWhatToSendByHand) {
  EXPECT_THROW(AskFirmwareFacts(), AbortException);
  // Filled by hand because nothing can be asked offline. Each value set here turns into one
  // command of the message: 0.04 into M900 K0.04 and 800 into M204 P800.
  TFirmwareFacts before;
  before.advanceK = 0.04;
  before.printAccelerationMmS2 = 800;
  EXPECT_EQ(RestoreFirmwareSettings(PatternKind::kPaLine, before),
            QStringLiteral("Нет подключения к принтеру: настройки прошивки не восстановлены. Отправьте вручную: "
                           "M900 K0.04, M204 P800."));
}

}  // namespace
