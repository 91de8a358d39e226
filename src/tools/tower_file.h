// A tower rewrite from one file into another, shared by the tower rewriters. Plain C++.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <stdexcept>
#include <string>

// A path given as UTF-8 text, as the programs pass file names on every platform (on Windows a
// plain std::string path would be read in the system's 8-bit code page).
std::filesystem::path Utf8Path(const std::string& utf8);

// The input of a file rewrite could not be opened (missing, unreadable or a folder). Its message is
// "Ошибка открытия файла " followed by the path. Nothing has been created.
class TowerOpenError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The input never reaches the first level boundary; the message says so.
class TowerNoLevelsError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The refusal of a file that never reaches the first level boundary of levels `heightMm` high:
// "Не найдено ни одного перемещения выше <height> мм, файл не обработан."
std::string TowerNoLevelsMessage(double heightMm);

// Rewrites the file `inputPath` into `outputPath` (UTF-8 paths; created or truncated) with `rewrite`, which
// returns how many level boundaries the input reached. Throws TowerOpenError when the input cannot
// be opened, before the output is touched; std::runtime_error with "Ошибка создания файла ",
// "Ошибка чтения файла " or "Ошибка записи файла " and the path when the output cannot be created or
// either file fails later. What was written before a failure stays. A file that reaches no boundary
// leaves no output and throws TowerNoLevelsError with `noLevelsMessage`. Returns the boundaries.
int64_t RewriteTowerFile(const std::string& inputPath, const std::string& outputPath,
                         const std::function<int64_t(std::istream&, std::ostream&)>& rewrite,
                         const std::string& noLevelsMessage);
