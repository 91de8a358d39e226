#include "app/page_tower.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QFile>
#include <QFileDialog>
#include <QUrl>
#include <utility>

#include "app/form1.h"
#include "tools/temp_column.h"
#include "ui/checks.h"
#include "ui/notice.h"
#include "ui_form1.h"

std::function<QString()> TempColumnChooseFile = [] {
  return QFileDialog::getOpenFileName(MainForm(), QString(), QString(),
                                      QStringLiteral("Файлы gcode (*.gcode);;Все файлы (*)"));
};

std::function<void(const QString&)> TempColumnOpenResult = [](const QString& path) {
  QDesktopServices::openUrl(QUrl::fromLocalFile(path));
};

void TForm1::ButtonTempColumnClick() {
  // Every entry is checked, so each faulty one is flagged, not only the first.
  const bool fromOk = CheckIntEdit(ui->TDBEditTFrom);
  const bool toOk = CheckIntEdit(ui->TDBEditTTo);
  const bool stepOk = CheckIntEdit(ui->TDBEditTStep);
  if (!fromOk || !toOk || !stepOk) return;
  TempColumnStart(EditIntValue(ui->TDBEditTFrom), EditIntValue(ui->TDBEditTTo),
                  EditIntValue(ui->TDBEditTStep), ui->CheckBoxBorderInTempColumn->isChecked());
}

void TempColumnStart(int32_t bound1, int32_t bound2, int32_t step, bool notch) {
  if (bound2 > bound1) std::swap(bound1, bound2);
  if (step < 1) {
    ShowNotice(QStringLiteral("Шаг должен быть не меньше 1."), true, kLightRed);
    return;
  }
  if (!TempColumnLevelsAllowed(bound1, bound2, step)) {
    ShowNotice(QStringLiteral("Должно быть не больше 10 температур."), true, kLightRed);
    return;
  }
  const QString path = TempColumnChooseFile();
  if (path.isEmpty()) return;
  TempColumnProcess(path, bound1, bound2, step, notch);
}

void TempColumnProcess(const QString& path, int32_t max, int32_t min, int32_t step, bool notch) {
  const std::string input = QFile::encodeName(path).toStdString();
  const std::string output = TempColumnOutputName(input, max, min, step);
  try {
    TempColumnRewriteFile(input, output, max, min, step, notch);
  } catch (const TempColumnOpenError&) {
    ShowNotice(QStringLiteral("Ошибка открытия файла ") + path, true, kLightRed);
    return;
  } catch (const TempColumnNoLevelsError&) {
    ShowNotice(QString::fromUtf8(kTempColumnNoLevels), true, kLightRed);
    return;
  }
  const QString outputPath = QFile::decodeName(QByteArray::fromStdString(output));
  ShowNotice(QStringLiteral("Файл обработан, новый файл: ") + outputPath, true, TooltipColour());
  TempColumnOpenResult(outputPath);
}
