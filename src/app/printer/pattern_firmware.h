// The firmware side of a calibration print (module pattern_firmware): asks the printer what it holds
// and can do before the print, tells whether it can print the test at all, and puts back afterwards
// what the print changed (K, acceleration, firmware retraction), reading the report to confirm.
#pragma once

#include <QString>

#include "pattern/firmware_facts.h"
#include "pattern/pattern.h"
#include "pattern/print_profile.h"

// Waits for each answer of the firmware.
inline constexpr unsigned kFirmwareFactsReplyMs = 2000;

// Sends M115, M503 and a bare M900 (to learn whether the firmware knows it) and collects their
// answers. Throws AbortException while the printer is offline.
TFirmwareFacts AskFirmwareFacts();

// Empty when the firmware can do what the print varies; otherwise the reason, for the user.
QString PatternFirmwareRefusal(PatternKind kind, const TPrintProfile& profile, const TFirmwareFacts& facts);

// After the print (finished, cancelled or failed): sends back the values the print changed, reads the
// settings report and returns what was restored and whether the firmware confirmed it. Offline, it
// says that nothing could be restored.
QString RestoreFirmwareSettings(PatternKind kind, const TFirmwareFacts& before);
