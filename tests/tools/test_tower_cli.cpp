// printcal-tower, the real program, run on fixtures in a temporary folder.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/program_run.h"
#include "tools/setting_tower.h"
#include "tools/temp_column.h"

namespace {

namespace fs = std::filesystem;

constexpr int kRunTimeoutMs = 120000;  // generous: the program runs under ASan on a loaded machine
// The literal is joined to PRINTCAL_TEST_DATA at compile time, so the macro must expand to a
// string literal. Tests copy fixtures out of this folder and run the program on the copies.
const std::string kFixtures = PRINTCAL_TEST_DATA "/tower";

// Reads in binary mode so that comparisons see line endings and non-ASCII bytes exactly as stored.
// A file that cannot be opened gives an empty string, not an error.
std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Gives each test a folder of its own holding one fresh copy of column.gcode. Tests start the
// program there through Start, then judge it by exit code, both output streams, file contents from
// Read and the folder listing from Files. The folder goes away with the fixture object, so no test
// sees another's results.
class TowerCli : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so tests may rely on folder_ and input_
  // being set and the copy being present.
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    folder_ = dir_.path().toStdString();
    input_ = folder_ / "column.gcode";
    fs::copy_file(kFixtures + "/column.gcode", input_);
  }

  // Runs the program in the folder; with `fileSizeLimit`, files it writes cannot grow beyond it.
  ProgramRun Start(const std::vector<std::string>& args, rlim_t fileSizeLimit = RLIM_INFINITY) const {
    // The folder is handed over as the place to run in, which lets tests name the input simply as
    // column.gcode.
    return RunProgram(PRINTCAL_TOWER_PATH, folder_.string(), args, fileSizeLimit);
  }

  // Lists hidden entries too, so a leftover temporary file whose name starts with a dot makes an
  // exact comparison fail. The set makes the result independent of directory order.
  std::set<std::string> Files() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder_)) names.insert(entry.path().filename().string());
    return names;
  }

  // Owns the folder on disk and removes it when destroyed; folder_ and input_ are only paths into
  // it.
  QTemporaryDir dir_;
  fs::path folder_;
  fs::path input_;
};

TEST_F(TowerCli, WritesThePagesFileBesideTheInput) {
  const ProgramRun run = Start({"--from", "230", "--to", "220", "--step", "5", input_.string()});
  // The name is the input's stem plus maximum, minimum and step, here 230, 220 and 5, so the
  // levels are 230, 225 and 220.
  const fs::path output = folder_ / "column_(230-220-5).gcode";
  // A fatal check, because the comparisons below mean nothing if the run failed; the program's
  // stderr is shown as the reason.
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, output.string() + "\n") << "the program prints the path it wrote";
  EXPECT_TRUE(run.err.empty());
  EXPECT_EQ(Read(output), Read(kFixtures + "/expected/column_(230-220-5).gcode"));
  EXPECT_EQ(Read(input_), Read(kFixtures + "/column.gcode")) << "the input is left alone";
  EXPECT_EQ(Files(), (std::set<std::string>{"column.gcode", "column_(230-220-5).gcode"})) << "no temporary file stays";
}

TEST_F(TowerCli, BoundsInEitherOrderWithNotches) {
  // The options are shuffled and --from holds the smaller bound, yet the result must still be
  // named 230-220-5.
  const ProgramRun run = Start({"--notch", "--to", "230", "--step", "5", "--from", "220", input_.string()});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(Read(folder_ / "column_(230-220-5).gcode"), Read(kFixtures + "/expected-notch/column_(230-220-5).gcode"))
      << "the larger bound is the maximum whichever option holds it";
}

TEST_F(TowerCli, SameBytesAsTheRewriterAndOverwritesAnOldResult) {
  // A longer column, with an old, longer result in the way.
  std::ostringstream column;
  column << "M104 S200\nM109 S200\n";
  for (int layer = 1; layer <= 600; ++layer) {
    // Layer 600 ends at 600 * 0.2 = 120 mm. The Cyrillic comment puts multi-byte characters into
    // the lines that change level, and they must come through unchanged.
    column << "G1 Z" << layer * 0.2 << " F600 ; слой " << layer << "\n"
           << "G1 X" << 10 + layer % 7 << ".123 Y20 E" << layer * 0.05 << "\n"
           << "G1 X30 Y30 F3000\n";
  }
  // The unnamed stream is destroyed at the end of the statement, which flushes and closes the file
  // before anything reads it.
  std::ofstream(input_, std::ios::binary) << column.str();
  const fs::path output = folder_ / "column_(230-195-5).gcode";
  // The new column is roughly 42,000 bytes, so if the old 100,000 bytes were overwritten without
  // being cut off, a tail of x would remain and the comparison would fail.
  std::ofstream(output, std::ios::binary) << std::string(100000, 'x');
  const fs::path reference = folder_ / "reference.gcode";
  // The rewriter takes the maximum before the minimum, while the command line below gives the
  // lower bound as --from; equal bytes show that the program sorts them.
  TempColumnRewriteFile(input_.string(), reference.string(), 230, 195, 5, true);

  const ProgramRun run = Start({"--from", "195", "--to", "230", "--step", "5", "--notch", input_.string()});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // Comparing inside EXPECT_TRUE keeps a mismatch from printing both long files.
  EXPECT_TRUE(Read(output) == Read(reference)) << "the program writes exactly what the tower page writes";
}

TEST_F(TowerCli, InPlaceReplacesTheFileAndKeepsItsMode) {
  // The mode is set explicitly because the copy's own mode is not known here. 0640 differs from
  // the usual 0644 of a new file and the 0600 of a private temporary one, so a replacement that
  // did not carry the mode over would show.
  ASSERT_EQ(chmod(input_.c_str(), 0640), 0);
  const ProgramRun run = Start({"--from", "230", "--to", "220", "--step", "5", "--in-place", "column.gcode"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // The path is printed as it was given, relative here, not as an absolute one.
  EXPECT_EQ(run.out, "column.gcode\n");
  EXPECT_EQ(Read(input_), Read(kFixtures + "/expected/column_(230-220-5).gcode"));
  EXPECT_EQ(Files(), std::set<std::string>{"column.gcode"}) << "nothing but the replaced file is left";
  struct stat info {};
  ASSERT_EQ(stat(input_.c_str(), &info), 0);
  // The mask drops the file type bits: a regular file's 0100640 becomes 0640. The stat comes after
  // the run, so it describes the file now standing under that name.
  EXPECT_EQ(info.st_mode & 07777, 0640u) << "the replaced file keeps its permissions";
}

TEST_F(TowerCli, CuraLayerChangesGetTheirLevels) {
  // Cura writes every layer change as "G0 F… X… Y… Z…".
  fs::copy_file(kFixtures + "/cura-column.gcode", folder_ / "cura-column.gcode");
  const ProgramRun run = Start({"--from", "230", "--to", "220", "--step", "5", "cura-column.gcode"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(Read(folder_ / "cura-column_(230-220-5).gcode"),
            Read(kFixtures + "/expected/cura-column_(230-220-5).gcode"));
}

TEST_F(TowerCli, FileWithoutALevelChangeIsRefused) {
  const fs::path flat = folder_ / "no-levels.gcode";
  fs::copy_file(kFixtures + "/no-levels.gcode", flat);
  // Both passes use the same file, so the first must leave it intact for the second to be a fair
  // check.
  for (const bool inPlace : {false, true}) {
    std::vector<std::string> args{"--from", "230", "--to", "220", "--step", "5", flat.string()};
    if (inPlace) args.push_back("--in-place");
    const ProgramRun run = Start(args);
    // Exit code 1 means the file could not be processed; faulty arguments give 2, as the refusal
    // cases show.
    EXPECT_EQ(run.exitCode, 1) << "a file the tower cannot change is not processed";
    EXPECT_NE(run.err.find(kTempColumnNoLevels), std::string::npos) << run.err;
    EXPECT_TRUE(run.out.empty());
    EXPECT_EQ(Read(flat), Read(kFixtures + "/no-levels.gcode")) << "the input is left as it was";
    EXPECT_EQ(Files(), (std::set<std::string>{"column.gcode", "no-levels.gcode"})) << "no output and no temporary file";
  }
}

TEST_F(TowerCli, OtherSettingsNameTheirFileAndWarnOfAShortColumn) {
  // The fixture reaches 50 mm: five of the six levels of 10 mm.
  const ProgramRun run = Start({"--param", "fan", "--from", "100", "--to", "0", "--step", "20", input_.string()});
  const fs::path output = folder_ / "column_(fan_100-0-20).gcode";
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, output.string() + "\n");
  EXPECT_EQ(run.err, "printcal-tower: Столб ниже башни: в файле уровней 5 из 6.\n");
  const fs::path reference = folder_ / "reference.gcode";
  // Level height and notch are left out on both sides, so this also ties the program's defaults to
  // those of SettingTower.
  SettingTowerRewriteFile(input_.string(), reference.string(), {TowerSetting::kFan, 100, 0, 20});
  EXPECT_TRUE(Read(output) == Read(reference)) << "the program writes what the page writes";
  EXPECT_EQ(Read(input_), Read(kFixtures + "/column.gcode"));
}

TEST_F(TowerCli, HeightNotchAndInPlaceForASetting) {
  // The values 0, 0.02, 0.04 and 0.06 make four levels, and 4 * 12.5 = 50 mm is exactly the
  // column's height, so no warning may appear.
  const ProgramRun run = Start({"--param", "pressure-advance", "--height", "12.5", "--from", "0", "--to", "0.06",
                             "--step", "0.02", "--notch", "--in-place", "column.gcode"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "column.gcode\n");
  EXPECT_TRUE(run.err.empty()) << "four levels of 12.5 mm fit the column";
  const fs::path reference = folder_ / "reference.gcode";
  SettingTower tower{TowerSetting::kPressureAdvance, 0, 0.06, 0.02, 12.5, true};
  // The reference is made from the original fixture, since the in-place run has already replaced
  // input_.
  SettingTowerRewriteFile(kFixtures + "/column.gcode", reference.string(), tower);
  EXPECT_TRUE(Read(input_) == Read(reference));
  // The search includes the line ending, so the last value must be written without extra digits
  // and its line must end in CR LF.
  EXPECT_NE(Read(input_).find("M900 K0.06\r\n"), std::string::npos);
}

TEST_F(TowerCli, TemperatureIsTheDefaultParameterAndTakesAHeight) {
  // This run writes beside the input and leaves it unchanged, which the in-place run below depends
  // on.
  const ProgramRun run = Start({"--param", "temperature", "--from", "230", "--to", "220", "--step", "5", input_.string()});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(Read(folder_ / "column_(230-220-5).gcode"), Read(kFixtures + "/expected/column_(230-220-5).gcode"));

  const ProgramRun higher =
      Start({"--height", "20", "--from", "230", "--to", "220", "--step", "5", "--in-place", input_.string()});
  ASSERT_EQ(higher.exitCode, 0) << higher.err;
  const fs::path reference = folder_ / "reference.gcode";
  // The last two arguments are the notch, off, and the level height of 20 mm.
  TempColumnRewriteFile(kFixtures + "/column.gcode", reference.string(), 230, 220, 5, false, 20);
  EXPECT_TRUE(Read(input_) == Read(reference));
  // Without this check the test would still pass if program and rewriter both ignored the height.
  EXPECT_NE(Read(reference), Read(kFixtures + "/expected/column_(230-220-5).gcode")) << "20 mm levels change later";
}

TEST_F(TowerCli, HelpListsEverySetting) {
  const ProgramRun run = Start({"--help"});
  ASSERT_EQ(run.exitCode, 0);
  EXPECT_NE(run.out.find("temperature"), std::string::npos);
  // The names come from the settings table, so a setting added there is looked for in the help
  // without a change here.
  for (const TowerSettingInfo& info : TowerSettings()) {
    // The indent and the trailing space make the match a whole list entry; a longer name that
    // merely begins with this one does not count.
    EXPECT_NE(run.out.find(std::string("    ") + info.name + " "), std::string::npos) << info.name;
  }
}

// The run is held mid-file: its input is a FIFO the test writes into and keeps open.
class TowerCliSignals : public TowerCli, public ::testing::WithParamInterface<int> {};

// Feeds the program a stream that does not end, waits until its temporary file exists, then sends
// the signal. QProcess is used directly because the test has to act while the program is still
// running.
TEST_P(TowerCliSignals, InterruptedRunRemovesItsTemporaryFile) {
  const fs::path fifo = folder_ / "stream.gcode";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  QProcess process;
  process.setWorkingDirectory(dir_.path());
  process.start(PRINTCAL_TOWER_PATH, {"--from", "230", "--to", "190", "--step", "5", "--in-place", "stream.gcode"});
  ASSERT_TRUE(process.waitForStarted());
  const int writer = open(fifo.c_str(), O_WRONLY);  // waits until the program opens its input
  ASSERT_GE(writer, 0);
  const std::string layers = Read(kFixtures + "/cura-column.gcode");
  // The write end stays open afterwards, so the program gets these layers but no end of file and
  // has to wait for more.
  ASSERT_EQ(write(writer, layers.data(), layers.size()), static_cast<ssize_t>(layers.size()));
  // The temporary file appears beside the input once the program writes.
  bool tempSeen = false;
  // Waits up to about 10 seconds in steps of 10 ms. Sending the signal before the file exists
  // would prove nothing about its removal.
  for (int tries = 0; tries < 1000 && !tempSeen; ++tries) {
    // rfind with position 0 matches only at the start of the name, so this is a prefix test.
    for (const std::string& name : Files()) tempSeen = tempSeen || name.rfind(".printcal-tower-", 0) == 0;
    if (!tempSeen) QThread::msleep(10);
  }
  ASSERT_TRUE(tempSeen) << "the program is mid-run with its temporary file";
  ASSERT_EQ(kill(static_cast<pid_t>(process.processId()), GetParam()), 0);
  // The wait must come before the close below: closing the FIFO would give the program its end of
  // file and let it finish normally instead of by the signal.
  EXPECT_TRUE(process.waitForFinished(kRunTimeoutMs));
  close(writer);
  // Qt reports CrashExit when a signal ends the process. Cleaning up and then calling exit would
  // give NormalExit and fail here.
  EXPECT_EQ(process.exitStatus(), QProcess::CrashExit) << "the signal still ends the program";
  EXPECT_EQ(Files(), (std::set<std::string>{"column.gcode", "stream.gcode"})) << "no temporary file is left";
  EXPECT_TRUE(fs::is_fifo(fifo)) << "the input is not replaced";
}

// Gives each case a readable suffix, which must be unique within the suite. A fourth signal needs
// its own case, or it would share the name SIGHUP.
std::string SignalName(const ::testing::TestParamInfo<int>& info) {
  switch (info.param) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    default: return "SIGHUP";
  }
}

// Ctrl-C, kill, and the terminal closing.
INSTANTIATE_TEST_SUITE_P(StopSignals, TowerCliSignals, ::testing::Values(SIGINT, SIGTERM, SIGHUP), SignalName);

TEST_F(TowerCli, FailedWriteLeavesNoPartialFile) {
  const fs::path output = folder_ / "column_(230-220-5).gcode";
  std::ofstream(output, std::ios::binary) << "previous result";
  // The rewritten column is several hundred bytes; the limit stops the write midway.
  const ProgramRun run = Start({"--from", "230", "--to", "220", "--step", "5", input_.string()}, 200);
  EXPECT_EQ(run.exitCode, 1) << "a failed write is a failure";
  EXPECT_NE(run.err.find("Ошибка записи файла"), std::string::npos) << run.err;
  EXPECT_TRUE(run.out.empty()) << "no path is printed when nothing was written";
  // The old result can only survive if the new one is written elsewhere and takes its place after
  // the write has succeeded.
  EXPECT_EQ(Read(output), "previous result") << "the old result is untouched";
  EXPECT_EQ(Files(), (std::set<std::string>{"column.gcode", "column_(230-220-5).gcode"})) << "the partial file is removed";

  // The first run did not touch input_, so the same folder serves for the in-place variant, where
  // the file at risk is the input itself.
  const ProgramRun inPlace = Start({"--from", "230", "--to", "220", "--step", "5", "--in-place", input_.string()}, 200);
  EXPECT_EQ(inPlace.exitCode, 1);
  EXPECT_EQ(Read(input_), Read(kFixtures + "/column.gcode")) << "a failed in-place run leaves the input as it was";
}

// One command line that must be refused. In the cases below, exitCode is 2 for faulty arguments
// and 1 for a file that cannot be opened.
struct RefusalCase {
  std::vector<std::string> args;  // "FILE" stands for the input's path
  int exitCode;
  const char* message;  // a part of what the program says on stderr
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the struct's namespace;
// without it a failing case would be printed as raw bytes.
void PrintTo(const RefusalCase& c, std::ostream* os) {
  for (const std::string& arg : c.args) *os << arg << ' ';
}

class TowerCliRefusals : public TowerCli, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(TowerCliRefusals, SayWhyAndTouchNothing) {
  const RefusalCase& c = GetParam();
  std::vector<std::string> args;
  // The cases are built before any fixture exists, so the input's path can only be filled in here.
  // Other names, such as missing.gcode and the dot, stay relative to the test's folder.
  for (const std::string& arg : c.args) args.push_back(arg == "FILE" ? input_.string() : arg);
  const ProgramRun run = Start(args);
  EXPECT_EQ(run.exitCode, c.exitCode);
  EXPECT_NE(run.err.find(c.message), std::string::npos) << "stderr says why: " << run.err;
  EXPECT_TRUE(run.out.empty());
  EXPECT_EQ(Files(), std::set<std::string>{"column.gcode"}) << "a refused run creates no file";
  EXPECT_EQ(Read(input_), Read(kFixtures + "/column.gcode")) << "a refused run changes no file";
}

// Most cases spoil one thing in a valid command: 230 to 190 by 5 makes nine levels, within the
// limit of ten, so the refusal comes from the fault alone. "23O" and "9O" end in the letter O, not
// a zero, and 2147483648 is one above the largest 32-bit integer. Temperatures demand whole
// numbers while other settings accept fractions, hence the two different messages for a bad
// --from. Several faults are repeated with --in-place, where a late refusal could already have
// changed the input.
INSTANTIATE_TEST_SUITE_P(
    Arguments, TowerCliRefusals,
    ::testing::Values(
        // a bound that is no whole number
        RefusalCase{{"--from", "23O", "--to", "190", "--step", "5", "FILE"}, 2, "--from: здесь должно быть целое число"},
        // a fraction for the step
        RefusalCase{{"--from", "230", "--to", "190", "--step", "2.5", "FILE"}, 2, "--step: здесь должно быть целое число"},
        // a number beyond 32 bits
        RefusalCase{{"--from", "2147483648", "--to", "190", "--step", "5", "FILE"}, 2, "--from: здесь должно быть целое число"},
        // a step of 0 and below
        RefusalCase{{"--from", "230", "--to", "190", "--step", "0", "FILE"}, 2, "Шаг температуры должен быть не меньше 1."},
        RefusalCase{{"--from", "230", "--to", "190", "--step", "-5", "--in-place", "FILE"}, 2, "не меньше 1"},
        // (230 - 184) / 5 = 9.2: eleven levels
        RefusalCase{{"--from", "230", "--to", "184", "--step", "5", "FILE"}, 2, "Должно быть не больше 10 температур."},
        RefusalCase{{"--from", "230", "--to", "184", "--step", "5", "--in-place", "FILE"}, 2, "не больше 10"},
        // options missing, doubled, unknown or without value
        RefusalCase{{"--from", "230", "--to", "190", "FILE"}, 2, "нужны --from, --to и --step"},
        RefusalCase{{"--from", "230", "--from", "220", "--to", "190", "--step", "5", "FILE"}, 2, "указан дважды"},
        RefusalCase{{"--from", "230", "--to", "190", "--step", "5", "--notches", "FILE"}, 2, "неизвестный параметр --notches"},
        RefusalCase{{"--from", "230", "--to", "190", "FILE", "--step"}, 2, "--step: нет значения"},
        // no file, or two
        RefusalCase{{"--from", "230", "--to", "190", "--step", "5"}, 2, "не указан файл"},
        RefusalCase{{"--from", "230", "--to", "190", "--step", "5", "FILE", "FILE"}, 2, "больше одного файла"},
        // a file that is not there, or a folder
        RefusalCase{{"--from", "230", "--to", "190", "--step", "5", "missing.gcode"}, 1,
                    "Ошибка открытия файла missing.gcode"},
        RefusalCase{{"--from", "230", "--to", "190", "--step", "5", "--in-place", "missing.gcode"}, 1,
                    "Ошибка открытия файла missing.gcode"},
        RefusalCase{{"--from", "230", "--to", "190", "--step", "5", "--in-place", "."}, 1, "Ошибка открытия файла ."},
        // other settings: an unknown one, values out of range, a step of 0, a level height out of range
        RefusalCase{{"--param", "fans", "--from", "0", "--to", "100", "--step", "20", "FILE"}, 2,
                    "неизвестная настройка fans"},
        RefusalCase{{"--param", "fan", "--from", "0", "--to", "120", "--step", "20", "FILE"}, 2,
                    "Обдув: значения от 0–100 %."},
        RefusalCase{{"--param", "flow", "--from", "90", "--to", "110", "--step", "0", "FILE"}, 2,
                    "Шаг должен быть больше 0."},
        RefusalCase{{"--param", "speed", "--from", "9O", "--to", "110", "--step", "5", "FILE"}, 2,
                    "--from: здесь должно быть число"},
        RefusalCase{{"--param", "speed", "--height", "60", "--from", "90", "--to", "110", "--step", "5", "FILE"}, 2,
                    "Высота уровня: от 1 до 50 мм."},
        RefusalCase{{"--param", "retraction", "--from", "0.5", "--to", "2", "--step", "0.5", "--param", "fan", "FILE"},
                    2, "--param указан дважды"}));

}  // namespace
