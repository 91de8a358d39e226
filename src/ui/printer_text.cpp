#include "ui/printer_text.h"

#include <QStringEncoder>

std::string PrinterText(const QString& text) {
  QStringEncoder encoder("windows-1251");
  const QByteArray bytes = encoder(text);
  return bytes.toStdString();
}
