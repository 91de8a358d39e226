// printcal-tower as a slicer's post-processing step: the line the README gives for PrusaSlicer,
// OrcaSlicer and SuperSlicer, run as those slicers run it, on a temporary copy of the sliced file.
#include <gtest/gtest.h>

#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tools/temp_column.h"

namespace {

namespace fs = std::filesystem;

constexpr int kRunTimeoutMs = 120000;  // generous: the program runs under ASan on a loaded machine
const std::string kReadme = PRINTCAL_TEST_DATA "/../../README.md";
const std::string kInstalledTower = "/usr/bin/printcal-tower";

std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The post-processing line as the README shows it: the one line that starts the installed program.
std::vector<std::string> ReadmeSlicerLine() {
  std::ifstream readme(kReadme);
  std::string line;
  while (std::getline(readme, line)) {
    if (line.rfind(kInstalledTower + " ", 0) != 0) continue;
    std::istringstream words(line);
    std::vector<std::string> args{std::istream_iterator<std::string>(words), std::istream_iterator<std::string>()};
    return args;
  }
  return {};
}

// A column as a slicer writes it, 120 mm tall like the model that comes with the program.
std::string SlicedColumn() {
  std::ostringstream column;
  column << "; sliced column\nM104 S215\nM109 S215\n";
  for (int layer = 1; layer <= 600; ++layer) {
    column << "G1 Z" << layer * 0.2 << " F600\n"
           << "G1 X" << 10 + layer % 5 << " Y20 E" << layer * 0.05 << "\n"
           << "G1 X30 Y30 F3000\n";
  }
  return column.str();
}

TEST(TowerFromSlicer, ReadmeLineRewritesTheSlicersTemporaryCopyInPlace) {
  const std::vector<std::string> line = ReadmeSlicerLine();
  ASSERT_GE(line.size(), 2u) << "the README gives the post-processing line, starting with " << kInstalledTower;

  // The slicer's temporary copy, in a folder whose name has spaces and Cyrillic letters.
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const fs::path folder = fs::path(dir.path().toStdString()) / "Слайсер временные файлы";
  fs::create_directory(folder);
  const fs::path copy = folder / "башня 1.gcode.pp";
  std::ofstream(copy, std::ios::binary) << SlicedColumn();

  // What the tower must be: the rewriter's output for the options on the line.
  std::map<std::string, int> numbers;
  bool notch = false;
  for (size_t i = 1; i < line.size(); ++i) {
    if (line[i] == "--notch") notch = true;
    if ((line[i] == "--from" || line[i] == "--to" || line[i] == "--step") && i + 1 < line.size()) {
      numbers[line[i]] = std::stoi(line[i + 1]);
    }
  }
  ASSERT_EQ(numbers.size(), 3u) << "the line names both bounds and the step";
  const fs::path reference = fs::path(dir.path().toStdString()) / "reference.gcode";
  TempColumnRewriteFile(copy.string(), reference.string(), std::max(numbers["--from"], numbers["--to"]),
                        std::min(numbers["--from"], numbers["--to"]), numbers["--step"], notch);

  // The slicer runs the line's program with the line's options and the copy's path appended.
  QStringList arguments;
  for (size_t i = 1; i < line.size(); ++i) arguments << QString::fromStdString(line[i]);
  arguments << QString::fromStdString(copy.string());
  QProcess process;
  process.start(PRINTCAL_TOWER_PATH, arguments);
  ASSERT_TRUE(process.waitForFinished(kRunTimeoutMs));
  ASSERT_EQ(process.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();

  EXPECT_TRUE(Read(copy) == Read(reference)) << "the file the slicer uploads next is the finished tower";
  EXPECT_NE(Read(copy).find("M104 S" + std::to_string(std::max(numbers["--from"], numbers["--to"]))),
            std::string::npos) << "the tower starts at the higher temperature";
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  EXPECT_EQ(names, std::set<std::string>{copy.filename().string()})
      << "the slicer's folder holds only its own file: no copy beside it, no temporary file left";
}

}  // namespace
