// What the printer's firmware holds and can do, read from its own lines (module firmware_facts): the
// settings report of M503 ("echo:  M900 K0.00", "echo:  M204 P500.00 R500.00 T1000.00", "echo:  M205
// B20000.00 S0.00 T0.00 J0.01", "echo:  M207 S3.00 W13.00 F2700.00 Z0.00", "echo:  M851 X10.00 Y10.00
// Z0.00"), the M115 report (FIRMWARE_NAME, "Cap:EEPROM:1") and the refusal of an unknown command. A
// calibration print checks them before it varies a setting the firmware must obey, and puts the
// settings back afterwards. Plain C++, no Qt.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pattern/pattern.h"
#include "pattern/print_profile.h"

struct TFirmwareFacts {
  std::string firmwareName;  // the M115 line from "FIRMWARE_NAME:" on, as the firmware wrote it

  std::optional<double> advanceK;                 // M900 K
  std::optional<double> junctionDeviationMm;      // M205 J
  std::optional<double> printAccelerationMmS2;    // M204 P
  std::optional<double> retractAccelerationMmS2;  // M204 R
  std::optional<double> travelAccelerationMmS2;   // M204 T
  std::optional<double> retractLengthMm;          // M207 S
  std::optional<double> retractSpeedMmS;          // M207 F, given in mm/min
  std::optional<double> retractZLiftMm;           // M207 Z
  std::optional<double> probeOffsetXMm;           // M851 X
  std::optional<double> probeOffsetYMm;           // M851 Y
  std::optional<double> probeOffsetZMm;           // M851 Z

  std::optional<bool> eeprom;  // M115 "Cap:EEPROM"; none when the firmware does not say
  // Linear advance: M900 is known (answered, or listed in the report); false after
  // "Unknown command: M900".
  bool linearAdvance = false;
  // Firmware retraction (FWRETRACT): M207 listed in the report or a capability saying so.
  bool firmwareRetraction = false;
  // A bed probe: M851 listed in the report or "Cap:Z_PROBE:1".
  bool probe = false;
};

// Takes what one line of the firmware says into the facts; a line that says nothing of them changes
// nothing. "echo:Unknown command: \"M900\"" clears linearAdvance (and M207 firmwareRetraction, M851
// probe).
void ReadFirmwareFactLine(std::string_view line, TFirmwareFacts& facts);

// The facts for the user (Russian), a line each: the firmware's name, K, junction deviation, the
// accelerations, firmware retraction, the probe and the EEPROM; "нет" for a feature the firmware
// lacks, "не сообщает" for a value it did not report.
std::string FirmwareFactsText(const TFirmwareFacts& facts);

// Why the firmware cannot do what the print varies (Russian), or empty when it can: the pressure
// advance prints need M900, the retraction print with firmware retraction needs M207/G10.
std::string PatternFirmwareFault(PatternKind kind, const TPrintProfile& profile, const TFirmwareFacts& facts);

// The commands that put back what a print of this kind changes in the firmware, from the values it
// held before: "M900 K0", "M204 P500", "M207 S3 F2700 Z0"; only values that were read. Every print
// sets its printing acceleration; the pressure advance prints set K, the retraction print M207.
std::vector<std::string> FirmwareRestoreCommands(PatternKind kind, const TFirmwareFacts& before);

// Compares what was restored with the report read afterwards (Russian): "Восстановлено: K 0.00,
// ускорение 500 мм/с² — прошивка подтвердила." or what differs or was not reported.
std::string FirmwareRestoreReport(PatternKind kind, const TFirmwareFacts& before, const TFirmwareFacts& after);
