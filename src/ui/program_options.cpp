// printcal --help, --version and --paths.
#include "ui/program_options.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QString>
#include <string_view>

#include "buildinfo/build_info.h"
#include "ui/data_files.h"
#include "ui/settings.h"

namespace {

constexpr std::string_view kHelp =
    "Использование: printcal [--help | --version | --paths]\n"
    "Калибровка 3D принтера: температурная башня, подача прутка, ноль стола, расчёт пластика,\n"
    "скорости осей. Без параметров открывает окно программы.\n"
    "  --paths    показать, где программа нашла свои файлы и где хранит настройки\n"
    "  --version  показать версию\n"
    "  --help     эта справка\n";

QString NotFoundIfEmpty(const QString& path) { return path.isEmpty() ? QStringLiteral("не найден") : path; }

// Each data file as the program's buttons and checks will look it up, then the settings file.
void WritePaths(std::ostream& out) {
  const QString programFolder = QCoreApplication::applicationDirPath();
  const struct {
    const char* label;
    QString path;
  } lines[] = {
      {"Папка данных", DataFolderOf(programFolder)},
      {"Звук ошибки", NotFoundIfEmpty(FindDataFile(kWarningSoundFile))},
      {"Модель столба", NotFoundIfEmpty(FindDataFile(kTowerModelDocument))},
      {"Схема подключения", NotFoundIfEmpty(FindDataFile(kWiringDocument))},
      {"Значок", NotFoundIfEmpty(FindDataFile(kWindowIconFile))},
      {"Перевод Qt", NotFoundIfEmpty(FindDataFile(kQtTranslationFile))},
      {"Настройки", SettingsFile()},
  };
  for (const auto& line : lines) out << line.label << ": " << line.path.toStdString() << '\n';
}

}  // namespace

void NameProgram() {
  QCoreApplication::setApplicationName(QStringLiteral("printcal"));
  QCoreApplication::setApplicationVersion(QString::fromUtf8(kPrintcalVersion.data(), kPrintcalVersion.size()));
  // Lets the desktop match the window to its menu entry and icon.
  QGuiApplication::setDesktopFileName(QString::fromUtf8(kPrintcalAppId.data(), kPrintcalAppId.size()));
}

std::optional<int> AnswerProgramOption(int argc, char** argv, std::ostream& out) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help") {
      out << kHelp;
      return 0;
    }
    if (arg == "--version") {
      out << "printcal " << kPrintcalVersion << '\n';
      return 0;
    }
    if (arg == "--paths") {
      // The program's own path is known once an application object exists; no display is needed.
      QCoreApplication application(argc, argv);
      WritePaths(out);
      return 0;
    }
  }
  return std::nullopt;
}
