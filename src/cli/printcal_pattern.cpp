// printcal-pattern: a calibration print of printcal's own from the command line, for scripts and
// machines without a display. The profile is printcal's default one with the slicer profiles given
// laid over it in order; the range is the kind's default where the options leave it out. The G-code
// replaces the output file atomically (an interrupted run leaves no temporary file); the table of the
// print's items goes to stdout, as the file's header holds it.
#include <algorithm>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command_line.h"
#include "cli/file_replacement.h"
#include "gcode/number_text.h"
#include "pattern/pattern.h"
#include "pattern/print_profile.h"
#include "pattern/profile_import.h"

namespace {

constexpr std::string_view kUsage =
    "Использование: printcal-pattern ВИД [--profile ФАЙЛ]... [--from ОТ] [--to ДО] [--step ШАГ] -o ФАЙЛ\n"
    "Пишет в ФАЙЛ калибровочную печать (G-code) и выводит таблицу её элементов, как в начале файла.\n"
    "Элемент 1 печатается со значением ОТ, каждый следующий — на ШАГ дальше к ДО. Что из ОТ, ДО и ШАГ\n"
    "не указано, берётся из диапазона вида по умолчанию. У вида с одним значением (first-layer)\n"
    "шага нет, и одно указанное из ОТ и ДО задаёт оба.\n"
    "  ВИД (диапазон по умолчанию):\n";

constexpr std::string_view kUsageOptions =
    "  --profile ФАЙЛ  профиль слайсера: конфиг PrusaSlicer или SuperSlicer (.ini) либо пресет\n"
    "                  OrcaSlicer (.json: принтер, пластик, процесс); несколько профилей ложатся\n"
    "                  по порядку поверх профиля по умолчанию (принтер 220 × 220 мм, сопло 0.4 мм, PLA)\n"
    "  -o ФАЙЛ         куда записать G-code; прежний файл заменяется только готовым\n"
    "  --version       показать версию\n"
    "Коды выхода: 0 — записано; 1 — файл профиля не прочитан (или это не профиль) либо ФАЙЛ\n"
    "не записан; 2 — параметры, диапазон или профиль не годятся для печати, ничего не записано.\n";

std::string Number(double value) {
  return FormatGeneral15(value, '.');
}

// "от 0 до 0.1 K, шаг 0.005"; a kind with one value gives just it.
std::string RangeText(const PatternKindInfo& info) {
  // The flow's range is the change of the flow ratio in percent; its items are the ratios.
  const std::string_view unit = info.kind == PatternKind::kFlow ? "%" : info.unit;
  const std::string unitText = unit.empty() ? "" : " " + std::string(unit);
  if (info.from == info.to) return Number(info.from) + unitText;
  return "от " + Number(info.from) + " до " + Number(info.to) + unitText + ", шаг " + Number(info.step);
}

// The help: the usage with one line per kind.
std::string Usage() {
  std::string text(kUsage);
  for (const PatternKindInfo& info : PatternKinds()) {
    std::string name = info.name;
    name.resize(std::max<size_t>(name.size(), 14), ' ');
    text += "    " + name + info.caption + " (" + RangeText(info) + ")\n";
  }
  return text + std::string(kUsageOptions);
}

struct Options {
  const PatternKindInfo* kind = nullptr;
  std::vector<std::string> profiles;
  PatternRange range;
  std::string output;
};

// The range from the options given, the kind's default standing in for the others.
PatternRange ReadRange(const PatternKindInfo& kind, const std::optional<std::string>& from,
                       const std::optional<std::string>& to, const std::optional<std::string>& step) {
  PatternRange range{kind.from, kind.to, kind.step};
  if (from) range.from = ReadDecimalOption("--from", *from);
  if (to) range.to = ReadDecimalOption("--to", *to);
  if (step) range.step = ReadDecimalOption("--step", *step);
  if (kind.from == kind.to) {
    if (!to) range.to = range.from;
    if (!from) range.from = range.to;
    if (range.from != range.to) {
      throw Refusal(std::string(kind.name) + ": одно значение, --from и --to не могут различаться");
    }
  }
  return range;
}

Options ReadOptions(const std::vector<std::string>& args) {
  const CommandLine line = ReadCommandLine(args, {{"--from", "--to", "--step", "-o"}, {"--profile"}, {}});
  if (line.words.empty()) throw Refusal("не указан вид печати (список: --help)");
  if (line.words.size() > 1) throw Refusal("указано больше одного вида печати");
  Options options;
  options.kind = FindPatternKind(line.words.front());
  if (options.kind == nullptr)
    throw Refusal("неизвестный вид печати " + line.words.front() + " (список: --help)");
  const std::optional<std::string> output = line.Value("-o");
  if (!output) throw Refusal("не указан файл для записи (-o ФАЙЛ)");
  options.output = *output;
  options.profiles = line.Values("--profile");
  options.range = ReadRange(*options.kind, line.Value("--from"), line.Value("--to"), line.Value("--step"));
  return options;
}

// The default profile with each file laid over it in order; what a file could not give is said on
// stderr. Throws FileFailure for a file that cannot be read or is no profile.
TPrintProfile ReadProfile(const std::vector<std::string>& files) {
  TPrintProfile profile = DefaultPrintProfile();
  for (const std::string& file : files) {
    std::ifstream input = OpenInputFile(file);
    const std::string text{std::istreambuf_iterator<char>(input), std::istreambuf_iterator<char>()};
    if (input.bad()) throw FileFailure("Ошибка чтения файла " + file);
    try {
      for (const TProfileWarning& warning : ReadProfileFile(text, profile).warnings) {
        std::cerr << "printcal-pattern: " << file << ": " << warning.key << ": " << warning.reason << '\n';
      }
    } catch (const ProfileImportError& e) {
      throw FileFailure(file + ": " + e.what());
    }
  }
  return profile;
}

// Makes the print; a range or profile it cannot be made with is a refusal, before anything is written.
Pattern Make(const Options& options, const TPrintProfile& profile) {
  try {
    return MakePattern(options.kind->kind, profile, options.range);
  } catch (const PatternError& e) {
    throw Refusal(e.what());
  }
}

}  // namespace

int main(int argc, char** argv) {
  return RunCommandLine("printcal-pattern", argc, argv, Usage, [](const std::vector<std::string>& args) {
    const Options options = ReadOptions(args);
    const Pattern pattern = Make(options, ReadProfile(options.profiles));
    FileReplacement output(ReplacedFile(options.output), options.output);
    output.Stream() << pattern.gcode;
    output.Commit();
    for (const PatternItem& item : pattern.items) std::cout << PatternItemLine(pattern, item) << '\n';
  });
}
