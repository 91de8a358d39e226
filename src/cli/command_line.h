// What printcal's command-line programs share: the frame of main() (--help, --version, the exit
// codes and how faults are told), options with a value, the numbers they take, and the file a
// written result replaces. Plain C++.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

constexpr int kExitFailed = 1;   // a file could not be read, used or written
constexpr int kExitRefused = 2;  // the options cannot be used; nothing was written

// Options or numbers that cannot be used; the message says which.
class Refusal : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Runs a command-line program named `program`. "--help" anywhere prints `usage()` and "--version"
// "<program> <version>", both ending with 0; otherwise `run` gets the arguments as UTF-8 text (on
// Windows too, where main()'s are in the 8-bit code page) and a stop from outside removes the
// temporary file of a file replacement. A Refusal ends with kExitRefused and the message and
// "Справка: <program> --help" on stderr, any other exception with kExitFailed and its message, each
// after "<program>: ". Returns the exit code for main().
int RunCommandLine(std::string_view program, int argc, char** argv, const std::function<std::string()>& usage,
                   const std::function<void(const std::vector<std::string>& args)>& run);

// The options a program takes.
struct OptionRules {
  std::vector<std::string_view> single;    // with a value, at most once
  std::vector<std::string_view> repeated;  // with a value, any number of times
  std::vector<std::string_view> flags;     // without a value
};

// What a command line says: the options given, with their values in order, and the words that are
// no option (an argument after an option with a value is that value, even when it starts with "-").
struct CommandLine {
  std::map<std::string, std::vector<std::string>, std::less<>> options;  // a flag has no value
  std::vector<std::string> words;

  // The value of a single option, or none when it was not given.
  std::optional<std::string> Value(std::string_view option) const;
  std::vector<std::string> Values(std::string_view option) const;
  bool Has(std::string_view option) const;
};

// Reads the arguments by the rules. Throws Refusal "<option>: нет значения" for a value missing at
// the end, "<option> указан дважды" for a single option given again and "неизвестный параметр
// <option>" for anything else that starts with "-" (a lone "-" is a word).
CommandLine ReadCommandLine(const std::vector<std::string>& args, const OptionRules& rules);

// The number an option's text holds. Throw Refusal "<name>: здесь должно быть целое число, а не "…""
// or "<name>: здесь должно быть число, а не "…"".
int32_t ReadNumberOption(std::string_view name, const std::string& text);
double ReadDecimalOption(std::string_view name, const std::string& text);

// The file `file` (UTF-8) opened for reading bytes. Throws FileFailure "Ошибка открытия файла <file>"
// when it is missing, unreadable or a folder.
std::ifstream OpenInputFile(const std::string& file);

// The file that writing `target` (UTF-8) replaces: the target, or the file it links to. Throws
// FileFailure "Ошибка создания файла <target>" when a link leads nowhere.
std::filesystem::path ReplacedFile(const std::string& target);
