// printcal-pattern, the real program, run in a temporary folder with profile fixtures.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "gcode/number_text.h"
#include "pattern/pattern.h"
#include "pattern/print_profile.h"
#include "pattern/profile_import.h"
#include "support/program_run.h"

namespace {

namespace fs = std::filesystem;

// Runs the built pattern program as a separate process in a fresh temporary folder, then checks
// its exit code, both output streams and the files it leaves behind. Expected G-code is not
// stored: a test hands MakePattern the profile and range that the command line should amount to
// and compares the result with the written file byte for byte. The fixture copies the profiles in
// and records the folder's listing before a run, so later listings show what the run added. Exit
// code 0 means a written print, 1 a file that could not be read or written, and 2 a refused
// request.
const std::string kFixtures = PRINTCAL_TEST_DATA "/pattern-cli";

// Binary mode keeps line ends as written, so comparisons are byte for byte. A file that cannot be
// opened reads as an empty string, which makes the comparison fail instead of throwing.
std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The default profile with the fixtures laid over it in order, as the program should lay them.
TPrintProfile ProfileOf(const std::vector<std::string>& fixtures) {
  TPrintProfile profile = DefaultPrintProfile();
  // Each file changes the same profile in place, so a later fixture overrides what an earlier one
  // set. The files come from the source folder, not from the copies the program reads.
  for (const std::string& name : fixtures) ReadProfileFile(Read(kFixtures + "/" + name), profile);
  return profile;
}

// The items' table lines, one a line, as the program prints them.
std::string TableOf(const Pattern& pattern) {
  std::string table;
  for (const PatternItem& item : pattern.items) table += PatternItemLine(pattern, item) + "\n";
  return table;
}

// The comment lines of the file's header that are table lines ("; 1: …"), without the "; ".
std::string HeaderTable(const std::string& gcode) {
  std::istringstream lines(gcode);
  std::string table;
  int next = 1;
  // The scan ends at the first line that does not begin with a semicolon, even an empty one, so
  // comments further down among the moves are never taken for the table.
  for (std::string line; std::getline(lines, line) && line.rfind(";", 0) == 0;) {
    const std::string prefix = "; " + std::to_string(next) + ": ";
    // Only the next expected number counts: after "; 1: " the search is for "; 2: ", and other
    // header comments are passed over. A gap in the numbering therefore cuts the table short and
    // shows up as a mismatch.
    if (line.rfind(prefix, 0) == 0) {
      table += line.substr(2) + "\n";
      ++next;
    }
  }
  return table;
}

// Each test gets its own fixture object and so its own folder, which lets tests overwrite files
// without affecting one another. QTemporaryDir deletes the folder when the object goes away.
class PatternCli : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here makes GoogleTest skip the test body, so no test runs against a folder
    // that was not created.
    ASSERT_TRUE(dir_.isValid());
    folder_ = dir_.path().toStdString();
    // The copy is flat and takes plain files only; a subfolder among the fixtures would make
    // copy_file fail.
    for (const auto& entry : fs::directory_iterator(kFixtures)) {
      fs::copy_file(entry.path(), folder_ / entry.path().filename());
    }
    // The listing has to be taken after the copying and before any run, because every "writes
    // nothing" check compares against it.
    fixtures_ = Files();
  }

  // Relative names in the arguments, such as "print.gcode", refer to the temporary folder. By
  // default the size of written files is not limited; a test passes a limit to make a write fail
  // partway.
  ProgramRun Start(const std::vector<std::string>& args, rlim_t fileSizeLimit = RLIM_INFINITY) const {
    return RunProgram(PRINTCAL_PATTERN_PATH, folder_.string(), args, fileSizeLimit);
  }

  // A set makes the comparison independent of the order in which the directory is walked, which
  // the standard leaves open. Only names are compared, so a changed fixture would go unnoticed
  // here.
  std::set<std::string> Files() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder_)) names.insert(entry.path().filename().string());
    return names;
  }

  // The fixtures and the files named.
  std::set<std::string> FixturesAnd(const std::set<std::string>& names) const {
    std::set<std::string> all = fixtures_;
    all.insert(names.begin(), names.end());
    return all;
  }

  QTemporaryDir dir_;
  fs::path folder_;
  std::set<std::string> fixtures_;
};

TEST_F(PatternCli, HelpListsEveryKindWithItsDefaultRangeAndVersionNamesTheProgram) {
  const ProgramRun run = Start({"--help"});
  ASSERT_EQ(run.exitCode, 0);
  EXPECT_TRUE(run.err.empty());
  for (const PatternKindInfo& info : PatternKinds()) {
    // The spaces on both sides make the whole name match, so a kind is not found inside a longer
    // name that contains it.
    const size_t at = run.out.find(std::string("    ") + info.name + " ");
    ASSERT_NE(at, std::string::npos) << info.name;
    // If the line is the last one and has no line end, find returns npos and substr simply stops
    // at the end of the text.
    const std::string line = run.out.substr(at, run.out.find('\n', at) - at);
    EXPECT_NE(line.find(info.caption), std::string::npos) << line;
    // A kind whose two bounds are equal shows a single number; the others show both bounds, and
    // the check below asks for their step as well.
    const std::string range = info.from == info.to ? FormatGeneral15(info.from, '.')
                                                   : "от " + FormatGeneral15(info.from, '.') + " до " +
                                                         FormatGeneral15(info.to, '.');
    EXPECT_NE(line.find(range), std::string::npos) << "the default range is shown: " << line;
    if (info.from != info.to) {
      // The closing bracket marks the end of the number: a step of 0.01 must not be satisfied by a
      // line that says 0.015.
      EXPECT_NE(line.find("шаг " + FormatGeneral15(info.step, '.') + ")"), std::string::npos) << line;
    }
  }
  for (const char* option : {"--profile", "--from", "--to", "--step", "-o", "--version"}) {
    EXPECT_NE(run.out.find(option), std::string::npos) << option;
  }
  EXPECT_EQ(Files(), fixtures_) << "--help writes nothing";

  const ProgramRun version = Start({"--version"});
  ASSERT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.out.rfind("printcal-pattern ", 0), 0u) << version.out;
  // The first line end must also be the last character. For empty output both sides would be
  // equal, since size() - 1 wraps round to npos, but the check before this one already fails in
  // that case.
  EXPECT_EQ(version.out.find('\n'), version.out.size() - 1) << "one line";
}

// Every kind with its default range and the default profile.
class PatternCliKinds : public PatternCli, public ::testing::WithParamInterface<PatternKind> {};

TEST_P(PatternCliKinds, DefaultsWriteTheGeneratorsFileAndPrintItsTable) {
  const PatternKindInfo& info = PatternKindOf(GetParam());
  const ProgramRun run = Start({info.name, "-o", "print.gcode"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(run.err.empty()) << run.err;
  const std::string written = Read(folder_ / "print.gcode");
  const Pattern expected = MakePattern(info.kind, DefaultPrintProfile(), {info.from, info.to, info.step});
  // Comparing inside EXPECT_TRUE keeps a failure from printing two whole G-code files.
  EXPECT_TRUE(written == expected.gcode) << "the file is the generator's G-code for the default range";
  EXPECT_EQ(run.out, TableOf(expected)) << "stdout holds one table line per item";
  EXPECT_EQ(run.out, HeaderTable(written)) << "stdout holds the table of the file's header";
  // The listing must match exactly, so a leftover under whatever name fails the test.
  EXPECT_EQ(Files(), FixturesAnd({"print.gcode"})) << "no temporary file stays";
}

std::string KindName(const ::testing::TestParamInfo<PatternKind>& info) {
  std::string name;
  // GoogleTest allows only letters, digits and underscores in parameter names, so "pa-line"
  // becomes "pa_line".
  for (const char c : std::string(PatternKindOf(info.param).name)) name += c == '-' ? '_' : c;
  return name;
}

// The kinds are listed by hand, while the help test walks PatternKinds(). A new kind has to be
// added here to get its default print checked.
INSTANTIATE_TEST_SUITE_P(EveryKind, PatternCliKinds,
                         ::testing::Values(PatternKind::kPaLine, PatternKind::kPaPattern, PatternKind::kFlow,
                                           PatternKind::kFirstLayer, PatternKind::kMaxFlow,
                                           PatternKind::kRetraction, PatternKind::kTemperature),
                         KindName);

TEST_F(PatternCli, GivenBoundsAndStepReplaceTheDefaultsOneByOne) {
  const PatternKindInfo& line = *FindPatternKind("pa-line");
  struct Case {
    std::vector<std::string> options;
    PatternRange range;
  };
  const std::vector<Case> cases{
      // all three
      {{"--from", "0.02", "--to", "0.08", "--step", "0.01"}, {0.02, 0.08, 0.01}},
      // the bounds in the other order, the default step
      {{"--to", "0", "--from", "0.04"}, {0.04, 0, line.step}},
      // only the end
      {{"--to", "0.03"}, {line.from, 0.03, line.step}},
  };
  // Every round writes to the same name, so from the second round on the run also replaces an
  // existing file.
  for (const Case& c : cases) {
    std::vector<std::string> args{"pa-line", "-o", "lines.gcode"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const ProgramRun run = Start(args);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // The range goes to the generator in the order given: "--from 0.04 --to 0" is expected as 0.04
    // down to 0, with neither the bounds swapped nor the step negated.
    const Pattern expected = MakePattern(PatternKind::kPaLine, DefaultPrintProfile(), c.range);
    EXPECT_TRUE(Read(folder_ / "lines.gcode") == expected.gcode) << c.options.front();
    EXPECT_EQ(run.out, TableOf(expected));
  }
}

TEST_F(PatternCli, OneValueKindTakesEitherBoundForBoth) {
  // Either bound alone must set both ends, so 30 becomes the range 30 to 30. Two different bounds
  // are refused, as the TwoValuesForOne case below shows.
  for (const char* option : {"--from", "--to"}) {
    const ProgramRun run = Start({"first-layer", option, "30", "-o", "patch.gcode"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const Pattern expected = MakePattern(PatternKind::kFirstLayer, DefaultPrintProfile(), {30, 30, 1});
    EXPECT_TRUE(Read(folder_ / "patch.gcode") == expected.gcode) << option << " 30 is a patch of 30 mm";
    EXPECT_EQ(run.out, TableOf(expected));
  }
}

TEST_F(PatternCli, ProfilesLieOverTheDefaultInTheirOrder) {
  // An OrcaSlicer printer with its own start G-code, then a PrusaSlicer filament.
  const ProgramRun run =
      Start({"flow", "--profile", "printer.json", "--profile", "filament.ini", "-o", "f.gcode"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::string written = Read(folder_ / "f.gcode");
  EXPECT_NE(written.find("; test printer start\n"), std::string::npos)
      << "the printer's start G-code is used";
  // The line end in the searched text keeps S70 from matching a longer number such as S700.
  EXPECT_NE(written.find("M190 S70\n"), std::string::npos)
      << "its placeholders take the filament's bed temperature";
  EXPECT_NE(written.find("M109 S220\n"), std::string::npos) << "and the filament's first-layer temperature";
  EXPECT_NE(written.find("; test printer end\n"), std::string::npos);
  // A change of 0 % leaves the ratio as it is, so the 0.95 shown is the profile's own value. The
  // colon in front keeps "10 %" from matching.
  EXPECT_NE(written.find(": 0 %: 0.95\n"), std::string::npos)
      << "the middle block keeps the filament's flow ratio";
  const PatternKindInfo& info = PatternKindOf(PatternKind::kFlow);
  const Pattern expected =
      MakePattern(info.kind, ProfileOf({"printer.json", "filament.ini"}), {info.from, info.to, info.step});
  EXPECT_TRUE(written == expected.gcode)
      << "the program lays the files over the default profile as the importer does";
  EXPECT_EQ(run.out, TableOf(expected));

  // Two filaments: the later one's temperatures win, whichever it is.
  for (const auto& [first, second, temperature] : {std::tuple{"filament.ini", "hot.ini", "M109 S245\n"},
                                                   std::tuple{"hot.ini", "filament.ini", "M109 S220\n"}}) {
    // The printer profile stays in both runs because its start G-code holds the placeholders that
    // the temperatures are written into. Swapping only the filaments turns 245 into 220.
    const ProgramRun both = Start(
        {"flow", "--profile", "printer.json", "--profile", first, "--profile", second, "-o", "f.gcode"});
    ASSERT_EQ(both.exitCode, 0) << both.err;
    EXPECT_NE(Read(folder_ / "f.gcode").find(temperature), std::string::npos) << first << " then " << second;
  }
}

TEST_F(PatternCli, ValueAProfileCannotGiveIsToldAndTheRunGoesOn) {
  const ProgramRun run = Start({"retraction", "--profile", "warning.ini", "-o", "r.gcode"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // The message must open stderr and name the program, the file and the key, in that order,
  // although the exit code is 0.
  EXPECT_EQ(run.err.rfind("printcal-pattern: warning.ini: retract_length: ", 0), 0u) << run.err;
  EXPECT_NE(run.err.find("abc"), std::string::npos) << "the warning quotes the value: " << run.err;
  const PatternKindInfo& info = PatternKindOf(PatternKind::kRetraction);
  // The expected profile passes through the same importer, so the unreadable value is treated
  // alike on both sides.
  EXPECT_TRUE(Read(folder_ / "r.gcode") ==
              MakePattern(info.kind, ProfileOf({"warning.ini"}), {info.from, info.to, info.step}).gcode);
}

TEST_F(PatternCli, OutputThroughALinkReplacesTheLinkedFile) {
  std::ofstream(folder_ / "old.gcode", std::ios::binary) << "previous result";
  // The link's target is relative, so it is resolved in the folder that holds the link.
  fs::create_symlink("old.gcode", folder_ / "link.gcode");
  const ProgramRun run = Start({"flow", "-o", "link.gcode"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // Renaming a finished file onto the given name would put a plain file in place of the link. This
  // check and the content of old.gcode together rule that out.
  EXPECT_TRUE(fs::is_symlink(folder_ / "link.gcode")) << "the link stays a link";
  const PatternKindInfo& info = PatternKindOf(PatternKind::kFlow);
  EXPECT_TRUE(Read(folder_ / "old.gcode") ==
              MakePattern(info.kind, DefaultPrintProfile(), {info.from, info.to, info.step}).gcode);
}

TEST_F(PatternCli, FailedWriteLeavesThePreviousFileAndNoPartialOne) {
  std::ofstream(folder_ / "print.gcode", std::ios::binary) << "previous result";
  // Every print is several kilobytes; the limit stops the write midway.
  const ProgramRun run = Start({"pa-line", "-o", "print.gcode"}, 2000);
  EXPECT_EQ(run.exitCode, 1) << "a failed write is a failure";
  EXPECT_NE(run.err.find("Ошибка записи файла print.gcode"), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("Справка"), std::string::npos) << "a failure is no usage fault";
  // The table may be printed only once the file is complete, so a script reading stdout never gets
  // a table for a print that does not exist.
  EXPECT_TRUE(run.out.empty()) << "no table when nothing was written";
  EXPECT_EQ(Read(folder_ / "print.gcode"), "previous result");
  EXPECT_EQ(Files(), FixturesAnd({"print.gcode"})) << "the partial file is removed";

  // Here the failure comes earlier, when the file is created, and has its own message, but the
  // exit code is the same as for a failed write.
  const ProgramRun missing = Start({"pa-line", "-o", "no-folder/print.gcode"});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_NE(missing.err.find("Ошибка создания файла no-folder/print.gcode"), std::string::npos)
      << missing.err;
  EXPECT_TRUE(missing.out.empty());
}

// The name becomes part of the test's name, so it must be unique in the table and hold only
// letters, digits and underscores.
struct RefusalCase {
  const char* name;
  std::vector<std::string> args;
  int exitCode;
  const char* message;  // a part of what the program says on stderr
};

// GoogleTest finds this by argument lookup and shows the command line for a failed case instead of
// the raw bytes of the struct.
void PrintTo(const RefusalCase& c, std::ostream* os) {
  for (const std::string& arg : c.args) *os << arg << ' ';
}

class PatternCliRefusals : public PatternCli, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(PatternCliRefusals, SayWhyAndWriteNothing) {
  const RefusalCase& c = GetParam();
  const ProgramRun run = Start(c.args);
  EXPECT_EQ(run.exitCode, c.exitCode);
  EXPECT_EQ(run.err.rfind("printcal-pattern: ", 0), 0u) << run.err;
  EXPECT_NE(run.err.find(c.message), std::string::npos) << "stderr says why: " << run.err;
  // The two conditions must agree in both directions: NoOutput with code 2 needs the help line,
  // and ProfileMissing with code 1 must not have it.
  EXPECT_EQ(run.err.find("Справка: printcal-pattern --help") != std::string::npos, c.exitCode == 2)
      << "a refusal points to the help, a file failure does not: " << run.err;
  EXPECT_TRUE(run.out.empty());
  // Most cases name an output file, so a program that created it before finishing its checks would
  // be caught by the extra name.
  EXPECT_EQ(Files(), fixtures_) << "a refused run creates no file";
}

std::string RefusalName(const ::testing::TestParamInfo<RefusalCase>& info) {
  return info.param.name;
}

// Apart from the cases about the output option itself, each command line is complete but for one
// fault, so the message can have only one cause. From 0 to 0.1 by 0.03 is 3.33 steps, hence no
// whole number. The bound "0.1O" ends in a letter, not a zero. A profile that is read but cannot
// be used gives code 2; one that cannot be opened or parsed gives 1, even when a good profile
// precedes it.
INSTANTIATE_TEST_SUITE_P(
    Arguments, PatternCliRefusals,
    ::testing::Values(
        // the kind: unknown, missing, or two
        RefusalCase{"UnknownKind",
                    {"pa-lines", "-o", "x.gcode"},
                    2,
                    "неизвестный вид печати pa-lines (список: --help)"},
        RefusalCase{"NoKind", {"-o", "x.gcode"}, 2, "не указан вид печати"},
        RefusalCase{"TwoKinds", {"flow", "pa-line", "-o", "x.gcode"}, 2, "указано больше одного вида печати"},
        // the output: missing or twice
        RefusalCase{"NoOutput", {"flow"}, 2, "не указан файл для записи (-o ФАЙЛ)"},
        RefusalCase{"OutputTwice", {"flow", "-o", "x.gcode", "-o", "y.gcode"}, 2, "-o указан дважды"},
        // options unknown, without value, doubled; numbers that are none
        RefusalCase{
            "UnknownOption", {"flow", "--frm", "1", "-o", "x.gcode"}, 2, "неизвестный параметр --frm"},
        RefusalCase{
            "ProfileWithoutValue", {"flow", "-o", "x.gcode", "--profile"}, 2, "--profile: нет значения"},
        RefusalCase{
            "StepTwice", {"flow", "--step", "1", "--step", "2", "-o", "x.gcode"}, 2, "--step указан дважды"},
        RefusalCase{"BoundNoNumber",
                    {"pa-line", "--to", "0.1O", "-o", "x.gcode"},
                    2,
                    "--to: здесь должно быть число, а не \"0.1O\""},
        // ranges the generator refuses: a step of 0, a range that is no whole number of steps, too many items
        RefusalCase{"StepZero", {"pa-line", "--step", "0", "-o", "x.gcode"}, 2, "Шаг должен быть больше 0."},
        RefusalCase{"RangeNotWholeSteps",
                    {"pa-line", "--from", "0", "--to", "0.1", "--step", "0.03", "-o", "x.gcode"},
                    2,
                    "не укладывается целое число шагов по 0.03"},
        RefusalCase{
            "TooManyItems", {"pa-line", "--to", "5", "--step", "0.001", "-o", "x.gcode"}, 2, "Слишком много"},
        // a one-value kind with two values
        RefusalCase{"TwoValuesForOne",
                    {"first-layer", "--from", "30", "--to", "40", "-o", "x.gcode"},
                    2,
                    "first-layer: одно значение"},
        // a profile with a fault, with a slicer macro, or a bed too small for the print
        RefusalCase{"ProfileFault",
                    {"flow", "--profile", "fault.ini", "-o", "x.gcode"},
                    2,
                    "Диаметр сопла должен быть больше нуля."},
        RefusalCase{"ProfileMacro",
                    {"flow", "--profile", "macro.ini", "-o", "x.gcode"},
                    2,
                    "printcal не умеет вычислять"},
        RefusalCase{"BedTooSmall",
                    {"pa-line", "--profile", "small-bed.ini", "-o", "x.gcode"},
                    2,
                    "Тест не помещается на стол"},
        // profile files that cannot be read or are no profile
        RefusalCase{"ProfileMissing",
                    {"flow", "--profile", "missing.ini", "-o", "x.gcode"},
                    1,
                    "Ошибка открытия файла missing.ini"},
        RefusalCase{
            "ProfileFolder", {"flow", "--profile", ".", "-o", "x.gcode"}, 1, "Ошибка открытия файла ."},
        RefusalCase{"ProfileNoJson",
                    {"flow", "--profile", "printer.json", "--profile", "broken.json", "-o", "x.gcode"},
                    1,
                    "broken.json: "}),
    RefusalName);

}  // namespace
