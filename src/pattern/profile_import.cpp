// The slicer profile importers and the stored profile text; see profile_import.h.
#include "pattern/profile_import.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <map>
#include <optional>

#include "pattern/json_reader.h"

namespace {

// What a key fills: a number field, the firmware-retraction flag, the bed outline or a text field.
enum class KeyKind : uint8_t { kNumber, kFlag, kBed, kText };

// One row of an import table. The kind decides which member pointer is used: kNumber needs
// `number`, kText needs `text`, and Importer::Put dereferences them without a null test. kFlag and
// kBed go to fixed fields, so their rows leave both pointers null.
struct TKeyRule {
  const char* key;
  KeyKind kind;
  double TPrintProfile::*number = nullptr;
  std::string TPrintProfile::*text = nullptr;
  // A value in percent is of this key's value in the same file (PrusaSlicer's "50%" speeds).
  const char* percentOf = nullptr;
};

using P = TPrintProfile;

// PrusaSlicer's keys, in alphabetical order as its exports and ProfileToConfig write them. The
// printer's name comes from one of two keys (ReadPrusaConfig chooses), so it has a rule of its own.
constexpr std::array<TKeyRule, 23> kPrusaRules{{
    {"bed_shape", KeyKind::kBed},
    {"bed_temperature", KeyKind::kNumber, &P::bedTemperatureC},
    {"default_acceleration", KeyKind::kNumber, &P::printAccelerationMmS2},
    {"end_gcode", KeyKind::kText, nullptr, &P::endGcode},
    {"external_perimeter_speed", KeyKind::kNumber, &P::printSpeedMmS, nullptr, "perimeter_speed"},
    {"extrusion_multiplier", KeyKind::kNumber, &P::flowRatio},
    {"filament_density", KeyKind::kNumber, &P::filamentDensityGCm3},
    {"filament_diameter", KeyKind::kNumber, &P::filamentDiameterMm},
    {"filament_max_volumetric_speed", KeyKind::kNumber, &P::maxVolumetricSpeedMm3S},
    {"first_layer_bed_temperature", KeyKind::kNumber, &P::firstLayerBedTemperatureC},
    {"first_layer_height", KeyKind::kNumber, &P::firstLayerHeightMm, nullptr, "layer_height"},
    {"first_layer_speed", KeyKind::kNumber, &P::firstLayerSpeedMmS, nullptr, "external_perimeter_speed"},
    {"first_layer_temperature", KeyKind::kNumber, &P::firstLayerTemperatureC},
    {"layer_height", KeyKind::kNumber, &P::layerHeightMm},
    {"max_fan_speed", KeyKind::kNumber, &P::fanPercent},
    {"max_print_height", KeyKind::kNumber, &P::maxPrintHeightMm},
    {"nozzle_diameter", KeyKind::kNumber, &P::nozzleDiameterMm},
    {"retract_length", KeyKind::kNumber, &P::retractLengthMm},
    {"retract_speed", KeyKind::kNumber, &P::retractSpeedMmS},
    {"start_gcode", KeyKind::kText, nullptr, &P::startGcode},
    {"temperature", KeyKind::kNumber, &P::temperatureC},
    {"travel_speed", KeyKind::kNumber, &P::travelSpeedMmS},
    {"use_firmware_retraction", KeyKind::kFlag},
}};
// Kept outside the table because ReadPrusaConfig may swap its key or drop the rule altogether,
// while ProfileToConfig writes it as it stands.
constexpr TKeyRule kPrusaNameRule{"printer_settings_id", KeyKind::kText, nullptr, &P::name};

// No row names a percent base, so a percentage in an Orca preset ends as a warning and leaves the
// field as it was.
constexpr std::array<TKeyRule, 23> kOrcaRules{{
    {"default_acceleration", KeyKind::kNumber, &P::printAccelerationMmS2},
    {"fan_max_speed", KeyKind::kNumber, &P::fanPercent},
    {"filament_density", KeyKind::kNumber, &P::filamentDensityGCm3},
    {"filament_diameter", KeyKind::kNumber, &P::filamentDiameterMm},
    {"filament_flow_ratio", KeyKind::kNumber, &P::flowRatio},
    {"filament_max_volumetric_speed", KeyKind::kNumber, &P::maxVolumetricSpeedMm3S},
    {"hot_plate_temp", KeyKind::kNumber, &P::bedTemperatureC},
    {"hot_plate_temp_initial_layer", KeyKind::kNumber, &P::firstLayerBedTemperatureC},
    {"initial_layer_print_height", KeyKind::kNumber, &P::firstLayerHeightMm},
    {"initial_layer_speed", KeyKind::kNumber, &P::firstLayerSpeedMmS},
    {"layer_height", KeyKind::kNumber, &P::layerHeightMm},
    {"machine_end_gcode", KeyKind::kText, nullptr, &P::endGcode},
    {"machine_start_gcode", KeyKind::kText, nullptr, &P::startGcode},
    {"nozzle_diameter", KeyKind::kNumber, &P::nozzleDiameterMm},
    {"nozzle_temperature", KeyKind::kNumber, &P::temperatureC},
    {"nozzle_temperature_initial_layer", KeyKind::kNumber, &P::firstLayerTemperatureC},
    {"outer_wall_speed", KeyKind::kNumber, &P::printSpeedMmS},
    {"printable_area", KeyKind::kBed},
    {"printable_height", KeyKind::kNumber, &P::maxPrintHeightMm},
    {"retraction_length", KeyKind::kNumber, &P::retractLengthMm},
    {"retraction_speed", KeyKind::kNumber, &P::retractSpeedMmS},
    {"travel_speed", KeyKind::kNumber, &P::travelSpeedMmS},
    {"use_firmware_retraction", KeyKind::kFlag},
}};
// Used only when the preset is recognised as a printer's; in other presets "name" is listed among
// the keys left out.
constexpr TKeyRule kOrcaNameRule{"name", KeyKind::kText, nullptr, &P::name};
// Keys only a printer preset has: "name" there is the printer's.
constexpr std::array<const char*, 3> kOrcaPrinterKeys{"printable_area", "printer_model",
                                                      "machine_start_gcode"};

constexpr std::string_view kBlanks = " \t";
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
// Percent bases may refer to percent values themselves; the tables' chains are two long.
constexpr int kMaxPercentChain = 4;

// Returns a view into the argument, so the text behind it must outlive the result.
std::string_view Trim(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// Text without the mark comes back unchanged, so ReadProfileFile can strip it and pass the rest to
// a reader that strips again.
std::string_view WithoutBom(std::string_view text) {
  return text.substr(0, kUtf8Bom.size()) == kUtf8Bom ? text.substr(kUtf8Bom.size()) : text;
}

// One key of a file, the last if it is there several times.
struct TEntry {
  std::string key;
  std::string value;     // as the file holds it
  bool readable = true;  // false: a JSON value that is neither a string nor a number or flag
};

// How a format writes text values: an .ini escapes line ends, JSON has decoded its own escapes.
enum class TextForm : uint8_t { kCEscaped, kPlain };

// PrusaSlicer's C-style escapes: "\n", "\r", "\t", and any other character after "\" as itself.
std::optional<std::string> Unescape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out += text[i];
      continue;
    }
    // Steps onto the character after the backslash. A backslash at the very end has nothing to
    // escape; the empty result becomes a warning in Importer::Put.
    if (++i == text.size()) return std::nullopt;
    switch (text[i]) {
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      default:
        // Turns a doubled backslash into one and an escaped blank into a blank, the two forms
        // Escape relies on beyond the letters above.
        out += text[i];
    }
  }
  return out;
}

// The escapes Unescape reads back; a leading blank is escaped too, as the reader skips blanks
// after "=".
std::string Escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    switch (text[i]) {
      // Doubling keeps a literal backslash followed by "n" apart from a line end: without it,
      // those two characters would read back as a line break.
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        // PrusaEntries drops a raw '\r' at the end of a line as part of the line end, so it has to
        // be written as an escape to survive.
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case ' ':
        // Only a leading blank needs the backslash; the reader keeps blanks inside and at the end
        // of a value.
        out += i == 0 ? "\\ " : " ";
        break;
      default:
        out += text[i];
    }
  }
  return out;
}

// A decimal number; the reason in `why` when it is none.
std::optional<double> ParseNumber(std::string_view text, std::string& why) {
  text = Trim(text);
  std::string_view digits = text;
  // std::from_chars accepts no leading plus, so one is dropped. "+-5" keeps its plus and is
  // refused instead of being read as -5.
  if (digits.size() > 1 && digits.front() == '+' && digits[1] != '-') digits.remove_prefix(1);
  double value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // The whole text must be consumed, so "0.4mm" is no number. The finiteness test is needed
  // because std::from_chars also reads "inf" and "nan".
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() ||
      !std::isfinite(value)) {
    why = "не число: «" + std::string(text) + "»";
    return std::nullopt;
  }
  return value;
}

// The first of a multi-extruder list "0.4,0.4".
std::string_view FirstOfList(std::string_view value) {
  // Without a comma, find returns npos and substr takes the whole value, so a single number passes
  // through merely trimmed.
  return Trim(value.substr(0, value.find(',')));
}

// std::to_chars without a precision writes the shortest text that parses back to the same double,
// so saving and reading a profile does not drift. Such a text is far shorter than the 64-character
// buffer, hence no error test.
std::string NumberText(double value) {
  std::array<char, 64> buffer{};
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  return std::string(buffer.data(), result.ptr);
}

// Moves the entries of one file into a profile. The constructor indexes them and Apply then walks
// them in file order. A value that cannot be read becomes a warning and its field keeps what the
// profile held before, so one bad key does not stop the import.
class Importer {
 public:
  Importer(std::vector<TEntry> entries, TextForm form) : entries_(std::move(entries)), form_(form) {
    // Later entries overwrite earlier ones, which leaves the index of a key's last occurrence.
    for (size_t i = 0; i < entries_.size(); ++i) last_[entries_[i].key] = i;
  }

  // Sorts each distinct key into one of three lists: taken, warned about, or left out for want of
  // a rule. With a null nameRule the profile's name is not touched. The rule is copied, so the
  // caller's object is needed only during the call.
  template <size_t N>
  TProfileImport Apply(const std::array<TKeyRule, N>& rules, const TKeyRule* nameRule,
                       TPrintProfile& profile) {
    // Must be filled before the loop, as Rule searches it both for the entry at hand and for the
    // base of a percentage.
    rules_ = {rules.begin(), rules.end()};
    if (nameRule) rules_.push_back(*nameRule);
    TProfileImport result;
    for (size_t i = 0; i < entries_.size(); ++i) {
      const TEntry& entry = entries_[i];
      // Earlier occurrences of a repeated key are passed over without being reported in any list.
      if (last_.at(entry.key) != i) continue;
      const TKeyRule* rule = Rule(entry.key);
      if (!rule) {
        result.leftOut.push_back(entry.key);
        continue;
      }
      std::string why;
      if (!entry.readable) {
        result.warnings.push_back({entry.key, "значение не строка, не число и не массив строк"});
      } else if (Put(*rule, entry.value, profile, why)) {
        // Reports the text as the file had it, so a speed given as "50%" is listed that way and
        // not as the number computed from it.
        result.taken.push_back({entry.key, entry.value});
      } else {
        result.warnings.push_back({entry.key, why});
      }
    }
    return result;
  }

 private:
  // Returns a pointer into rules_, valid until that vector changes, or null for a key without a
  // rule. `key == rule.key` compares characters, since one side is a string_view.
  const TKeyRule* Rule(std::string_view key) const {
    for (const TKeyRule& rule : rules_) {
      if (key == rule.key) return &rule;
    }
    return nullptr;
  }

  // The number a key of this file holds, a percent taken of the key it refers to.
  std::optional<double> Number(const TKeyRule* rule, std::string_view key, std::string_view value, int chain,
                               std::string& why) const {
    const std::string_view first = FirstOfList(value);
    // A plain number ends the recursion here. It needs no rule, so "perimeter_speed", which has
    // none in the table, can still serve as a base.
    if (first.empty() || first.back() != '%') return ParseNumber(first, why);
    if (!rule || !rule->percentOf) {
      why = "значение в процентах здесь не понимается: «" + std::string(first) + "»";
      return std::nullopt;
    }
    const std::optional<double> percent = ParseNumber(first.substr(0, first.size() - 1), why);
    if (!percent) return std::nullopt;
    // The base is looked up among the file's entries and not in the profile, so the order of keys
    // in the file does not matter and a value left from an earlier import is never taken as the
    // base.
    const auto base = last_.find(rule->percentOf);
    std::string baseWhy;
    // Each step resolves the base's own percentage first. With first_layer_speed = 50%,
    // external_perimeter_speed = 50% and perimeter_speed = 60, the outer wall gives 30 and the
    // first layer 15. The chain count stops the recursion if rules should ever refer to each other
    // in a circle.
    const std::optional<double> of =
        base == last_.end() || chain >= kMaxPercentChain || !entries_[base->second].readable
            ? std::nullopt
            : Number(Rule(rule->percentOf), rule->percentOf, entries_[base->second].value, chain + 1,
                     baseWhy);
    if (!of) {
      // Names the missing or unreadable base; the more detailed reason in baseWhy is dropped.
      why = std::string(first) + " от " + rule->percentOf + ", а его в файле нет или оно не число";
      return std::nullopt;
    }
    const double number = *of * *percent / 100;
    // Two finite factors can still overflow when multiplied, so the product is tested as well.
    if (!std::isfinite(number)) {
      why = std::string(key) + " вне пределов чисел";
      return std::nullopt;
    }
    return number;
  }

  // Writes the field only after the value has been read completely; on false the profile is
  // unchanged and `why` holds the reason. Ranges are not tested here: a readable -5 is stored, and
  // finding it is the job of PrintProfileFault.
  bool Put(const TKeyRule& rule, const std::string& value, TPrintProfile& profile, std::string& why) const {
    switch (rule.kind) {
      case KeyKind::kNumber: {
        const std::optional<double> number = Number(&rule, rule.key, value, 0, why);
        if (number) profile.*rule.number = *number;
        return number.has_value();
      }
      case KeyKind::kFlag: {
        const std::string_view flag = FirstOfList(value);
        // The words are accepted beside the digits because a flag may arrive as text; JSON's own
        // booleans have already become "1" or "0" in OrcaEntry.
        if (flag != "0" && flag != "1" && flag != "true" && flag != "false") {
          why = "ожидалось 0 или 1: «" + std::string(flag) + "»";
          return false;
        }
        profile.firmwareRetraction = flag == "1" || flag == "true";
        return true;
      }
      case KeyKind::kBed:
        return PutBed(value, profile, why);
      case KeyKind::kText: {
        // JSON text has been decoded once already. Unescaping it again would eat the backslashes
        // that belong to the G-code.
        const std::optional<std::string> text = form_ == TextForm::kPlain ? value : Unescape(value);
        if (!text) {
          why = "обрывается на «\\»";
          return false;
        }
        profile.*rule.text = *text;
        return true;
      }
    }
    return false;
  }

  // "0x0,220x0,220x220,0x220": points "XxY" separated by commas.
  static bool PutBed(std::string_view value, TPrintProfile& profile, std::string& why) {
    // The points gather in a local outline, so a bad one halfway through leaves the profile's bed
    // as it was.
    std::vector<TBedPoint> outline;
    // The `<=` gives an empty value, or the place after a trailing comma, one more turn with an
    // empty point, which is then refused. After a last point without a comma, start is size + 1
    // and the loop ends.
    for (size_t start = 0; start <= value.size();) {
      const size_t comma = std::min(value.find(',', start), value.size());
      const std::string_view point = Trim(value.substr(start, comma - start));
      const size_t x = point.find('x');
      std::string ignored;
      const std::optional<double> px =
          x == std::string_view::npos ? std::nullopt : ParseNumber(point.substr(0, x), ignored);
      // Evaluated only when the first coordinate was read, which also means that x is a real
      // position and not npos.
      const std::optional<double> py = px ? ParseNumber(point.substr(x + 1), ignored) : std::nullopt;
      if (!py) {
        why = "точка стола не вида «XxY»: «" + std::string(point) + "»";
        return false;
      }
      outline.push_back({*px, *py});
      start = comma + 1;
    }
    // Only the count is tested here; whether the points enclose any area is left to
    // PrintProfileFault.
    if (outline.size() < 3) {
      why = "у стола меньше трёх точек";
      return false;
    }
    profile.bedShape = std::move(outline);
    return true;
  }

  // Must not change after construction, because last_ holds indices into it.
  std::vector<TEntry> entries_;
  TextForm form_;
  // The transparent comparator lets find take the rule's `const char*` without building a
  // std::string.
  std::map<std::string, size_t, std::less<>> last_;  // each key's last entry
  std::vector<TKeyRule> rules_;
};

// `what` continues the sentence after the line number and must come without a full stop, which is
// added here.
std::string LineFault(size_t number, const std::string& what) {
  return "Файл не похож на конфигурацию PrusaSlicer: строка " + std::to_string(number) + " " + what + ".";
}

// Splits the text into key and value pairs, still escaped and in file order, repeated keys
// included. It throws on the first line that is neither blank, a comment nor a pair, and on a text
// without any pair, so a wrong file is refused before the profile is touched.
std::vector<TEntry> PrusaEntries(std::string_view text) {
  std::vector<TEntry> entries;
  size_t number = 0;
  for (size_t start = 0; start < text.size();) {
    const size_t end = std::min(text.find('\n', start), text.size());
    std::string_view line = text.substr(start, end - start);
    // For a last line without '\n' this lands one past the size, which ends the loop after that
    // line has been read.
    start = end + 1;
    ++number;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const size_t first = line.find_first_not_of(kBlanks);
    if (first == std::string_view::npos || line[first] == '#' || line[first] == ';') continue;
    // A section heading means several profiles in one file. Reading on would mix their values,
    // since the last of a repeated key wins.
    if (line[first] == '[')
      throw ProfileImportError(LineFault(number,
                                         "— заголовок раздела; это набор профилей, а нужен один профиль "
                                         "(Файл → Экспорт → Экспорт конфигурации)"));
    // Only the first "=" separates, so a value may contain more of them, as a G-code comment
    // might.
    const size_t equals = line.find('=');
    const std::string_view key =
        equals == std::string_view::npos ? std::string_view() : Trim(line.substr(0, equals));
    // Has to come before the value is cut: without an "=", equals is npos, equals + 1 wraps to 0
    // and the whole line would be taken as the value.
    if (key.empty()) throw ProfileImportError(LineFault(number, "не вида «ключ = значение»"));
    std::string_view value = line.substr(equals + 1);
    // Only leading blanks go; trailing ones belong to the value. The min covers a value that is
    // empty or all blanks, where find_first_not_of returns npos.
    value.remove_prefix(std::min(value.find_first_not_of(kBlanks), value.size()));
    entries.push_back({std::string(key), std::string(value)});
  }
  if (entries.empty()) throw ProfileImportError("В файле нет ни одной строки «ключ = значение».");
  return entries;
}

// A JSON value as the importer reads it: a string, the first of an array, or (printable_area) all
// of an array's strings joined by commas.
TEntry OrcaEntry(const TJsonMember& member) {
  TEntry entry{member.key, {}, false};
  const TJsonValue& value = member.value;
  // Gives the text of a string, number or flag and false for the other kinds. Numbers stay text
  // here, so both formats go through the same ParseNumber.
  auto scalar = [](const TJsonValue& item, std::string& out) {
    switch (item.kind) {
      case TJsonValue::Kind::kString:
      case TJsonValue::Kind::kNumber:
        out = item.text;
        return true;
      case TJsonValue::Kind::kBool:
        // Brings JSON's booleans to the form PrusaSlicer's flags have.
        out = item.text == "true" ? "1" : "0";
        return true;
      default:
        return false;
    }
  };
  if (value.kind != TJsonValue::Kind::kArray) {
    entry.readable = scalar(value, entry.value);
    return entry;
  }
  if (member.key != "printable_area") {
    // An array stands for its first element, like the lists that FirstOfList cuts. An empty array
    // has none and counts as unreadable.
    entry.readable = !value.items.empty() && scalar(value.items.front(), entry.value);
    return entry;
  }
  // An empty array stays readable with an empty value; Importer::PutBed then refuses it as a point
  // of the wrong form.
  entry.readable = true;
  for (const TJsonValue& item : value.items) {
    std::string point;
    // One unreadable item spoils the whole outline, since dropping a single corner would silently
    // change the bed's shape.
    if (!scalar(item, point)) entry.readable = false;
    entry.value += (entry.value.empty() ? "" : ",") + point;
  }
  return entry;
}

}  // namespace

// Throws ProfileImportError before the profile is touched when the text is no configuration; once
// the entries are split, faults in single values are only warnings in the result.
TProfileImport ReadPrusaConfig(std::string_view text, TPrintProfile& profile) {
  std::vector<TEntry> entries = PrusaEntries(WithoutBom(text));
  // The name: printer_settings_id, or printer_model when that is empty (an unsaved preset). The last
  // of a repeated key counts, as for every key.
  auto named = [&entries](std::string_view key) {
    const auto last =
        std::find_if(entries.rbegin(), entries.rend(), [key](const TEntry& e) { return e.key == key; });
    return last != entries.rend() && !Trim(last->value).empty();
  };
  // A local copy, so that the key can be exchanged while the field it fills stays the name.
  TKeyRule nameRule = kPrusaNameRule;
  if (!named(nameRule.key)) nameRule.key = "printer_model";
  // When neither key holds a name there is no rule for it: the profile keeps the name it had, and
  // whichever of the two keys the file contains is listed as left out.
  const TKeyRule* name = named(nameRule.key) ? &nameRule : nullptr;
  // The entries are moved away here, so `named`, which refers to them, must not be called after
  // this point.
  return Importer(std::move(entries), TextForm::kCEscaped).Apply(kPrusaRules, name, profile);
}

// Takes a preset of any type and fills only the fields whose keys it contains, so printer,
// filament and process presets can be read one after another into the same profile.
TProfileImport ReadOrcaPreset(std::string_view json, TPrintProfile& profile) {
  TJsonValue root;
  try {
    // JsonError is turned into ProfileImportError, so callers handle one exception type for both
    // formats.
    root = ReadJson(WithoutBom(json));
  } catch (const JsonError& error) {
    throw ProfileImportError(std::string("Пресет OrcaSlicer не читается: ") + error.what() + ".");
  }
  if (root.kind != TJsonValue::Kind::kObject)
    throw ProfileImportError("Пресет OrcaSlicer должен быть объектом JSON «{ … }».");
  std::vector<TEntry> entries;
  bool printer = false;
  for (const TJsonMember& member : root.members) {
    entries.push_back(OrcaEntry(member));
    // The whole object is scanned before anything is applied, because the key that marks a printer
    // may come after "name". Without this distinction, a filament preset's name would replace the
    // printer's.
    printer =
        printer ||
        std::find(kOrcaPrinterKeys.begin(), kOrcaPrinterKeys.end(), member.key) != kOrcaPrinterKeys.end() ||
        (member.key == "type" && member.value.text == "machine");
  }
  return Importer(std::move(entries), TextForm::kPlain)
      .Apply(kOrcaRules, printer ? &kOrcaNameRule : nullptr, profile);
}

TProfileImport ReadProfileFile(std::string_view text, TPrintProfile& profile) {
  const std::string_view body = WithoutBom(text);
  const size_t first = body.find_first_not_of(" \t\r\n");
  // The first character that is no blank or line end decides the format: "{" means JSON. An empty
  // text goes to the PrusaSlicer reader, which refuses it for having no pairs.
  if (first != std::string_view::npos && body[first] == '{') return ReadOrcaPreset(body, profile);
  return ReadPrusaConfig(body, profile);
}

// Writes the profile so that ReadPrusaConfig can read it back: every table key is written, with
// lists and percentages already reduced to the plain numbers the profile holds.
std::string ProfileToConfig(const TPrintProfile& profile) {
  std::vector<TKeyRule> rules(kPrusaRules.begin(), kPrusaRules.end());
  rules.push_back(kPrusaNameRule);
  // Puts the name's key in its alphabetical place, between nozzle_diameter and retract_length. The
  // string_views matter: comparing the `const char*` keys directly would order them by address.
  std::sort(rules.begin(), rules.end(), [](const TKeyRule& a, const TKeyRule& b) {
    return std::string_view(a.key) < std::string_view(b.key);
  });
  // The reader skips this line because it begins with "#".
  std::string text = "# printcal printer profile\n";
  for (const TKeyRule& rule : rules) {
    text += rule.key;
    text += " = ";
    switch (rule.kind) {
      case KeyKind::kNumber:
        text += NumberText(profile.*rule.number);
        break;
      case KeyKind::kFlag:
        text += profile.firmwareRetraction ? "1" : "0";
        break;
      case KeyKind::kText:
        // A raw line end in the G-code would split the value over several lines, and the reader
        // would take the rest for further keys or refuse it.
        text += Escape(profile.*rule.text);
        break;
      case KeyKind::kBed:
        for (size_t i = 0; i < profile.bedShape.size(); ++i) {
          // The comma goes before each point but the first, since the reader refuses the empty
          // point that a trailing comma would leave.
          text +=
              (i ? "," : "") + NumberText(profile.bedShape[i].x) + "x" + NumberText(profile.bedShape[i].y);
        }
        break;
    }
    text += '\n';
  }
  return text;
}
