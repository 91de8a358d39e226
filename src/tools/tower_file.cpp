// A tower rewrite from one file into another; see tower_file.h.
#include "tools/tower_file.h"

#include <filesystem>
#include <fstream>
#include <system_error>

#include "gcode/gcode.h"

std::filesystem::path Utf8Path(const std::string& utf8) {
  // std::filesystem::path takes char8_t text as UTF-8, so the bytes are copied into a u8string
  // first.
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string TowerNoLevelsMessage(double heightMm) {
  return "Не найдено ни одного перемещения выше " + FormatGCodeNumber(heightMm) + " мм, файл не обработан.";
}

int64_t RewriteTowerFile(const std::string& inputPath, const std::string& outputPath,
                         const std::function<int64_t(std::istream&, std::ostream&)>& rewrite,
                         const std::string& noLevelsMessage) {
  std::error_code ignored;
  std::ifstream input;
  // On some systems a folder opens as a stream and fails only when read. Testing for it first
  // turns that into TowerOpenError, before the output is truncated.
  if (!std::filesystem::is_directory(Utf8Path(inputPath), ignored))
    input.open(Utf8Path(inputPath), std::ios::binary);
  if (!input.is_open()) throw TowerOpenError("Ошибка открытия файла " + inputPath);
  std::ofstream output(Utf8Path(outputPath), std::ios::binary | std::ios::trunc);
  if (!output.is_open()) throw std::runtime_error("Ошибка создания файла " + outputPath);
  const int64_t boundaries = rewrite(input, output);
  // Only bad() counts here, since reading to the end normally sets the eof and fail bits too.
  if (input.bad()) throw std::runtime_error("Ошибка чтения файла " + inputPath);
  // close() flushes the last buffered bytes, so a full disk may show only in the check after it.
  output.close();
  if (output.fail()) throw std::runtime_error("Ошибка записи файла " + outputPath);
  if (boundaries == 0) {
    // With an error code, a failed removal does not throw in place of TowerNoLevelsError.
    std::filesystem::remove(Utf8Path(outputPath), ignored);
    throw TowerNoLevelsError(noLevelsMessage);
  }
  return boundaries;
}
