// Text for the printer link: commands, the port name and terminal lines travel as code page 1251
// bytes, the code page of the printer's own messages.
#pragma once

#include <QString>
#include <string>

std::string PrinterText(const QString& text);
QString FromPrinterText(const std::string& bytes);
