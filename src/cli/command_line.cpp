// The command-line programs' common frame; see command_line.h.
#ifdef _WIN32
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>
#endif

#include <algorithm>
#include <exception>
#include <iostream>

#include "buildinfo/build_info.h"
#include "cli/command_line.h"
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
  // The array and its strings are one block, released by the single LocalFree below. Entry 0 is
  // the program's name, so the loop starts at 1.
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> args;
  for (int i = 1; i < count; ++i) {
    // With length -1 the count includes the closing zero: "ab" gives 3, so the string gets 2
    // characters and the second call's zero lands on the string's own terminator. A failed count
    // of 0 becomes an empty argument instead of wrapping below zero.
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
  // Looked for before any option rule applies, so help wins over --version and over faulty
  // options, and even "-o --help" prints it.
  if (std::find(args.begin(), args.end(), "--help") != args.end()) {
    std::cout << usage();
    return 0;
  }
  if (std::find(args.begin(), args.end(), "--version") != args.end()) {
    std::cout << program << ' ' << kPrintcalVersion << '\n';
    return 0;
  }
  // Must precede run, which may create a FileReplacement; on Windows this also initialises the
  // lock that Commit enters.
  RemoveReplacementOnStop();
  // Refusal is itself a std::exception, so its handler has to come first; otherwise refusals would
  // end with kExitFailed. FileFailure falls to the second handler.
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

std::optional<std::string> CommandLine::Value(std::string_view option) const {
  const auto found = options.find(option);
  // A flag is stored with an empty list, so it yields none here; Has tells whether it was given.
  if (found == options.end() || found->second.empty()) return std::nullopt;
  return found->second.back();
}

std::vector<std::string> CommandLine::Values(std::string_view option) const {
  const auto found = options.find(option);
  return found == options.end() ? std::vector<std::string>{} : found->second;
}

bool CommandLine::Has(std::string_view option) const {
  return options.find(option) != options.end();
}

CommandLine ReadCommandLine(const std::vector<std::string>& args, const OptionRules& rules) {
  const auto among = [](const std::vector<std::string_view>& names, const std::string& arg) {
    return std::find(names.begin(), names.end(), arg) != names.end();
  };
  CommandLine line;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const bool single = among(rules.single, arg);
    if (single || among(rules.repeated, arg)) {
      if (i + 1 == args.size()) throw Refusal(arg + ": нет значения");
      if (single && line.Has(arg)) throw Refusal(arg + " указан дважды");
      // Steps past the value, so the loop never examines it as an option: "--from -5" stores "-5".
      line.options[arg].push_back(args[++i]);
    } else if (among(rules.flags, arg)) {
      // Indexing alone creates the key with an empty list, which is what Has looks for; repeating
      // a flag changes nothing.
      line.options[arg];
    } else if (arg.size() > 1 && arg.front() == '-') {
      throw Refusal("неизвестный параметр " + arg);
    } else {
      line.words.push_back(arg);
    }
  }
  return line;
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
  // On POSIX systems a folder may open as a stream and fail only on reading, so it is left
  // unopened and reported below. A missing file fails in open.
  if (!std::filesystem::is_directory(path, ignored)) input.open(path, std::ios::binary);
  if (!input.is_open()) throw FileFailure("Ошибка открытия файла " + file);
  return input;
}

std::filesystem::path ReplacedFile(const std::string& target) {
  std::error_code ignored;
  std::filesystem::path path = Utf8Path(target);
  // Renaming over a link would replace the link itself, so it is resolved first. A failed
  // canonical returns an empty path, caught below; a target that does not exist yet passes
  // unchanged.
  if (std::filesystem::is_symlink(path, ignored)) path = std::filesystem::canonical(path, ignored);
  if (path.empty()) throw FileFailure("Ошибка создания файла " + target);
  return path;
}
