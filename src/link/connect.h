// Printer connection and command channel (module connect): connect and disconnect, cut received
// text into lines for PrinterLineHandler, send commands with their echo, wait for "ok".
// The four printer-state records filled by the reply interpreter live here too.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "gcode/gcode.h"
#include "link/abort_exception.h"
#include "link/my_COMPort.h"

extern bool PrinterOnline;           // the printer has said "start" or "echo" since it was last offline
extern std::string PendingCommand;   // code of the command still waiting for its "ok"
extern std::string PrinterPortName;  // port of the last successful PrinterConnect
extern int32_t PrinterBaudRate;      // baud rate of the last PrinterConnect
extern TTextHandler PrinterLineHandler;  // receives every line (set to PrinterReply before connecting)
extern bool TerminalLogEnabled;      // off while the speed test runs
extern int CommandWaitDepth;         // SendGCodeWait calls in progress (a nested wait counts again)

extern TGCode StepsPerUnit;     // last M92 report
extern TGCode ProbeOffset;      // last M851 report
extern TGCode CurrentPosition;  // last line answering M114 or G28
extern TGCode EndstopState;     // HasX/HasY/HasZ: min endstop reported triggered
extern TGCode MaxFeedRate;  // last M203 report (feed-rate limits, mm/s)

// Where LogToTerminal writes (installed by the main window); bytes are code page 1251.
extern TTextHandler TerminalSink;
// Shown by SendGCodeOrWarn when the printer is offline (installed by the main window).
extern std::function<void()> OfflineNoticeHandler;
// While a print streams a file, every command of the rest of the program goes to it (framed between
// the file's lines) instead of onto the line: returns true when it took the command. Set by the print.
extern std::function<bool(const std::string& command, bool quiet)> CommandDiverter;

// Opens the port; a printer that has not said a word 3 s later is asked "M115" once.
void PrinterConnect(const std::string& portName, int32_t baudRate);
void PrinterDisconnect();
void SplitReplyLines(const std::string& text);
bool SendGCode(const std::string& command);          // throws AbortException while offline
bool SendGCodeOrWarn(const std::string& command);    // false (after the notice) while offline
// SendGCode without the echo, for a query the program repeats on its own: the reply interpreter keeps
// its answer out of the terminal too, so the log shows what the user and the tools did.
bool SendGCodeQuiet(const std::string& command);     // throws AbortException while offline
bool SendGCodeWait(const std::string& command, uint32_t timeOutMs);  // throws AbortException while offline
// SendGCodeWait once every command still unacknowledged (jog steps, the endstops switched as a
// click took the focus, a temperature query) has had its "ok": one of those would otherwise end this
// wait before the answer came. Each of the two waits has the time-out.
bool SendGCodeWaitInTurn(const std::string& command, uint32_t timeOutMs);

// How a wait for a long command ended.
enum class TLongWaitEnd { kAnswered, kStopped, kSilent, kTimedOut, kOffline };
// SendGCodeWaitInTurn for a long command (homing, bed probing) that tells it is alive with
// "echo:busy: processing" every few seconds: the wait gives up when the printer has said nothing for
// silenceMs, at the latest after boundMs, and when `stop` turns true (a stop button).
TLongWaitEnd SendGCodeWaitAlive(const std::string& command, uint32_t silenceMs, uint32_t boundMs,
                                const std::function<bool()>& stop);
void LogToTerminal(const std::string& text, bool force);

// Current firmware prints its settings (M92, M203, M851) only when asked: sends "M503" and waits for
// the report, which the reply interpreter takes into the records. False when the printer is offline
// or did not finish the report in time.
bool RequestSettingsReport();

// How long ago the printer last sent anything. Firmware busy with a long command keeps talking (busy
// messages, temperature reports every second or two); a silent one is idle or gone.
uint32_t MsSinceLastReply();

// Milliseconds of the monotonic clock as a 32-bit count that wraps, like the system tick counter;
// SendGCodeWait takes its elapsed time as the unsigned difference of two counts.
uint32_t TickCountMs();
// Added to every count; tests move it so that the count wraps during a wait.
extern uint32_t TickCountOffsetMs;
