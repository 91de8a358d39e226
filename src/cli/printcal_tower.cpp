// printcal-tower: the tower page from the command line, for scripts and machines without a display:
// a temperature tower, or with --param a tower of another setting. It writes the same file, under
// the same name, as the page does; with --in-place it replaces the input instead. The target is replaced
// atomically: it is either the complete new file or left as it was, also when Ctrl-C, TERM or HUP ends the
// run (the temporary file goes with it). A file that never reaches the first level boundary is refused.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "buildinfo/build_info.h"
#include "gcode/gcode.h"
#include "gcode/number_text.h"
#include "tools/setting_tower.h"
#include "tools/temp_column.h"

namespace {

namespace fs = std::filesystem;

constexpr int kExitFailed = 1;    // a file could not be read or written
constexpr int kExitRefused = 2;   // bad options or numbers; nothing was read or written
constexpr mode_t kNewFileMode = 0666;  // narrowed by the umask, as for any new file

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

// Options or numbers that cannot be used; the message says which.
class Refusal : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A file operation that failed; the message names the file.
class Failure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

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

int32_t ReadNumberOption(std::string_view name, const std::string& text) {
  const std::optional<int32_t> value = ReadWholeNumber(text);
  if (!value) throw Refusal(std::string(name) + ": здесь должно быть целое число, а не \"" + text + "\"");
  return *value;
}

double ReadDecimalOption(std::string_view name, const std::string& text) {
  const std::optional<long double> value = ReadDecimalNumber(text, '.');
  if (!value) throw Refusal(std::string(name) + ": здесь должно быть число, а не \"" + text + "\"");
  return static_cast<double>(*value);
}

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

Options ReadOptions(const std::vector<std::string_view>& args) {
  std::optional<std::string> from;
  std::optional<std::string> to;
  std::optional<std::string> step;
  std::optional<std::string> param;
  std::optional<std::string> height;
  Options options;
  bool haveFile = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    std::optional<std::string>* value = arg == "--from"     ? &from
                                        : arg == "--to"     ? &to
                                        : arg == "--step"   ? &step
                                        : arg == "--param"  ? &param
                                        : arg == "--height" ? &height
                                                            : nullptr;
    if (value != nullptr) {
      if (i + 1 == args.size()) throw Refusal(std::string(arg) + ": нет значения");
      if (value->has_value()) throw Refusal(std::string(arg) + " указан дважды");
      *value = std::string(args[++i]);
    } else if (arg == "--notch") {
      options.notch = true;
    } else if (arg == "--in-place") {
      options.inPlace = true;
    } else if (arg.size() > 1 && arg.front() == '-') {
      throw Refusal("неизвестный параметр " + std::string(arg));
    } else if (haveFile) {
      throw Refusal("указано больше одного файла");
    } else {
      options.file = arg;
      haveFile = true;
    }
  }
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

// The signals that end a run from outside (Ctrl-C, kill, a closed terminal). Their handler removes
// the temporary file, then ends the program as the signal would have.
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// The temporary file's name while the handler is to remove it, else null.
const char* volatile gTempToRemove = nullptr;

extern "C" void RemoveTempAndStop(int signal) {
  const char* path = gTempToRemove;
  if (path != nullptr) unlink(path);
  std::signal(signal, SIG_DFL);
  raise(signal);
}

void HandleStopSignals() {
  for (const int signal : kStopSignals) {
    struct sigaction current {};
    // A signal the caller ignores (nohup) stays ignored.
    if (sigaction(signal, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = RemoveTempAndStop;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
  }
}

// Holds the stop signals back while it lives, so the file and the name the handler knows change
// together: no file is left unnamed, and no renamed file is taken for the temporary one.
class StopSignalsHeld {
 public:
  StopSignalsHeld() {
    sigset_t held;
    sigemptyset(&held);
    for (const int signal : kStopSignals) sigaddset(&held, signal);
    sigprocmask(SIG_BLOCK, &held, &previous_);
  }
  ~StopSignalsHeld() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }
  StopSignalsHeld(const StopSignalsHeld&) = delete;
  StopSignalsHeld& operator=(const StopSignalsHeld&) = delete;

 private:
  sigset_t previous_;
};

// A temporary file beside the target, removed unless it has been renamed into place, also when a
// stop signal ends the program.
class TempFile {
 public:
  explicit TempFile(const fs::path& folder) {
    std::string pattern = (folder / ".printcal-tower-XXXXXX").string();
    const StopSignalsHeld held;
    fd_ = mkstemp(pattern.data());
    if (fd_ < 0) return;
    path_ = pattern;
    gTempToRemove = path_.c_str();
  }
  ~TempFile() {
    if (fd_ >= 0) close(fd_);
    const StopSignalsHeld held;
    gTempToRemove = nullptr;
    if (!path_.empty()) unlink(path_.c_str());
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  bool Created() const { return fd_ >= 0; }
  int Fd() const { return fd_; }
  const std::string& Path() const { return path_; }
  // Renames the file to `target`; from then on it is no longer removed. False when that fails.
  bool RenameTo(const fs::path& target) {
    const StopSignalsHeld held;
    if (rename(path_.c_str(), target.c_str()) != 0) return false;
    gTempToRemove = nullptr;
    path_.clear();
    return true;
  }

 private:
  int fd_ = -1;
  std::string path_;
};

mode_t CurrentUmask() {
  const mode_t mask = umask(0);
  umask(mask);
  return mask;
}

// Writes the tower into `target` through a temporary file in its folder: written, flushed to the
// disk, then renamed over the target.
// Returns the level boundaries the input reached.
int64_t WriteTower(const Options& options, const std::string& target) {
  std::ifstream input;
  std::error_code ignored;
  if (!fs::is_directory(options.file, ignored)) input.open(options.file, std::ios::binary);
  if (!input.is_open()) throw Failure("Ошибка открытия файла " + options.file);

  // Replace the file a link points to, not the link.
  fs::path finalPath = target;
  if (fs::is_symlink(finalPath, ignored)) finalPath = fs::canonical(finalPath, ignored);
  if (finalPath.empty()) throw Failure("Ошибка создания файла " + target);
  struct stat existing {};
  const mode_t mode = stat(finalPath.c_str(), &existing) == 0 ? existing.st_mode & 07777 : kNewFileMode & ~CurrentUmask();

  const fs::path folder = finalPath.has_parent_path() ? finalPath.parent_path() : fs::path(".");
  TempFile temp(folder);
  if (!temp.Created() || fchmod(temp.Fd(), mode) != 0) throw Failure("Ошибка создания файла " + target);
  std::ofstream output(temp.Path(), std::ios::binary | std::ios::trunc);
  if (!output.is_open()) throw Failure("Ошибка создания файла " + target);

  const int64_t boundaries = Rewrite(options, input, output);
  if (input.bad()) throw Failure("Ошибка чтения файла " + options.file);
  if (boundaries == 0) throw Failure(TowerNoLevelsMessage(options.levelHeightMm));
  output.close();
  if (output.fail() || fsync(temp.Fd()) != 0) throw Failure("Ошибка записи файла " + target);
  if (!temp.RenameTo(finalPath)) throw Failure("Ошибка записи файла " + target);
  // Make the new name itself durable; the file is complete either way.
  const int folderFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  if (folderFd >= 0) {
    fsync(folderFd);
    close(folderFd);
  }
  return boundaries;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  if (std::find(args.begin(), args.end(), "--help") != args.end()) {
    std::cout << Usage();
    return 0;
  }
  if (std::find(args.begin(), args.end(), "--version") != args.end()) {
    std::cout << "printcal-tower " << kPrintcalVersion << '\n';
    return 0;
  }
  HandleStopSignals();
  try {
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
    return 0;
  } catch (const Refusal& e) {
    std::cerr << "printcal-tower: " << e.what() << "\nСправка: printcal-tower --help\n";
    return kExitRefused;
  } catch (const std::exception& e) {
    std::cerr << "printcal-tower: " << e.what() << '\n';
    return kExitFailed;
  }
}
