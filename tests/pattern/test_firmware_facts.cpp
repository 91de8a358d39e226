// Reading the firmware's own lines into what it holds and can do, deciding whether a calibration
// print can vary its setting there, and the commands and report that put the settings back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pattern/firmware_facts.h"

namespace {

// What a Marlin 2.1 with LIN_ADVANCE, FWRETRACT, a probe and an EEPROM answers to M115, M503 and M900.
const std::vector<std::string> kMarlinLines = {
    "FIRMWARE_NAME:Marlin bugfix-2.1.x (Jan  7 2023 12:00:00) SOURCE_CODE_URL:github.com/MarlinFirmware/Marlin "
    "PROTOCOL_VERSION:1.0 MACHINE_TYPE:3D Printer EXTRUDER_COUNT:1 UUID:cede2a2f-41a2-4748-9b12-c55c62f367ff",
    "Cap:SERIAL_XON_XOFF:0",
    "Cap:EEPROM:1",
    "Cap:Z_PROBE:1",
    "ok",
    "echo:; Linear Advance:",
    "echo:  M900 K0.22",
    "echo:; Acceleration (units/s2) (P<print-accel> R<retract-accel> T<travel-accel>):",
    "echo:  M204 P500.00 R500.00 T1000.00",
    "echo:; Advanced (B<min_segment_time_us> S<min_feedrate> T<min_travel_feedrate> J<junc_dev>):",
    "echo:  M205 B20000.00 S0.00 T0.00 J0.01",
    "echo:; Retract (S<length> F<feedrate> Z<lift>):",
    "echo:  M207 S3.00 W13.00 F2700.00 Z0.20",
    "echo:; Z-Probe Offset:",
    "echo:  M851 X10.00 Y10.00 Z-1.25 ; (mm)",
    "ok",
    "echo:Advance K=0.22",
    "ok",
};

// Feeds the lines one by one, in order, into a single facts object, so a later line adds to or
// changes what earlier ones left. The reader sees one line at a time, without its neighbours.
TFirmwareFacts Read(const std::vector<std::string>& lines) {
  TFirmwareFacts facts;
  for (const std::string& line : lines) ReadFirmwareFactLine(line, facts);
  return facts;
}

TEST(FirmwareFactsTest, MarlinsReportsGiveEveryValueAndCapability) {
  const TFirmwareFacts facts = Read(kMarlinLines);
  // The stored name keeps its FIRMWARE_NAME: prefix; the text shown to the user, checked further
  // down, comes without it and ends before SOURCE_CODE_URL. The 36 characters are the prefix (14),
  // "Marlin bugfix-2.1.x" (19) and " (J" (3).
  EXPECT_EQ(facts.firmwareName.substr(0, 36), "FIRMWARE_NAME:Marlin bugfix-2.1.x (J");
  // K arrives twice in these lines, from the M900 listing and from "Advance K=", with the same
  // value. The LineCase table checks each form alone.
  EXPECT_EQ(facts.advanceK, 0.22);
  EXPECT_EQ(facts.printAccelerationMmS2, 500);
  EXPECT_EQ(facts.retractAccelerationMmS2, 500);
  EXPECT_EQ(facts.travelAccelerationMmS2, 1000);
  EXPECT_EQ(facts.junctionDeviationMm, 0.01) << "J, not the T of the same line";
  EXPECT_EQ(facts.retractLengthMm, 3);
  // The F2700 of the listing is divided by 60: 2700 / 60 = 45.
  EXPECT_EQ(facts.retractSpeedMmS, 45) << "M207 F is mm/min";
  EXPECT_EQ(facts.retractZLiftMm, 0.2);
  EXPECT_EQ(facts.probeOffsetXMm, 10);
  EXPECT_EQ(facts.probeOffsetYMm, 10);
  EXPECT_EQ(facts.probeOffsetZMm, -1.25);
  // Compared with true rather than tested by EXPECT_TRUE, because eeprom is an optional: an
  // engaged optional holding false would count as true there.
  EXPECT_EQ(facts.eeprom, true);
  // No Cap: line names linear advance or firmware retraction. These two flags follow from the M900
  // and M207 listings alone.
  EXPECT_TRUE(facts.linearAdvance);
  EXPECT_TRUE(facts.firmwareRetraction);
  EXPECT_TRUE(facts.probe);
}

// One line and what it tells, on facts that know nothing yet.
struct LineCase {
  // Becomes the last part of the gtest name, so it must be unique in the table and hold only
  // letters, digits or underscores.
  const char* name;
  std::string line;
  // Facts start out false, so an expected false also fits a line that sets nothing.
  // AnUnknownCommandTakesBackWhatWasAssumed starts from true to see a flag cleared.
  bool linearAdvance;
  bool firmwareRetraction;
  bool probe;
  // Has three states: empty when the line says nothing of the EEPROM, false for Cap:EEPROM:0, true
  // for Cap:EEPROM:1. The probe flag has no empty state, so Cap:Z_PROBE:0 leaves it plainly false.
  std::optional<bool> eeprom;
  std::optional<double> k;
};

class FirmwareFactLineTest : public ::testing::TestWithParam<LineCase> {};

// Every case gets fresh facts and checks all five fields, so a line that sets a field it should
// leave alone fails too.
TEST_P(FirmwareFactLineTest, TellsOnlyWhatTheLineSays) {
  const LineCase& c = GetParam();
  TFirmwareFacts facts;
  ReadFirmwareFactLine(c.line, facts);
  EXPECT_EQ(facts.linearAdvance, c.linearAdvance);
  EXPECT_EQ(facts.firmwareRetraction, c.firmwareRetraction);
  EXPECT_EQ(facts.probe, c.probe);
  EXPECT_EQ(facts.eeprom, c.eeprom);
  EXPECT_EQ(facts.advanceK, c.k);
}

// An {} in the last two places is an empty optional: the line must leave that fact unknown, not
// set it to false or 0.
INSTANTIATE_TEST_SUITE_P(
    Lines, FirmwareFactLineTest,
    ::testing::Values(
        // M503's listing without "echo:", as some firmware prints it
        LineCase{"ReportWithoutEcho", "  M900 K0.04", true, false, false, {}, 0.04},
        // the bare M900 of a single-extruder printer answers in words
        LineCase{"BareM900", "echo:Advance K=0.10", true, false, false, {}, 0.1},
        // a refused M900: no linear advance
        LineCase{"UnknownM900", "echo:Unknown command: \"M900\"", false, false, false, {}, {}},
        // a refusal of another command says nothing of M900
        LineCase{"UnknownM593", "echo:Unknown command: \"M593\"", false, false, false, {}, {}},
        // a board without EEPROM
        LineCase{"NoEeprom", "Cap:EEPROM:0", false, false, false, false, {}},
        // a capability line of a probe that is not there
        LineCase{"NoProbe", "Cap:Z_PROBE:0", false, false, false, {}, {}},
        // M207's listing: firmware retraction
        LineCase{"M207", "echo:  M207 S4.00 W13.00 F2400.00 Z0.00", false, true, false, {}, {}},
        // M851's listing: a probe
        LineCase{"M851", "echo:  M851 X-40.00 Y-10.00 Z-2.10 ; (mm)", false, false, true, {}, {}},
        // a command code that only starts like M900
        LineCase{"M9000", "echo:  M9000 K5", false, false, false, {}, {}},
        // the acknowledgement of M900 carries no value
        LineCase{"Ok", "ok", false, false, false, {}, {}}),
    [](const ::testing::TestParamInfo<LineCase>& info) { return std::string(info.param.name); });

TEST(FirmwareFactsTest, AnUnknownCommandTakesBackWhatWasAssumed) {
  TFirmwareFacts facts;
  // All three start true although only two commands are refused below; the probe is the control
  // that must survive.
  facts.linearAdvance = facts.firmwareRetraction = facts.probe = true;
  ReadFirmwareFactLine("echo:Unknown command: \"M900\"", facts);
  ReadFirmwareFactLine("echo:Unknown command: \"M207\"", facts);
  EXPECT_FALSE(facts.linearAdvance);
  EXPECT_FALSE(facts.firmwareRetraction);
  EXPECT_TRUE(facts.probe) << "only the refused commands' features go";
}

TEST(FirmwareFactsTest, TheUserReadsEveryFactOrWhatIsMissing) {
  // The whole text is compared, so the order of the lines and the decimals of each value are
  // fixed: two for K, lengths and offsets, three for junction deviation, none for accelerations
  // and speed.
  EXPECT_EQ(FirmwareFactsText(Read(kMarlinLines)),
            "Прошивка: Marlin bugfix-2.1.x (Jan  7 2023 12:00:00)\n"
            "Линейное опережение (M900): K 0.22\n"
            "Junction deviation (M205 J): 0.010 мм\n"
            "Ускорение (M204): печать 500, откат 500, перемещения 1000 мм/с²\n"
            "Откат прошивкой (M207, G10/G11): 3.00 мм, 45 мм/с, подъём 0.20 мм\n"
            "Датчик стола: есть, смещение X 10.00 Y 10.00 Z -1.25 мм\n"
            "ЕЕПРОМ: есть");
  // "нет" and "не сообщает" differ. M900 was refused and M207 never mentioned, yet both read
  // "нет", as their flags know only yes or no. Values that were never read, such as the
  // accelerations, read "не сообщает".
  EXPECT_EQ(FirmwareFactsText(Read({"echo:Unknown command: \"M900\"", "Cap:EEPROM:0"})),
            "Прошивка: не сообщает\n"
            "Линейное опережение (M900): нет\n"
            "Junction deviation (M205 J): не сообщает\n"
            "Ускорение (M204): не сообщает\n"
            "Откат прошивкой (M207, G10/G11): нет\n"
            "Датчик стола: нет\n"
            "ЕЕПРОМ: нет");
}

TEST(FirmwareFactsTest, PressureAdvanceNeedsM900AndFirmwareRetractionM207) {
  TPrintProfile profile = DefaultPrintProfile();
  TFirmwareFacts bare;
  const TFirmwareFacts marlin = Read(kMarlinLines);
  // The fault is a text for the user; an empty one means the print may go ahead.
  EXPECT_EQ(PatternFirmwareFault(PatternKind::kPaLine, profile, bare),
            "В прошивке нет линейного опережения (M900 — неизвестная команда): тест ничего не изменит. "
            "Включите LIN_ADVANCE в прошивке.");
  EXPECT_EQ(PatternFirmwareFault(PatternKind::kPaPattern, profile, bare),
            PatternFirmwareFault(PatternKind::kPaLine, profile, bare));
  EXPECT_EQ(PatternFirmwareFault(PatternKind::kPaLine, profile, marlin), "");
  // Must run before firmwareRetraction is set below: kRetraction passes here on bare facts only
  // because the profile does not yet ask the firmware to retract.
  for (const PatternKind kind : {PatternKind::kFlow, PatternKind::kFirstLayer, PatternKind::kMaxFlow,
                                 PatternKind::kRetraction, PatternKind::kTemperature}) {
    EXPECT_EQ(PatternFirmwareFault(kind, profile, bare), "") << PatternKindOf(kind).name << " needs nothing";
  }
  profile.firmwareRetraction = true;
  // Looks only for the name of the build option the user has to enable, so the wording around it
  // may change.
  EXPECT_NE(PatternFirmwareFault(PatternKind::kRetraction, profile, bare).find("FWRETRACT"), std::string::npos);
  EXPECT_EQ(PatternFirmwareFault(PatternKind::kRetraction, profile, marlin), "");
  EXPECT_EQ(PatternFirmwareFault(PatternKind::kTemperature, profile, bare), "") << "a temperature tower retracts "
                                                                                   "but varies no retraction";
}

TEST(FirmwareFactsTest, RestoreSendsBackOnlyWhatThePrintChanges) {
  const TFirmwareFacts before = Read(kMarlinLines);
  // The commands and their order are both compared. Of the three accelerations read, only the
  // print one (P) goes back; R500 and T1000 are left out.
  EXPECT_EQ(FirmwareRestoreCommands(PatternKind::kPaLine, before), (std::vector<std::string>{"M900 K0.22", "M204 P500"}));
  // The stored 45 mm/s turns back into mm/min, 45 × 60 = F2700, and numbers lose their trailing
  // zeros. W13 of the listing is not sent.
  EXPECT_EQ(FirmwareRestoreCommands(PatternKind::kRetraction, before),
            (std::vector<std::string>{"M204 P500", "M207 S3 F2700 Z0.2"}));
  EXPECT_EQ(FirmwareRestoreCommands(PatternKind::kTemperature, before), (std::vector<std::string>{"M204 P500"}));
  // A value that was never read must give no command at all; sending a default such as K0 would
  // overwrite a setting nobody knows.
  EXPECT_TRUE(FirmwareRestoreCommands(PatternKind::kPaPattern, TFirmwareFacts{}).empty())
      << "nothing read, nothing sent";
}

TEST(FirmwareFactsTest, TheReportSaysWhatTheFirmwareConfirmedOrNot) {
  TFirmwareFacts before;
  // A K of 0 that was read is a real value and has to be restored and reported, unlike an empty
  // one.
  before.advanceK = 0;
  before.printAccelerationMmS2 = 500;
  EXPECT_EQ(FirmwareRestoreReport(PatternKind::kPaLine, before, before),
            "Восстановлено: K 0.00, ускорение 500 мм/с² — прошивка подтвердила.");
  TFirmwareFacts after = before;
  after.advanceK = 0.08;
  // Emptied rather than changed, so one report holds both outcomes: K read back with another
  // value, and an acceleration that did not come back.
  after.printAccelerationMmS2.reset();
  EXPECT_EQ(FirmwareRestoreReport(PatternKind::kPaLine, before, after),
            "Восстановлено: K 0.00, ускорение 500 мм/с². Прошивка сообщает: K 0.08 вместо 0.00. "
            "Прошивка не сообщила: ускорение.");
  after = before;
  // Shown to two places, 0.004 is 0.00, the same as the value sent, so it counts as confirmed,
  // while the 0.08 above does not.
  after.advanceK = 0.004;
  EXPECT_EQ(FirmwareRestoreReport(PatternKind::kPaLine, before, after),
            "Восстановлено: K 0.00, ускорение 500 мм/с² — прошивка подтвердила.")
      << "the firmware lists K to two places";
  EXPECT_EQ(FirmwareRestoreReport(PatternKind::kFlow, before, before),
            "Восстановлено: ускорение 500 мм/с² — прошивка подтвердила.")
      << "a flow print leaves K alone";
  // What was read before the print decides: with nothing there, the full facts read afterwards do
  // not matter.
  EXPECT_EQ(FirmwareRestoreReport(PatternKind::kFlow, TFirmwareFacts{}, before),
            "Прошивка не сообщила свои настройки до печати: восстановить нечего.");
}

}  // namespace
