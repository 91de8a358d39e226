// The command-line programs' common frame; see command_line.h.
#ifdef _WIN32
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>
#endif

#include "cli/command_line.h"

#include <algorithm>
#include <exception>
#include <iostream>

#include "buildinfo/build_info.h"
#include "cli/file_replacement.h"
#include "gcode/number_text.h"
#include "tools/tower_file.h"

namespace {

// The command line as UTF-8 text. Windows hands main() the arguments in its 8-bit code page, which
// cannot hold every file name; its wide command line can.
std::vector<std::string> Utf8Arguments(int argc, char** argv) {
#ifdef _WIN32
  (void)argc;
  (void)argv;
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> args;
  for (int i = 1; i < count; ++i) {
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
    std::string arg(static_cast<size_t>(std::max(bytes, 1)) - 1, '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, arg.data(), bytes, nullptr, nullptr);
    args.push_back(std::move(arg));
  }
  LocalFree(wide);
  return args;
#else
  return {argv + 1, argv + argc};
#endif
}

}  // namespace

int RunCommandLine(std::string_view program, int argc, char** argv, const std::function<std::string()>& usage,
                   const std::function<void(const std::vector<std::string>& args)>& run) {
#ifdef _WIN32
  // The messages and file names are UTF-8, as on Linux.
  SetConsoleOutputCP(CP_UTF8);
#endif
  const std::vector<std::string> args = Utf8Arguments(argc, argv);
  if (std::find(args.begin(), args.end(), "--help") != args.end()) {
    std::cout << usage();
    return 0;
  }
  if (std::find(args.begin(), args.end(), "--version") != args.end()) {
    std::cout << program << ' ' << kPrintcalVersion << '\n';
    return 0;
  }
  RemoveReplacementOnStop();
  try {
    run(args);
    return 0;
  } catch (const Refusal& e) {
    std::cerr << program << ": " << e.what() << "\nСправка: " << program << " --help\n";
    return kExitRefused;
  } catch (const std::exception& e) {
    std::cerr << program << ": " << e.what() << '\n';
    return kExitFailed;
  }
}

void TakeOptionValue(const std::vector<std::string>& args, size_t& i, std::optional<std::string>& value) {
  const std::string& option = args[i];
  if (i + 1 == args.size()) throw Refusal(option + ": нет значения");
  if (value.has_value()) throw Refusal(option + " указан дважды");
  value = args[++i];
}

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

std::ifstream OpenInputFile(const std::string& file) {
  std::ifstream input;
  std::error_code ignored;
  const std::filesystem::path path = Utf8Path(file);
  if (!std::filesystem::is_directory(path, ignored)) input.open(path, std::ios::binary);
  if (!input.is_open()) throw FileFailure("Ошибка открытия файла " + file);
  return input;
}

std::filesystem::path ReplacedFile(const std::string& target) {
  std::error_code ignored;
  std::filesystem::path path = Utf8Path(target);
  if (std::filesystem::is_symlink(path, ignored)) path = std::filesystem::canonical(path, ignored);
  if (path.empty()) throw FileFailure("Ошибка создания файла " + target);
  return path;
}
