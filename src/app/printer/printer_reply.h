// The reply interpreter: every line the printer sends and every status line of the transport
// ("COM PORT OPEN", "NO OPEN COM PORT", "TIME OUT", "COM PORT CLOSE") is logged and read into the
// online state, the pending command and the four printer-state records. What the window shows of it
// (the online label, the hot-end temperature, the graph, the heating colour) it tells a listener.
#pragma once

#include <optional>
#include <string>

#include "gcode/printer_report.h"

// What the interpreter read, for whoever shows it. Calls come on the user-interface thread, often
// from inside a command wait.
class TPrinterReplyListener {
 public:
  // The printer said it is there ("start", "echo", an acknowledgement on the open port).
  virtual void PrinterCameOnline() = 0;
  // The link went down (the port closed or the printer stopped answering); the state is reset.
  virtual void PrinterWentOffline() = 0;
  // The firmware reported an error: the listener closes the link (a nested "COM PORT CLOSE" follows),
  // then shows the error.
  virtual void PrinterFailed() = 0;
  // The answer to the temperature query, °C.
  virtual void HotEndTemperatureRead(double celsius) = 0;
  // Any temperature report: the query's answers, and the reports the firmware prints by itself while
  // it heats (M109, M190) or tunes a heater; `bed` when the line reports a heated bed.
  virtual void TemperatureReported(const THotEndReading& hotEnd,
                                   const std::optional<THotEndReading>& bed) = 0;

 protected:
  ~TPrinterReplyListener() = default;
};

// The window installs itself while it lives. Without a listener a printer error closes the link all
// the same.
void SetPrinterReplyListener(TPrinterReplyListener* listener);
// Removes `listener` if it is the one installed (a window going after a newer one leaves it); true then.
bool RemovePrinterReplyListener(const TPrinterReplyListener* listener);

// Interprets one line (code page 1251, without its line end). Installed as PrinterLineHandler.
void PrinterReply(const std::string& line);
// The link went down: offline, the reported settings forgotten, the listener told.
void ResetPrinterState();
