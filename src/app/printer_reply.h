// The reply interpreter: every line the printer sends and every status line of the transport
// ("COM PORT OPEN", "NO OPEN COM PORT", "TIME OUT", "COM PORT CLOSE") is logged and read into the
// online state, the online label, the hot-end temperature label and the four printer-state records.
#pragma once

#include <functional>
#include <string>

// Sees every line PrinterReply gets, before it is read (a page waiting for a particular answer).
extern std::function<void(const std::string& line)> PrinterReplyWatch;

// Interprets one line (code page 1251, without its line end). Installed as PrinterLineHandler.
void PrinterReply(const std::string& line);
// The link went down: offline, heating colour cleared, the reported settings forgotten.
void ResetPrinterState();
