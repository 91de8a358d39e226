/*
 * Carries text between QString and code page 1251 bytes, through UTF-16 both ways.
 */
#include "ui/printer_text.h"

#include "gcode/code_page_1251.h"

std::string PrinterText(const QString& text) {
  return Utf16ToCp1251(text.toStdU16String());
}

QString FromPrinterText(const std::string& bytes) {
  return QString::fromStdU16String(Cp1251ToUtf16(bytes));
}
