#include "app/printer/printer_reply.h"

#include <string_view>

#include "gcode/gcode.h"
#include "link/connect.h"
#include "link/print_job.h"
#include "link/quiet_answers.h"
#include "link/reply_watch.h"
#include "print/reply_line.h"
#include "ui/notice.h"

namespace {

TPrinterReplyListener* Listener = nullptr;

bool Contains(const std::string& line, std::string_view part) {
  return line.find(part) != std::string::npos;
}

// Firmware acknowledges with "ok" alone or with "ok" followed by details ("ok T:210.0 /210.0").
bool AcknowledgesWithDetails(const std::string& line) { return line.starts_with("ok "); }

// An acknowledgement's details are the temperature or the planner's state ("ok P15 B3"): such a line
// fills a record only when it carries that record's own values, not by merely being parsed.
bool CarriesAxes(const TGCode& reply) { return reply.HasX || reply.HasY || reply.HasZ || reply.HasE; }

// A printer that did not restart when the port opened says neither "start" nor "echo" until it is
// asked; its answer to M115, or any acknowledgement on the open port, shows that it is there.
bool ShowsPrinterThere(const std::string& line) {
  return (line == "ok" || AcknowledgesWithDetails(line) || Contains(line, "FIRMWARE_NAME")) && ComIsOpen();
}

void NoteEndstops(const std::string& line) {
  if (!Contains(line, "TRIGGERED")) return;
  if (Contains(line, "x_min")) EndstopState.HasX = true;
  if (Contains(line, "y_min")) EndstopState.HasY = true;
  if (Contains(line, "z_min")) EndstopState.HasZ = true;
}

void InterpretReply(const std::string& line) {
  // The periodic temperature query's answer stays out of the log; anything else said meanwhile does not.
  // A print's stream acknowledges every line: those "ok"s are counted on its panel instead.
  const bool hiddenByPrint = PrintHidesReply(line);
  if (!hiddenByPrint && !QuietAnswers.IsQuietAnswer(line)) LogToTerminal(line, false);

  // A board that restarted has forgotten every command it had not acknowledged.
  if (line == "start") QuietAnswers.Clear();
  if (Contains(line, "start") || Contains(line, "echo") || ShowsPrinterThere(line)) {
    if (Listener != nullptr) Listener->PrinterCameOnline();
    PrinterOnline = true;
  }
  if (Contains(line, "COM PORT CLOSE") || Contains(line, "TIME OUT")) ResetPrinterState();
  // The numbered stream's own errors are answered by sending again, and a board without EEPROM
  // refuses M500: neither is a broken printer.
  const TReplyKind kind = ClassifyReply(line).kind;
  if (kind == TReplyKind::kEepromDisabled) {
    ShowNotice(QStringLiteral("В прошивке принтера нет ЕЕПРОМ: значения не сохранены и действуют до "
                              "выключения принтера."),
               true, kLightRed);
  } else if (kind == TReplyKind::kFatalError) {
    if (Listener != nullptr) {
      Listener->PrinterFailed();
    } else {
      PrinterDisconnect();
      PrinterReply("COM PORT CLOSE");
    }
  }
  if (Contains(line, "cold extrusion prevented")) {
    ShowNotice(QStringLiteral("Включите нагрев сопла"), true, kLightRed);
  }
  if (line == "ok") {
    PendingCommand.clear();
    return;
  }

  TGCode reply;
  const std::string code = ParseGCodeLine(line, reply);
  const bool acknowledgement = AcknowledgesWithDetails(line);
  const bool fillsRecords = !acknowledgement || CarriesAxes(reply);
  if (fillsRecords) {
    if (code == "M92") ParseGCodeLine(line, StepsPerUnit);
    if (code == "M203") ParseGCodeLine(line, MaxFeedRate);
    if (code == "M851") ParseGCodeLine(line, ProbeOffset);
    if (PendingCommand == "M114" || PendingCommand == "G28") ParseGCodeLine(line, CurrentPosition);
  }
  if (Listener != nullptr) {
    if ((PendingCommand == "M105" || (hiddenByPrint && IsTemperatureReport(line))) && reply.HasT) {
      Listener->HotEndTemperatureRead(reply.T);
    }
    // Every temperature report goes onto the graph: the query's answers, and the reports the firmware
    // prints by itself while it heats (M109, M190) or tunes a heater.
    if (const auto reading = ReadHotEndReport(line)) {
      Listener->TemperatureReported(*reading, ReadBedReport(line));
    }
  }
  if (PendingCommand == "M119") NoteEndstops(line);

  // The details of an "ok ..." line belong to the command it acknowledges, so they are read first.
  if (acknowledgement) PendingCommand.clear();
}

}  // namespace

void SetPrinterReplyListener(TPrinterReplyListener* listener) { Listener = listener; }

bool RemovePrinterReplyListener(const TPrinterReplyListener* listener) {
  if (Listener != listener) return false;
  Listener = nullptr;
  return true;
}

void PrinterReply(const std::string& line) {
  // An error line closes the port: watchers read it before the close it causes, in the printer's order.
  if (ClassifyReply(line).kind == TReplyKind::kFatalError) {
    NotifyReplyWatches(line);
    InterpretReply(line);
    return;
  }
  InterpretReply(line);
  NotifyReplyWatches(line);
}

void ResetPrinterState() {
  PrinterOnline = false;
  ParseGCodeLine("", StepsPerUnit);
  ParseGCodeLine("", ProbeOffset);
  ParseGCodeLine("", MaxFeedRate);
  if (Listener != nullptr) Listener->PrinterWentOffline();
}
