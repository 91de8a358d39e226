// printcal-tower: the tower page from the command line, for scripts and machines without a display:
// a temperature tower, or with --param a tower of another setting. It writes the same file, under
// the same name, as the page does; with --in-place it replaces the input instead. The target is replaced
// atomically: it is either the complete new file or left as it was, also when Ctrl-C, TERM or HUP (on Windows
// Ctrl-C or the console window's closing) ends the run: the temporary file goes with it. A file that never
// reaches the first level boundary is refused.
#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command_line.h"
#include "cli/file_replacement.h"
#include "gcode/gcode.h"
#include "tools/setting_tower.h"
#include "tools/temp_column.h"
#include "tools/tower_file.h"

namespace {

constexpr std::string_view kUsage =
    "Использование: printcal-tower [--param НАСТРОЙКА] [--height ММ] --from ОТ --to ДО --step ШАГ [--notch]\n"
    "                              [--in-place] ФАЙЛ\n"
    "Переделывает отслайсенный столб ФАЙЛ в башню: каждый уровень высотой ММ (по умолчанию 10 мм,\n"
    "от 1 до 50) печатается со своим значением настройки, от ОТ к ДО с шагом ШАГ.\n"
    "Без --param — температурная башня: целые температуры от большей к меньшей, не больше 10 уровней.\n"
    "  --param     настройка башни:\n";

constexpr std::string_view kUsageOptions =
    "  --notch     делать засечки при смене уровня\n"
    "  --in-place  заменить ФАЙЛ, а не писать ФАЙЛ_(макс-мин-шаг) (для других настроек\n"
    "              ФАЙЛ_(настройка_от-до-шаг)) рядом с ним\n"
    "  --version   показать версию\n"
    "Печатает путь записанного файла; если столб ниже башни, предупреждает, сколько в нём уровней.\n";

// The help: the usage with one line per setting --param takes.
std::string Usage() {
  std::string text(kUsage);
  text += "    temperature         температура сопла, °C: M104 (по умолчанию)\n";
  for (const TowerSettingInfo& info : TowerSettings()) {
    const std::string command = info.setting == TowerSetting::kRetraction
                                    ? "ходы E ретракта, при ретракте прошивкой M207 S"
                                    : info.command;
    std::string name = info.name;
    name.resize(std::max<size_t>(name.size(), 20), ' ');
    text += "    " + name + info.caption + ", " + info.unit + " (" + FormatGCodeNumber(info.min) + "–" +
            FormatGCodeNumber(info.max) + "): " + command + "\n";
  }
  return text + std::string(kUsageOptions);
}

struct Options {
  // Temperature tower (no --param, or "temperature"):
  int32_t max = 0;
  int32_t min = 0;
  int32_t step = 0;
  // Any other setting:
  std::optional<SettingTower> tower;
  double levelHeightMm = kTempColumnLevelHeightMm;
  bool notch = false;
  bool inPlace = false;
  std::string file;
};

// The temperature tower's numbers: whole, the bounds ordered, at most 10 levels.
void ReadTemperatures(const std::string& from, const std::string& to, const std::string& step,
                      Options& options) {
  const int32_t first = ReadNumberOption("--from", from);
  const int32_t last = ReadNumberOption("--to", to);
  const int32_t stepValue = ReadNumberOption("--step", step);
  if (stepValue < 1) throw Refusal("Шаг температуры должен быть не меньше 1.");
  options.max = std::max(first, last);
  options.min = std::min(first, last);
  options.step = stepValue;
  if (!TempColumnLevelsAllowed(options.max, options.min, options.step)) {
    throw Refusal("Должно быть не больше 10 температур.");
  }
}

Options ReadOptions(const std::vector<std::string>& args) {
  const CommandLine line = ReadCommandLine(
      args, {{"--from", "--to", "--step", "--param", "--height"}, {}, {"--notch", "--in-place"}});
  if (line.words.size() > 1) throw Refusal("указано больше одного файла");
  const std::optional<std::string> from = line.Value("--from");
  const std::optional<std::string> to = line.Value("--to");
  const std::optional<std::string> step = line.Value("--step");
  const std::optional<std::string> param = line.Value("--param");
  const std::optional<std::string> height = line.Value("--height");
  Options options;
  options.notch = line.Has("--notch");
  options.inPlace = line.Has("--in-place");
  const bool haveFile = !line.words.empty();
  if (haveFile) options.file = line.words.front();
  const TowerSettingInfo* setting = nullptr;
  if (param && *param != "temperature") {
    setting = FindTowerSetting(*param);
    if (setting == nullptr) throw Refusal("неизвестная настройка " + *param + " (список: --help)");
  }
  if (!from || !to || !step) throw Refusal("нужны --from, --to и --step");
  if (!haveFile) throw Refusal("не указан файл");
  if (height) {
    options.levelHeightMm = ReadDecimalOption("--height", *height);
    if (!(options.levelHeightMm >= kTowerMinLevelHeightMm &&
          options.levelHeightMm <= kTowerMaxLevelHeightMm)) {
      throw Refusal("Высота уровня: от 1 до 50 мм.");
    }
  }
  if (setting == nullptr) {
    ReadTemperatures(*from, *to, *step, options);
    return options;
  }
  options.tower = SettingTower{setting->setting,
                               ReadDecimalOption("--from", *from),
                               ReadDecimalOption("--to", *to),
                               ReadDecimalOption("--step", *step),
                               options.levelHeightMm,
                               options.notch};
  const std::string fault = SettingTowerFault(*options.tower);
  if (!fault.empty()) throw Refusal(fault);
  return options;
}

// The rewrite the options ask for, from stream to stream; it returns the level boundaries reached.
int64_t Rewrite(const Options& options, std::istream& in, std::ostream& out) {
  if (options.tower) return SettingTowerRewrite(in, out, *options.tower);
  return TempColumnRewrite(in, out, options.max, options.min, options.step, options.notch,
                           options.levelHeightMm);
}

// Writes the tower into `target` through a file replacement: the target becomes the complete tower
// or stays as it was. Returns the level boundaries the input reached.
int64_t WriteTower(const Options& options, const std::string& target) {
  std::ifstream input = OpenInputFile(options.file);
  FileReplacement output(ReplacedFile(target), target);
  const int64_t boundaries = Rewrite(options, input, output.Stream());
  if (input.bad()) throw FileFailure("Ошибка чтения файла " + options.file);
  if (boundaries == 0) throw FileFailure(TowerNoLevelsMessage(options.levelHeightMm));
  // Windows refuses to replace a file that is still open (the input, with --in-place).
  input.close();
  output.Commit();
  return boundaries;
}

}  // namespace

int main(int argc, char** argv) {
  return RunCommandLine("printcal-tower", argc, argv, Usage, [](const std::vector<std::string>& args) {
    const Options options = ReadOptions(args);
    const std::string target =
        options.inPlace ? options.file
        : options.tower ? SettingTowerOutputName(options.file, *options.tower)
                        : TempColumnOutputName(options.file, options.max, options.min, options.step);
    const int64_t boundaries = WriteTower(options, target);
    std::cout << target << '\n';
    if (options.tower) {
      const std::string warning = SettingTowerShortColumnWarning(*options.tower, boundaries);
      if (!warning.empty()) std::cerr << "printcal-tower: " << warning << '\n';
    }
  });
}
