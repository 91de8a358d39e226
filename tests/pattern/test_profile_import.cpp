// The slicer profile importers: a PrusaSlicer 2.7 export of an Ender-3, a SuperSlicer delta with two
// extruders and percent values, an OrcaSlicer printer / filament / process trio; what is taken, left
// out and warned about; files that are no profile; and the stored text read back to the same profile.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "pattern/json_reader.h"
#include "pattern/profile_import.h"

namespace {

// PRINTCAL_TEST_DATA has to expand to a string literal: the compiler joins it with "/profile"
// before the string is built. There is no slash at the end, so ReadFixture puts one before the
// file name.
const std::string kFixtures = PRINTCAL_TEST_DATA "/profile";

// Opens the file in binary, so the importers get its bytes unchanged, line ends included. A
// missing file is reported by an EXPECT, which does not stop the test: the caller goes on with an
// empty string, and the failures that follow come from that.
std::string ReadFixture(const std::string& name) {
  std::ifstream in(kFixtures + "/" + name, std::ios::binary);
  EXPECT_TRUE(in) << "the fixture " << name << " exists";
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

using P = TPrintProfile;

// Pairs a number field with its name through a pointer to member. Marked, which fills the fields,
// and ExpectSameProfile, which compares them, walk the same table, and the name tells in a failure
// message which field differs.
struct TNumberField {
  const char* name;
  double P::*field;
};
// A number field added to TPrintProfile needs a row here. Without one Marked leaves the field at
// its default and ExpectSameProfile does not look at it, so an importer that forgets it would
// still pass.
const TNumberField kNumberFields[] = {
    {"maxPrintHeightMm", &P::maxPrintHeightMm},
    {"nozzleDiameterMm", &P::nozzleDiameterMm},
    {"filamentDiameterMm", &P::filamentDiameterMm},
    {"filamentDensityGCm3", &P::filamentDensityGCm3},
    {"temperatureC", &P::temperatureC},
    {"firstLayerTemperatureC", &P::firstLayerTemperatureC},
    {"bedTemperatureC", &P::bedTemperatureC},
    {"firstLayerBedTemperatureC", &P::firstLayerBedTemperatureC},
    {"flowRatio", &P::flowRatio},
    {"maxVolumetricSpeedMm3S", &P::maxVolumetricSpeedMm3S},
    {"retractLengthMm", &P::retractLengthMm},
    {"retractSpeedMmS", &P::retractSpeedMmS},
    {"travelSpeedMmS", &P::travelSpeedMmS},
    {"printSpeedMmS", &P::printSpeedMmS},
    {"firstLayerSpeedMmS", &P::firstLayerSpeedMmS},
    {"printAccelerationMmS2", &P::printAccelerationMmS2},
    {"layerHeightMm", &P::layerHeightMm},
    {"firstLayerHeightMm", &P::firstLayerHeightMm},
    {"fanPercent", &P::fanPercent},
};

// A profile whose every field differs from anything a file sets, so a field left alone shows.
TPrintProfile Marked() {
  // The tests rely on these exact marks: an untouched outline is recognised by its three points or
  // by a first x of -1, an untouched number by -1, and an untouched start G-code by "marked
  // start". Change them together with those checks.
  TPrintProfile profile;
  profile.name = "marked";
  profile.bedShape = {{-1, -1}, {-2, -1}, {-2, -2}};
  // No number wanted from a file may be -1, or a value taken would look like a field left alone.
  for (const TNumberField& number : kNumberFields) profile.*number.field = -1;
  // Starts as true so that a file that turns firmware retraction off visibly changes it; a flag
  // has no third value to serve as a mark.
  profile.firmwareRetraction = true;
  profile.startGcode = "marked start";
  profile.endGcode = "marked end";
  return profile;
}

// Compares numbers with ==, not within a tolerance, so a profile written as text and read back
// must return the same doubles: a difference in the last bit fails. Zero and negative zero count
// as equal.
void ExpectSameProfile(const TPrintProfile& got, const TPrintProfile& want) {
  EXPECT_EQ(got.name, want.name);
  // Guards the indexing of both outlines below. A fatal failure leaves only this helper; the
  // calling test goes on.
  ASSERT_EQ(got.bedShape.size(), want.bedShape.size());
  for (size_t i = 0; i < got.bedShape.size(); ++i) {
    EXPECT_EQ(got.bedShape[i].x, want.bedShape[i].x) << "bed point " << i;
    EXPECT_EQ(got.bedShape[i].y, want.bedShape[i].y) << "bed point " << i;
  }
  for (const TNumberField& number : kNumberFields)
    EXPECT_EQ(got.*number.field, want.*number.field) << number.name;
  EXPECT_EQ(got.firmwareRetraction, want.firmwareRetraction);
  EXPECT_EQ(got.startGcode, want.startGcode);
  EXPECT_EQ(got.endGcode, want.endGcode);
}

// Gives the taken keys without their order and with repeats merged, which suits comparison with a
// wanted set. Where the number of entries matters, the tests read the size of the taken list
// itself.
std::set<std::string> TakenKeys(const TProfileImport& result) {
  std::set<std::string> keys;
  for (const TProfileKey& key : result.taken) keys.insert(key.key);
  return keys;
}

bool Contains(const std::vector<std::string>& keys, const std::string& key) {
  return std::find(keys.begin(), keys.end(), key) != keys.end();
}

// The number of "key = value" lines of an .ini text.
size_t KeyLines(const std::string& text) {
  size_t count = 0;
  for (size_t start = 0; start < text.size();) {
    // The minimum turns "not found" into the text's size, so a last line without a line end is
    // counted too. For "a = 1" the end is 5, the next start is 6, past the size, and the loop
    // stops.
    const size_t end = std::min(text.find('\n', start), text.size());
    const std::string line = text.substr(start, end - start);
    // A line counts once however many "=" it holds, so a G-code value with its own "=" does not
    // raise the count. Only a "#" in the first column marks a comment here.
    if (!line.empty() && line[0] != '#' && line.find('=') != std::string::npos) ++count;
    start = end + 1;
  }
  return count;
}

// One key for each profile field except the name: 19 numbers, the outline, the flag and the two
// G-codes make 23. The name's key is added by the tests that need it, because the name can come
// from printer_settings_id or from printer_model.
const std::set<std::string> kPrusaKeys = {"bed_shape",
                                          "bed_temperature",
                                          "default_acceleration",
                                          "end_gcode",
                                          "external_perimeter_speed",
                                          "extrusion_multiplier",
                                          "filament_density",
                                          "filament_diameter",
                                          "filament_max_volumetric_speed",
                                          "first_layer_bed_temperature",
                                          "first_layer_height",
                                          "first_layer_speed",
                                          "first_layer_temperature",
                                          "layer_height",
                                          "max_fan_speed",
                                          "max_print_height",
                                          "nozzle_diameter",
                                          "retract_length",
                                          "retract_speed",
                                          "start_gcode",
                                          "temperature",
                                          "travel_speed",
                                          "use_firmware_retraction"};

// Starts from the marked profile and compares every field at the end, so a key the importer misses
// leaves its mark and fails by name. The lists of taken and left-out keys are checked separately
// from the values.
TEST(PrusaConfig, EnderExportFillsEveryFieldAndListsTheRest) {
  const std::string text = ReadFixture("ender3-prusaslicer-2.7.ini");
  TPrintProfile profile = Marked();
  const TProfileImport result = ReadPrusaConfig(text, profile);

  // The message reads the first warning, which exists only if the check fails. That is sound
  // because gtest evaluates the streamed part only on failure; the same holds for the message in
  // PrusaNumbers.
  EXPECT_TRUE(result.warnings.empty())
      << result.warnings.front().key << ": " << result.warnings.front().reason;
  std::set<std::string> wanted = kPrusaKeys;
  wanted.insert("printer_settings_id");
  EXPECT_EQ(TakenKeys(result), wanted);
  // Compares counts of entries rather than sets, so a key the importer drops, or puts in both
  // lists, upsets the sum. It relies on the fixture producing no warnings, checked above, since a
  // warned key is not taken.
  EXPECT_EQ(result.taken.size() + result.leftOut.size(), KeyLines(text))
      << "every key is either taken or left out";
  // perimeter_speed is among the left-out keys although its value is used: it serves as the base
  // of the percent in external_perimeter_speed and fills no field itself.
  for (const char* unused : {"perimeter_speed", "printer_model", "gcode_flavor", "filament_settings_id",
                             "machine_max_jerk_x", "before_layer_gcode", "wipe_tower_x"}) {
    EXPECT_TRUE(Contains(result.leftOut, unused)) << unused << " is listed as left out";
  }
  const auto layer = std::find_if(result.taken.begin(), result.taken.end(), [](const TProfileKey& key) {
    return key.key == "external_perimeter_speed";
  });
  // Has to be fatal: the next line dereferences the iterator.
  ASSERT_NE(layer, result.taken.end());
  EXPECT_EQ(layer->value, "50%") << "a taken key shows its value as the file holds it";

  // Begins with the same marks as the imported profile, so a field not assigned below would be
  // expected to stay untouched.
  TPrintProfile want = Marked();
  want.name = "Creality Ender-3 (BLTouch)";
  want.bedShape = {{0, 0}, {235, 0}, {235, 235}, {0, 235}};
  want.maxPrintHeightMm = 250;
  want.nozzleDiameterMm = 0.4;
  want.filamentDiameterMm = 1.75;
  want.filamentDensityGCm3 = 1.24;
  want.temperatureC = 205;
  want.firstLayerTemperatureC = 210;
  want.bedTemperatureC = 60;
  want.firstLayerBedTemperatureC = 65;
  want.flowRatio = 0.96;
  want.maxVolumetricSpeedMm3S = 11.5;
  want.retractLengthMm = 5;
  want.retractSpeedMmS = 60;
  want.firmwareRetraction = false;
  want.travelSpeedMmS = 150;
  want.printSpeedMmS = 25;  // 50% of perimeter_speed 50
  want.firstLayerSpeedMmS = 20;
  want.printAccelerationMmS2 = 500;
  want.layerHeightMm = 0.2;
  want.firstLayerHeightMm = 0.2;
  want.fanPercent = 100;
  // The placeholders are expected as they stand in the file. The import only undoes the escapes;
  // StartGcodeLines fills in the temperatures later, from whatever the profile holds then.
  want.startGcode =
      "; Ender 3 custom start G-code\nG90 ; use absolute coordinates\nM83 ; extruder relative mode\n"
      "M140 S[first_layer_bed_temperature] ; set final bed temp\n"
      "M104 S150 ; set temporary nozzle temp to prevent oozing during homing\nG4 S10 ; allow partial nozzle "
      "warmup\n"
      "G28 ; home all axis\nG29 ; probe the bed\nG1 Z50 F240\nG1 X2 Y10 F3000\n"
      "M104 S[first_layer_temperature] ; set final nozzle temp\n"
      "M190 S[first_layer_bed_temperature] ; wait for bed temp to stabilize\n"
      "M109 S[first_layer_temperature] ; wait for nozzle temp to stabilize\nG1 Z0.28 F240\nG92 E0\n"
      "G1 Y140 E10 F1500 ; prime the nozzle\nG1 X2.3 F5000\nG92 E0\nG1 Y10 E10 F1200 ; prime the nozzle\nG92 "
      "E0";
  // The conditions are stored word for word, although EndGcodeLines refuses them. Importing such a
  // profile succeeds, and the refusal comes only when the end G-code is asked for.
  want.endGcode =
      "{if max_layer_z < max_print_height}G1 Z{z_offset+min(max_layer_z+2, max_print_height)} F600 ; Move "
      "print "
      "head up{endif}\nG1 X5 Y{print_bed_max[1]*0.85} F{travel_speed*60} ; present print\n"
      "{if max_layer_z < max_print_height-10}G1 Z{z_offset+min(max_layer_z+70, max_print_height-10)} F600 ; "
      "Move "
      "print head further up{endif}\nM140 S0 ; turn off heatbed\nM104 S0 ; turn off temperature\nM107 ; turn "
      "off "
      "fan\nM84 X Y E ; disable motors";
  ExpectSameProfile(profile, want);
  EXPECT_EQ(PrintProfileFault(profile), "");
}

// Covers what the Ender export does not: lists with a value for each extruder, percents with a
// base in another key, a round outline and empty name keys.
TEST(PrusaConfig, DeltaWithTwoExtrudersTakesTheFirstAndResolvesPercents) {
  TPrintProfile profile = Marked();
  const TProfileImport result = ReadPrusaConfig(ReadFixture("delta-superslicer.ini"), profile);
  EXPECT_TRUE(result.warnings.empty());

  ASSERT_EQ(profile.bedShape.size(), 72u) << "the round bed keeps every point";
  EXPECT_TRUE(RoundBed(profile.bedShape));
  const TBedBox box = BedBox(profile.bedShape);
  EXPECT_DOUBLE_EQ(box.minX, -100);
  EXPECT_DOUBLE_EQ(box.maxX, 100);
  EXPECT_DOUBLE_EQ(box.minY, -100);
  EXPECT_DOUBLE_EQ(box.maxY, 100);
  EXPECT_EQ(profile.nozzleDiameterMm, 0.4);
  EXPECT_EQ(profile.firstLayerTemperatureC, 240) << "the first extruder's value of \"240,235\"";
  EXPECT_EQ(profile.temperatureC, 235);
  EXPECT_EQ(profile.retractLengthMm, 3.5);
  EXPECT_TRUE(profile.firmwareRetraction);
  // A percent times its base may miss the decimal value by a last bit, so the two resolved values
  // are compared within a few units in the last place. Numbers read straight from the text are
  // compared exactly.
  EXPECT_DOUBLE_EQ(profile.firstLayerHeightMm, 0.3) << "150% of layer_height 0.2";
  EXPECT_DOUBLE_EQ(profile.firstLayerSpeedMmS, 15) << "50% of external_perimeter_speed 30";
  EXPECT_EQ(profile.name, "marked") << "empty printer_settings_id and printer_model leave the name";
  EXPECT_TRUE(Contains(result.leftOut, "printer_settings_id"));
  EXPECT_TRUE(Contains(result.leftOut, "printer_model"));
  EXPECT_EQ(profile.startGcode,
            "G28 ; home all towers\n{if first_layer_bed_temperature[0] > 70}M190 "
            "S[first_layer_bed_temperature]{endif}\n"
            "M109 S{first_layer_temperature[0]}\nG1 Z5 F3000\nM117 \"Printing...\" ; C:\\prints\\delta")
      << "\"\\\\\" is one backslash, \"\\n\" a line end";
}

// One short config and what it does to one number field: the value it takes, or none when the
// field keeps its value and the key is warned about.
struct NumberCase {
  const char* name;
  std::string text;
  double P::*field;
  // Without a value the field has to keep the -1 that Marked gave it.
  std::optional<double> want;
  const char* warned;  // the key warned about, or null
};

void PrintTo(const NumberCase& c, std::ostream* out) {
  *out << c.name;
}

class PrusaNumbers : public testing::TestWithParam<NumberCase> {};

// Runs one config through the importer and checks the field and the warning separately. The cases
// below either want a value and no warning, or no value and a warning under the named key.
TEST_P(PrusaNumbers, TakesOrWarns) {
  const NumberCase& c = GetParam();
  TPrintProfile profile = Marked();
  const TProfileImport result = ReadPrusaConfig(c.text, profile);
  if (c.want) {
    // Tolerates a few units in the last place, since some of the wanted values are products of
    // percents.
    EXPECT_DOUBLE_EQ(profile.*c.field, *c.want);
  } else {
    EXPECT_EQ(profile.*c.field, -1) << "a value that cannot be read leaves the field";
  }
  if (c.warned) {
    // Fatal, because the next lines index the first warning.
    ASSERT_FALSE(result.warnings.empty());
    // Only the first warning is compared, because a case may raise more: in PercentOfText both
    // first_layer_height and its base layer_height are warned about, and the percent has to come
    // first.
    EXPECT_EQ(result.warnings[0].key, c.warned);
    EXPECT_FALSE(result.warnings[0].reason.empty()) << "a warning says why";
    EXPECT_FALSE(TakenKeys(result).count(c.warned)) << "a warned key is not taken";
  } else {
    EXPECT_TRUE(result.warnings.empty()) << result.warnings.front().reason;
  }
}

// In PercentChain the bases stand after the keys that need them, so percents can be resolved only
// once the whole text is read: 40% of 60 is 24, and 50% of that is 12. In PercentOverflow both
// numbers fit a double, but 1e308% of 1e308 is 1e614, far above the limit of about 1.8e308. The
// names become part of the test names, so they must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Values, PrusaNumbers,
    testing::Values(
        // Blanks around "=" and the value, a Windows line end.
        NumberCase{"Blanks", "nozzle_diameter\t=   0.6  \r\n", &P::nozzleDiameterMm, 0.6, nullptr},
        // A multi-extruder list gives its first value.
        NumberCase{"List", "retract_speed = 45,35,25", &P::retractSpeedMmS, 45, nullptr},
        // An exponent and a plus sign are numbers.
        NumberCase{"Exponent", "default_acceleration = +1.5e3", &P::printAccelerationMmS2, 1500, nullptr},
        // The last of a repeated key wins.
        NumberCase{"Repeated", "temperature = 200\ntemperature = 215", &P::temperatureC, 215, nullptr},
        // A percent of a percent: 50% of (40% of 60).
        NumberCase{"PercentChain",
                   "first_layer_speed = 50%\nexternal_perimeter_speed = 40%\nperimeter_speed = 60",
                   &P::firstLayerSpeedMmS, 12, nullptr},
        // A percent whose base the file lacks.
        NumberCase{"PercentWithoutBase", "external_perimeter_speed = 50%", &P::printSpeedMmS, std::nullopt,
                   "external_perimeter_speed"},
        // A percent whose base is no number (warned about in its own right too).
        NumberCase{"PercentOfText", "first_layer_height = 120%\nlayer_height = thin", &P::firstLayerHeightMm,
                   std::nullopt, "first_layer_height"},
        // A percent where the key has no base.
        NumberCase{"PercentNotUnderstood", "nozzle_diameter = 50%", &P::nozzleDiameterMm, std::nullopt,
                   "nozzle_diameter"},
        // Text, two points, an empty value, NaN and a number beyond double are no numbers.
        NumberCase{"Text", "filament_diameter = thick", &P::filamentDiameterMm, std::nullopt,
                   "filament_diameter"},
        NumberCase{"TwoPoints", "layer_height = 0.2.1", &P::layerHeightMm, std::nullopt, "layer_height"},
        NumberCase{"Empty", "max_fan_speed =", &P::fanPercent, std::nullopt, "max_fan_speed"},
        NumberCase{"NotANumber", "bed_temperature = nan", &P::bedTemperatureC, std::nullopt,
                   "bed_temperature"},
        NumberCase{"Overflow", "travel_speed = 1e999", &P::travelSpeedMmS, std::nullopt, "travel_speed"},
        NumberCase{"TwoSigns", "retract_length = +-2", &P::retractLengthMm, std::nullopt, "retract_length"},
        // A percent beyond double after the multiplication.
        NumberCase{"PercentOverflow", "external_perimeter_speed = 1e308%\nperimeter_speed = 1e308",
                   &P::printSpeedMmS, std::nullopt, "external_perimeter_speed"}),
    [](const testing::TestParamInfo<NumberCase>& info) { return info.param.name; });

// The outline, the flag and the texts, each with one config line.
TEST(PrusaConfig, OutlineFlagAndTextValues) {
  // The checks are functions because the fields differ in type, so no single pointer to member
  // fits as it does in NumberCase.
  struct Case {
    const char* what;
    std::string text;
    std::function<void(const TPrintProfile&)> check;
    // Decides both counts after the import: a warned case expects one warning and nothing taken,
    // any other case one taken key and no warning.
    bool warned;
  };
  // Configs with backslashes are raw strings, so the importer sees the backslashes exactly as a
  // file would hold them. Cases that expect a refusal of the value check for the marks of Marked:
  // -1 for the first x, true for the flag, "marked start" for the G-code.
  const std::vector<Case> cases = {
      {"a negative origin", "bed_shape = -110x-110, 110x-110,110x110,-110x110",
       [](const TPrintProfile& p) {
         // Keeps the indexing below within the outline. A fatal failure leaves only this lambda,
         // and the loop goes on with the counts.
         ASSERT_EQ(p.bedShape.size(), 4u);
         EXPECT_EQ(p.bedShape[0].x, -110);
         EXPECT_EQ(p.bedShape[2].y, 110);
       },
       false},
      {"two points", "bed_shape = 0x0,220x220",
       [](const TPrintProfile& p) { EXPECT_EQ(p.bedShape[0].x, -1); }, true},
      {"a point without its y", "bed_shape = 0x0,220x0,220,0x220",
       [](const TPrintProfile& p) { EXPECT_EQ(p.bedShape[0].x, -1); }, true},
      {"a point of text", "bed_shape = 0x0,220x0,axb,0x220",
       [](const TPrintProfile& p) { EXPECT_EQ(p.bedShape[0].x, -1); }, true},
      {"firmware retraction off", "use_firmware_retraction = 0",
       [](const TPrintProfile& p) { EXPECT_FALSE(p.firmwareRetraction); }, false},
      {"a flag that is no 0 or 1", "use_firmware_retraction = yes",
       [](const TPrintProfile& p) { EXPECT_TRUE(p.firmwareRetraction); }, true},
      {"escapes", R"(end_gcode = M117 \"done\"\tnow\nM84 ; C:\\temp\r\n)",
       [](const TPrintProfile& p) { EXPECT_EQ(p.endGcode, "M117 \"done\"\tnow\nM84 ; C:\\temp\r\n"); },
       false},
      {"a G-code cut after a backslash", R"(start_gcode = G28\)",
       [](const TPrintProfile& p) { EXPECT_EQ(p.startGcode, "marked start"); }, true},
      {"an empty G-code", "start_gcode = ", [](const TPrintProfile& p) { EXPECT_EQ(p.startGcode, ""); },
       false},
      {"the model when the preset has no name", "printer_settings_id = \nprinter_model = MK4S",
       [](const TPrintProfile& p) { EXPECT_EQ(p.name, "MK4S"); }, false},
      {"the preset's name before the model", "printer_model = MK4S\nprinter_settings_id = Моя MK4S",
       [](const TPrintProfile& p) { EXPECT_EQ(p.name, "Моя MK4S"); }, false},
      {"the last of a repeated name, empty",
       "printer_settings_id = Моя MK4S\nprinter_settings_id = \nprinter_model = MK4S",
       [](const TPrintProfile& p) { EXPECT_EQ(p.name, "MK4S"); }, false},
  };
  for (const Case& c : cases) {
    // Adds the case's description to any failure inside the loop, including those raised in the
    // lambdas, whose own messages do not tell the case.
    SCOPED_TRACE(c.what);
    TPrintProfile profile = Marked();
    const TProfileImport result = ReadPrusaConfig(c.text, profile);
    c.check(profile);
    EXPECT_EQ(result.warnings.size(), c.warned ? 1u : 0u);
    // For the name this also fixes that only the key that supplied it counts: with both
    // printer_settings_id and printer_model filled, one key is taken, not two.
    EXPECT_EQ(result.taken.size(), c.warned ? 0u : 1u);
  }
}

TEST(PrusaConfig, TextThatIsNoConfigIsRefusedWithItsLine) {
  struct Case {
    const char* what;
    std::string text;
    const char* said;
  };
  const std::vector<Case> cases = {
      {"a config bundle", "# generated by PrusaSlicer\n[print:0.2mm]\nlayer_height = 0.2", "строка 2"},
      {"a line without \"=\"", "layer_height = 0.2\n\nG28 ; home\n", "строка 3"},
      {"a line with no key", "layer_height = 0.2\n = 5", "строка 2"},
      {"only comments", "# generated by PrusaSlicer\n\n; nothing\n", "ни одной строки"},
      {"an empty text", "", "ни одной строки"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TPrintProfile profile = Marked();
    try {
      ReadPrusaConfig(c.text, profile);
      // Reached only if the import did not throw. An exception of another type is not caught here
      // and fails the test as well.
      ADD_FAILURE() << "the text is refused";
    } catch (const ProfileImportError& error) {
      EXPECT_NE(std::string(error.what()).find(c.said), std::string::npos) << error.what();
    }
    // A refused text must change nothing. Two of the cases have a good "layer_height = 0.2" before
    // the bad line, and even that value may not reach the profile.
    ExpectSameProfile(profile, Marked());
  }
}

TEST(OrcaPreset, PrinterFilamentAndProcessFillOneProfileInAnyOrder) {
  const std::vector<std::string> files = {"orca-printer.json", "orca-filament.json", "orca-process.json"};
  // Must start in ascending order: std::next_permutation returns false once it wraps round to the
  // sorted order, so only from there does the loop visit all six orders.
  std::vector<size_t> order = {0, 1, 2};
  std::optional<std::string> first;
  do {
    // A new marked profile for each order, so nothing from the previous order can hide a field
    // that this one fails to fill.
    TPrintProfile profile = Marked();
    for (const size_t i : order) {
      const TProfileImport result = ReadOrcaPreset(ReadFixture(files[i]), profile);
      EXPECT_TRUE(result.warnings.empty()) << files[i];
      EXPECT_FALSE(result.taken.empty()) << files[i];
    }
    // The config text holds the whole profile, so one string comparison covers all fields. The
    // first order is checked field by field against the wanted values; the later ones only have to
    // give the same text.
    const std::string text = ProfileToConfig(profile);
    if (!first) {
      first = text;
      TPrintProfile want = Marked();
      want.name = "My Ender-3 0.4 nozzle";
      want.bedShape = {{0, 0}, {235, 0}, {235, 235}, {0, 235}};
      want.maxPrintHeightMm = 250;
      want.nozzleDiameterMm = 0.4;
      want.retractLengthMm = 0.8;
      want.retractSpeedMmS = 35;
      want.firmwareRetraction = false;
      want.filamentDiameterMm = 1.75;
      want.filamentDensityGCm3 = 1.26;
      want.temperatureC = 210;
      want.firstLayerTemperatureC = 215;
      want.bedTemperatureC = 60;
      want.firstLayerBedTemperatureC = 65;
      want.flowRatio = 0.95;
      want.maxVolumetricSpeedMm3S = 15;
      want.fanPercent = 90;
      want.printAccelerationMmS2 = 700;
      want.firstLayerHeightMm = 0.24;
      want.firstLayerSpeedMmS = 22;
      want.layerHeightMm = 0.16;
      want.printSpeedMmS = 35;
      want.travelSpeedMmS = 160;
      // Copied from the result, so the comparison passes over the two G-codes. The start G-code is
      // checked below by its beginning and its number of line ends.
      want.startGcode = profile.startGcode;
      want.endGcode = profile.endGcode;
      ExpectSameProfile(profile, want);
      EXPECT_TRUE(profile.startGcode.starts_with(
          "G90 ; use absolute coordinates\nM83 ; extruder relative mode\nM140 S[bed"))
          << "JSON's \"\\n\" are line ends";
      EXPECT_EQ(std::count(profile.startGcode.begin(), profile.startGcode.end(), '\n'), 17);
      EXPECT_EQ(PrintProfileFault(profile), "");
    }
    EXPECT_EQ(text, *first) << "the presets fill different fields, so the order does not matter";
  } while (std::next_permutation(order.begin(), order.end()));
}

// Presets of different kinds all may carry a "name", so the importer has to tell the kind before
// it takes the key. The same profile goes through both reads: the filament must leave the mark in
// place, and only then does the printer replace it.
TEST(OrcaPreset, OnlyThePrinterPresetNamesTheProfileAndOtherKeysAreLeftOut) {
  TPrintProfile profile = Marked();
  const TProfileImport filament = ReadOrcaPreset(ReadFixture("orca-filament.json"), profile);
  EXPECT_EQ(profile.name, "marked") << "a filament preset's name is the filament's";
  for (const char* unused : {"name", "inherits", "from", "version", "textured_plate_temp",
                             "filament_settings_id", "compatible_printers"}) {
    EXPECT_TRUE(Contains(filament.leftOut, unused)) << unused;
  }
  EXPECT_EQ(TakenKeys(filament),
            (std::set<std::string>{"fan_max_speed", "filament_density", "filament_diameter",
                                   "filament_flow_ratio", "filament_max_volumetric_speed", "hot_plate_temp",
                                   "hot_plate_temp_initial_layer", "nozzle_temperature",
                                   "nozzle_temperature_initial_layer"}));
  const TProfileImport printer = ReadOrcaPreset(ReadFixture("orca-printer.json"), profile);
  EXPECT_EQ(profile.name, "My Ender-3 0.4 nozzle");
  EXPECT_TRUE(TakenKeys(printer).count("name"));
  const auto area = std::find_if(printer.taken.begin(), printer.taken.end(),
                                 [](const TProfileKey& key) { return key.key == "printable_area"; });
  ASSERT_NE(area, printer.taken.end());
  // A key's value is shown as one text even if the JSON holds an array: the points are joined by
  // commas, the form an .ini bed_shape has.
  EXPECT_EQ(area->value, "0x0,235x0,235x235,0x235");
}

// The check gets the import's result besides the profile, since some cases are about warnings and
// left-out keys rather than values.
struct OrcaCase {
  const char* name;
  std::string json;
  std::function<void(const TPrintProfile&, const TProfileImport&)> check;
};

void PrintTo(const OrcaCase& c, std::ostream* out) {
  *out << c.name;
}

class OrcaValues : public testing::TestWithParam<OrcaCase> {};

TEST_P(OrcaValues, AreReadByKind) {
  TPrintProfile profile = Marked();
  // No exception is expected: a value of the wrong kind in well-formed JSON costs only its own
  // key, whereas malformed JSON, tested further down, refuses the whole text.
  const TProfileImport result = ReadOrcaPreset(GetParam().json, profile);
  GetParam().check(profile, result);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, OrcaValues,
    testing::Values(
        // A JSON number or true is read as its text would be.
        OrcaCase{"NumberAndBoolean", R"({"nozzle_diameter": 0.6, "use_firmware_retraction": true})",
                 [](const TPrintProfile& p, const TProfileImport& r) {
                   EXPECT_EQ(p.nozzleDiameterMm, 0.6);
                   EXPECT_TRUE(p.firmwareRetraction);
                   EXPECT_TRUE(r.warnings.empty());
                 }},
        // The first of a two-extruder array.
        OrcaCase{"FirstOfArray", R"({"nozzle_temperature": ["230", "200"]})",
                 [](const TPrintProfile& p, const TProfileImport&) { EXPECT_EQ(p.temperatureC, 230); }},
        // A negative origin.
        OrcaCase{"NegativeOrigin", R"({"printable_area": ["-90x-100", "90x-100", "90x100", "-90x100"]})",
                 [](const TPrintProfile& p, const TProfileImport&) {
                   const TBedBox box = BedBox(p.bedShape);
                   EXPECT_EQ(box.minX, -90);
                   EXPECT_EQ(box.minY, -100);
                   EXPECT_EQ(box.maxY, 100);
                 }},
        // Values of other kinds: a warning for a key printcal uses, left out otherwise.
        OrcaCase{"OtherKinds",
                 R"({"layer_height": [], "fan_max_speed": {"x": "1"}, "printable_area": ["0x0", 5],
                     "nozzle_diameter": null, "wipe_tower": {"deep": [[1, 2], {"a": null}]}, "notes": []})",
                 [](const TPrintProfile& p, const TProfileImport& r) {
                   // The four are the empty array, the object, the outline with a bare number
                   // among its points, and the null. Each belongs to a key that fills a field, so
                   // it is reported and not silently left out.
                   EXPECT_EQ(r.warnings.size(), 4u);
                   // Compared as a vector, so the order counts too: left-out keys are listed as
                   // they stand in the file.
                   EXPECT_EQ(r.leftOut, (std::vector<std::string>{"wipe_tower", "notes"}));
                   EXPECT_EQ(p.layerHeightMm, -1);
                   // Three points are the marked outline: one bad point discards the whole new
                   // outline, not just that point.
                   EXPECT_EQ(p.bedShape.size(), 3u);
                 }},
        // A bad number is warned about and the rest is still read.
        OrcaCase{"BadNumber",
                 R"({"outer_wall_speed": "fast", "travel_speed": "200", "initial_layer_speed": "50%"})",
                 [](const TPrintProfile& p, const TProfileImport& r) {
                   // Fatal, because both entries are indexed below. The order of the warnings is
                   // part of the check.
                   ASSERT_EQ(r.warnings.size(), 2u);
                   EXPECT_EQ(r.warnings[0].key, "outer_wall_speed");
                   EXPECT_EQ(r.warnings[1].key, "initial_layer_speed");
                   EXPECT_EQ(p.printSpeedMmS, -1);
                   EXPECT_EQ(p.travelSpeedMmS, 200);
                 }},
        // "type": "machine" marks a printer preset without its other keys; escapes of JSON.
        OrcaCase{
            "MachineType",
            R"({"type": "machine", "name": "Voron \u0416 \ud83d\ude00", "machine_end_gcode": "M84\r\n\t;\/"})",
            [](const TPrintProfile& p, const TProfileImport&) {
              EXPECT_EQ(p.name, "Voron Ж \xF0\x9F\x98\x80");
              EXPECT_EQ(p.endGcode, "M84\r\n\t;/");
            }}),
    [](const testing::TestParamInfo<OrcaCase>& info) { return info.param.name; });

struct MalformedCase {
  const char* name;
  std::string json;
  const char* place;  // "строка N, знак M", or another part of the message
};

void PrintTo(const MalformedCase& c, std::ostream* out) {
  *out << c.name;
}

class OrcaMalformed : public testing::TestWithParam<MalformedCase> {};

// Looks for the place or phrase anywhere in the message, so the rest of the wording may change
// without breaking the test.
TEST_P(OrcaMalformed, IsRefusedWithThePlace) {
  TPrintProfile profile = Marked();
  try {
    ReadOrcaPreset(GetParam().json, profile);
    ADD_FAILURE() << "malformed JSON is refused";
  } catch (const ProfileImportError& error) {
    EXPECT_NE(std::string(error.what()).find(GetParam().place), std::string::npos) << error.what();
  }
  // The caller keeps its profile after a refusal, even where complete keys stand before the error,
  // as "name" does in MissingColon.
  ExpectSameProfile(profile, Marked());
}

INSTANTIATE_TEST_SUITE_P(
    Json, OrcaMalformed,
    testing::Values(MalformedCase{"TrailingComma", "{\n  \"a\": \"1\",\n}", "строка 3, знак 1"},
                    MalformedCase{"MissingColon", "{\n  \"name\": \"x\",\n  \"layer_height\" \"0.2\"\n}",
                                  "строка 3, знак 18: ожидалось «:»"},
                    MalformedCase{"UnclosedString", "{\"name\": \"abc", "строка не закрыта"},
                    MalformedCase{"UnclosedObject", "{\"name\": \"abc\"", "объект не закрыт"},
                    MalformedCase{"RawLineEndInString", "{\"machine_start_gcode\": \"G28\nG29\"}",
                                  "строка 1, знак 29"},
                    MalformedCase{"UnknownEscape", R"({"a": "C:\x"})", "escape"},
                    MalformedCase{"LoneSurrogate", R"({"a": "\ud800x"})", "суррогатной"},
                    MalformedCase{"LeadingZero", R"({"a": 01})", "строка 1, знак 8"},
                    MalformedCase{"BareDot", R"({"a": 1.})", "после точки"},
                    MalformedCase{"SingleQuotes", "{'a': '1'}", "строка 1, знак 2"},
                    MalformedCase{"Comment", "{\"a\": \"1\" // note\n}", "ожидалась «,» или «}»"},
                    MalformedCase{"TextAfter", "{} {}", "после значения"},
                    MalformedCase{"CharactersCounted", "{\"имя\": \"Ж\", x}", "строка 1, знак 14"},
                    MalformedCase{"TooDeep", "{\"a\": " + std::string(70, '[') + std::string(70, ']') + "}",
                                  "вложенность"},
                    MalformedCase{"NoObject", R"(["printable_area"])", "объектом JSON"},
                    MalformedCase{"Empty", "  \n", "текст пуст"}),
    [](const testing::TestParamInfo<MalformedCase>& info) { return info.param.name; });

TEST(OrcaPreset, NestingIsReadUpToItsLimit) {
  // The preset's object is the first level.
  auto nested = [](int arrays) {
    // The key after the nested arrays shows that the reader leaves them at the right bracket and
    // goes on with the object.
    return "{\"deep\": " + std::string(arrays, '[') + std::string(arrays, ']') +
           ", \"layer_height\": \"0.3\"}";
  };
  TPrintProfile profile = Marked();
  // The object and kMaxJsonDepth - 1 arrays make exactly kMaxJsonDepth levels, the deepest text
  // accepted. One array more, below, is refused, which pins the limit from both sides.
  const TProfileImport result = ReadOrcaPreset(nested(kMaxJsonDepth - 1), profile);
  EXPECT_EQ(result.leftOut, std::vector<std::string>{"deep"});
  EXPECT_EQ(profile.layerHeightMm, 0.3);
  EXPECT_THROW(ReadOrcaPreset(nested(kMaxJsonDepth), profile), ProfileImportError);
}

TEST(ProfileFile, TellsTheFormatByItsFirstCharacter) {
  struct Case {
    const char* what;
    std::string text;
    double want;
  };
  // Blanks and a byte order mark, the bytes EF BB BF, must be skipped before the first character
  // is judged: "{" means JSON, these other texts are read as .ini. When adding a case, mind that a
  // \x escape swallows every hex digit after it, so the text right after the mark must not begin
  // with 0-9 or a-f.
  const std::vector<Case> cases = {
      {"JSON after blanks", " \r\n\t{\"layer_height\": \"0.12\"}", 0.12},
      {"JSON after a byte order mark", "\xEF\xBB\xBF{\"layer_height\": [\"0.16\"]}", 0.16},
      {"an .ini", "# generated by PrusaSlicer 2.7.1\nlayer_height = 0.28\n", 0.28},
      {"an .ini after a byte order mark", "\xEF\xBB\xBFlayer_height = 0.08", 0.08},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TPrintProfile profile = Marked();
    const TProfileImport result = ReadProfileFile(c.text, profile);
    EXPECT_EQ(profile.layerHeightMm, c.want);
    // Both formats spell this key the same way, so one wanted set serves all the cases.
    EXPECT_EQ(TakenKeys(result), std::set<std::string>{"layer_height"});
  }
}

// Profiles the window keeps as text: read back from it, they are the same to the last bit.
TEST(ProfileText, ReadsBackToTheSameProfile) {
  std::vector<std::pair<const char*, TPrintProfile>> profiles;
  profiles.emplace_back("the default", DefaultPrintProfile());
  TPrintProfile ender = DefaultPrintProfile();
  ReadPrusaConfig(ReadFixture("ender3-prusaslicer-2.7.ini"), ender);
  profiles.emplace_back("the Ender-3 export", ender);
  TPrintProfile delta = DefaultPrintProfile();
  ReadPrusaConfig(ReadFixture("delta-superslicer.ini"), delta);
  profiles.emplace_back("the delta export", delta);
  TPrintProfile awkward = DefaultPrintProfile();
  // The name begins with a blank and ends with a tab. Blanks around a plain value are cut on
  // reading, so the writer has to protect these, along with the backslash and the quotes.
  awkward.name = " Принтер \\ \"кухня\"\t";
  // Numbers with no short decimal form: -0.1 - 0.2 is not the double nearest to -0.3, and the
  // thirds do not end. Writing them with too few digits would bring back a neighbouring double,
  // which the exact comparison catches.
  awkward.bedShape = {{-0.1 - 0.2, 1e-7}, {123456.789, -0.0}, {1.0 / 3, 2.0 / 3}};
  awkward.flowRatio = 0.1 + 0.2;
  awkward.firmwareRetraction = true;
  // A backslash followed by the letter n stands right before a real line end. The two must be
  // escaped differently, or reading would turn both into line ends.
  awkward.startGcode = "  G28 \\n\n\r\nM117 \"a\\b\"  \n\t; tab\n";
  // A lone backslash has to be written escaped: unescaped at the end of a value it would read as a
  // cut-off escape, which the importer warns about, keeping the old field.
  awkward.endGcode = "\\";
  profiles.emplace_back("awkward values", awkward);

  for (const auto& [what, profile] : profiles) {
    SCOPED_TRACE(what);
    const std::string text = ProfileToConfig(profile);
    // Starts from the marks, not from the default profile, so a key the writer leaves out shows as
    // a difference even if its value is the default.
    TPrintProfile back = Marked();
    const TProfileImport result = ReadPrusaConfig(text, back);
    ExpectSameProfile(back, profile);
    EXPECT_TRUE(result.warnings.empty());
    EXPECT_TRUE(result.leftOut.empty());
    EXPECT_EQ(KeyLines(text), kPrusaKeys.size() + 1) << "one line a key: no value spills over a line end";
    // With 23 keys and the name there are 24 key lines but 25 line ends, so the text also holds a
    // line that KeyLines does not count. The cast matches the signed type std::count returns.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), static_cast<long>(kPrusaKeys.size() + 2));
  }
}

}  // namespace
