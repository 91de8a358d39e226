// What the firmware holds and can do, read from its lines; see firmware_facts.h.
#include "pattern/firmware_facts.h"

#include <cmath>
#include <cstdio>

#include "gcode/gcode.h"
#include "gcode/printer_report.h"
#include "tools/tower_choice.h"

namespace {

constexpr double kSecondsPerMinute = 60;
constexpr std::string_view kFirmwareName = "FIRMWARE_NAME:";

// A value of the report: the command that lists it and the parameter letter that carries it.
struct ReportedValue {
  FirmwareHeldSetting setting;
  // A pointer to member lets one loop store any row's value in its own field of the facts.
  std::optional<double> TFirmwareFacts::*field;
};

// Each settings line is tried against every row, so several rows may share a command. A new value
// needs only a row here, unless it also needs a unit conversion or sets a feature flag in
// ReadFirmwareFactLine.
const ReportedValue kReported[] = {
    {{"", "M900", 'K', 3}, &TFirmwareFacts::advanceK},
    {{"", "M205", 'J', 3}, &TFirmwareFacts::junctionDeviationMm},
    {{"", "M204", 'P', 0}, &TFirmwareFacts::printAccelerationMmS2},
    {{"", "M204", 'R', 0}, &TFirmwareFacts::retractAccelerationMmS2},
    {{"", "M204", 'T', 0}, &TFirmwareFacts::travelAccelerationMmS2},
    {{"", "M207", 'S', 2}, &TFirmwareFacts::retractLengthMm},
    {{"", "M207", 'F', 0}, &TFirmwareFacts::retractSpeedMmS},
    {{"", "M207", 'Z', 2}, &TFirmwareFacts::retractZLiftMm},
    {{"", "M851", 'X', 2}, &TFirmwareFacts::probeOffsetXMm},
    {{"", "M851", 'Y', 2}, &TFirmwareFacts::probeOffsetYMm},
    {{"", "M851", 'Z', 2}, &TFirmwareFacts::probeOffsetZMm},
};

bool IsPressureAdvance(PatternKind kind) {
  return kind == PatternKind::kPaLine || kind == PatternKind::kPaPattern;
}

// "0.00" with `decimals` places, for the report.
std::string Fixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

// K as the firmware lists it (two places), or three when the third is not 0.
std::string KText(double k) {
  // 0.05 becomes 5 hundredths and prints as "0.05"; 0.045 becomes 4.5, is half a unit off a whole
  // number and prints as "0.045". The 1e-6 absorbs binary rounding error.
  return Fixed(k, std::fabs(k * 100 - std::round(k * 100)) > 1e-6 ? 3 : 2);
}

// One value a print of the kind changes and the restore puts back.
struct RestoredValue {
  const char* caption;  // for the report: "K", "ускорение"
  const char* unit;     // " мм/с²", "" (with its leading blank)
  std::optional<double> TFirmwareFacts::*field;
  int decimals;
  double tolerance;  // the firmware lists it rounded
};

// The tolerance is half of the last listed place plus a little: K 0.045 listed with two places
// comes back 0.005 away, which still passes under 0.0051. The two values below follow the same
// rule for whole numbers and for two places.
const RestoredValue kAdvance{"K", "", &TFirmwareFacts::advanceK, 3, 0.0051};
const RestoredValue kPrintAcceleration{"ускорение", " мм/с²", &TFirmwareFacts::printAccelerationMmS2, 0, 0.51};
const RestoredValue kRetractLength{"длина отката прошивки", " мм", &TFirmwareFacts::retractLengthMm, 2, 0.0051};

std::string ValueText(const RestoredValue& value, double number) {
  // K is recognised by its member pointer and gets two or three places as needed; the other values
  // use their fixed count.
  return value.field == &TFirmwareFacts::advanceK ? KText(number) : Fixed(number, value.decimals);
}

// The values a print of the kind changes and the firmware reported before it.
std::vector<const RestoredValue*> RestoredValues(PatternKind kind, const TFirmwareFacts& before) {
  std::vector<const RestoredValue*> values;
  if (IsPressureAdvance(kind)) values.push_back(&kAdvance);
  // Every print sets its printing acceleration (M204 P) when the profile gives one.
  values.push_back(&kPrintAcceleration);
  if (kind == PatternKind::kRetraction) values.push_back(&kRetractLength);
  // Dropping the values not read before the print keeps this list in step with
  // FirmwareRestoreCommands, which skips them too, and lets FirmwareRestoreReport dereference the
  // remaining ones without a check.
  std::erase_if(values, [&before](const RestoredValue* value) { return !(before.*(value->field)).has_value(); });
  return values;
}

}  // namespace

// Facts build up over many calls, one line at a time. The kinds of line are tried in turn, and a
// refusal, a name or a capability ends the call before the settings table is reached.
void ReadFirmwareFactLine(std::string_view line, TFirmwareFacts& facts) {
  if (const std::optional<std::string_view> unknown = ReadUnknownCommand(line)) {
    if (*unknown == "M900") facts.linearAdvance = false;
    if (*unknown == "M207") facts.firmwareRetraction = false;
    if (*unknown == "M851") facts.probe = false;
    // Returns for a refusal of any command, so the quoted command is not read further as a
    // setting.
    return;
  }
  if (const size_t at = line.find(kFirmwareName); at != std::string_view::npos) {
    // The prefix stays in the stored text; FirmwareFactsText strips it for display.
    facts.firmwareName = std::string(line.substr(at));
    return;
  }
  if (const std::optional<bool> eeprom = ReadFirmwareCapability(line, "EEPROM")) {
    facts.eeprom = eeprom;
    return;
  }
  if (const std::optional<bool> probe = ReadFirmwareCapability(line, "Z_PROBE")) {
    // A capability of 0 does not clear a probe already learnt from an M851 line, whichever of the
    // two comes first.
    facts.probe = facts.probe || *probe;
    return;
  }
  for (const ReportedValue& reported : kReported) {
    std::optional<double> value = ReadFirmwareSetting(reported.setting, line);
    // There is no return after a match either: "M204 P500.00 R500.00 T1000.00" fills three fields
    // in one pass.
    if (!value) continue;
    // The firmware gives F in mm/min while the field holds mm/s: 2700 is stored as 45.
    // FirmwareRestoreCommands multiplies it back.
    if (reported.field == &TFirmwareFacts::retractSpeedMmS) *value /= kSecondsPerMinute;
    facts.*(reported.field) = value;
    const std::string_view code = reported.setting.code;
    if (code == "M900") facts.linearAdvance = true;
    if (code == "M207") facts.firmwareRetraction = true;
    if (code == "M851") facts.probe = true;
  }
}

std::string FirmwareFactsText(const TFirmwareFacts& facts) {
  const std::string unknown = "не сообщает";
  auto value = [&unknown](const std::optional<double>& number, int decimals, const char* unit) {
    return number ? Fixed(*number, decimals) + unit : unknown;
  };
  std::string name = facts.firmwareName;
  if (name.starts_with(kFirmwareName)) name.erase(0, kFirmwareName.size());
  for (const char* next : {" SOURCE_CODE_URL:", " PROTOCOL_VERSION:"}) {
    // Cutting at each marker in turn leaves the text before the earlier one, whatever their order
    // in the line.
    if (const size_t end = name.find(next); end != std::string::npos) name.resize(end);
  }
  std::string text = "Прошивка: " + (name.empty() ? unknown : name) + '\n';
  text += "Линейное опережение (M900): " +
          (facts.linearAdvance ? "K " + (facts.advanceK ? KText(*facts.advanceK) : unknown) : std::string("нет")) + '\n';
  text += "Junction deviation (M205 J): " + value(facts.junctionDeviationMm, 3, " мм") + '\n';
  text += "Ускорение (M204): ";
  // One known acceleration is enough for the detailed line, where the missing ones read as not
  // reported; with none known, the whole line says so once.
  text += facts.printAccelerationMmS2 || facts.retractAccelerationMmS2 || facts.travelAccelerationMmS2
              ? "печать " + value(facts.printAccelerationMmS2, 0, "") + ", откат " +
                    value(facts.retractAccelerationMmS2, 0, "") + ", перемещения " +
                    value(facts.travelAccelerationMmS2, 0, "") + " мм/с²\n"
              : unknown + '\n';
  text += "Откат прошивкой (M207, G10/G11): ";
  text += facts.firmwareRetraction ? value(facts.retractLengthMm, 2, " мм") + ", " +
                                         value(facts.retractSpeedMmS, 0, " мм/с") + ", подъём " +
                                         value(facts.retractZLiftMm, 2, " мм")
                                   : "нет";
  text += "\nДатчик стола: ";
  text += facts.probe ? "есть" : "нет";
  // The offset is shown only when all three axes were read, as each is dereferenced below.
  if (facts.probeOffsetXMm && facts.probeOffsetYMm && facts.probeOffsetZMm) {
    text += ", смещение X " + Fixed(*facts.probeOffsetXMm, 2) + " Y " + Fixed(*facts.probeOffsetYMm, 2) + " Z " +
            Fixed(*facts.probeOffsetZMm, 2) + " мм";
  }
  text += "\nЕЕПРОМ: ";
  // The outer test asks whether the firmware said anything, the inner one what it said.
  text += facts.eeprom ? (*facts.eeprom ? "есть" : "нет") : unknown;
  return text;
}

// Both feature flags start out false, so the facts must be filled from the firmware's lines before
// this is asked.
std::string PatternFirmwareFault(PatternKind kind, const TPrintProfile& profile, const TFirmwareFacts& facts) {
  if (IsPressureAdvance(kind) && !facts.linearAdvance) {
    return "В прошивке нет линейного опережения (M900 — неизвестная команда): тест ничего не изменит. "
           "Включите LIN_ADVANCE в прошивке.";
  }
  // Without firmware retraction in the profile the print does not depend on M207, so its absence
  // is no obstacle.
  if (kind == PatternKind::kRetraction && profile.firmwareRetraction && !facts.firmwareRetraction) {
    return "В прошивке нет отката по G10/G11 (M207 — неизвестная команда): длина отката не изменится. "
           "Включите FWRETRACT в прошивке или снимите в профиле откат прошивкой.";
  }
  return {};
}

// The conditions here mirror those in RestoredValues; a value added to one must be added to the
// other, or the report will not match what was sent.
std::vector<std::string> FirmwareRestoreCommands(PatternKind kind, const TFirmwareFacts& before) {
  std::vector<std::string> commands;
  if (IsPressureAdvance(kind) && before.advanceK) {
    commands.push_back("M900 K" + FormatGCodeDecimals(*before.advanceK, 3));
  }
  if (before.printAccelerationMmS2) {
    commands.push_back("M204 P" + FormatGCodeDecimals(*before.printAccelerationMmS2, 0));
  }
  if (kind == PatternKind::kRetraction && before.retractLengthMm) {
    std::string retraction = "M207 S" + FormatGCodeDecimals(*before.retractLengthMm, 2);
    // Speed and lift are extras to the length: S3 with 45 mm/s and no known lift gives "M207 S3
    // F2700", leaving out Z.
    if (before.retractSpeedMmS) retraction += " F" + FormatGCodeDecimals(*before.retractSpeedMmS * kSecondsPerMinute, 0);
    if (before.retractZLiftMm) retraction += " Z" + FormatGCodeDecimals(*before.retractZLiftMm, 2);
    commands.push_back(retraction);
  }
  return commands;
}

// `after` should be filled from a report read after the restore, starting from empty facts:
// reading never clears a number, so an older value left in it would count as confirmation.
std::string FirmwareRestoreReport(PatternKind kind, const TFirmwareFacts& before, const TFirmwareFacts& after) {
  const std::vector<const RestoredValue*> values = RestoredValues(kind, before);
  if (values.empty()) return "Прошивка не сообщила свои настройки до печати: восстановить нечего.";
  std::string restored;
  std::string differs;
  std::string missing;
  for (const RestoredValue* value : values) {
    const double wanted = *(before.*(value->field));
    const std::string item = std::string(value->caption) + ' ' + ValueText(*value, wanted) + value->unit;
    restored += (restored.empty() ? "" : ", ") + item;
    // A value absent from the later report is listed as missing, one beyond its tolerance as
    // differing. For a wanted K of 0.045, a reported 0.05 passes and 0.06 is listed as differing.
    const std::optional<double> reported = after.*(value->field);
    if (!reported) {
      missing += (missing.empty() ? "" : ", ") + std::string(value->caption);
    } else if (std::fabs(*reported - wanted) > value->tolerance) {
      differs += (differs.empty() ? "" : ", ") + std::string(value->caption) + ' ' + ValueText(*value, *reported) +
                 value->unit + " вместо " + ValueText(*value, wanted);
    }
  }
  std::string report = "Восстановлено: " + restored;
  // Confirmation needs both lists empty; otherwise each non-empty one adds its own sentence.
  if (differs.empty() && missing.empty()) return report + " — прошивка подтвердила.";
  if (!differs.empty()) report += ". Прошивка сообщает: " + differs;
  if (!missing.empty()) report += ". Прошивка не сообщила: " + missing;
  return report + '.';
}
