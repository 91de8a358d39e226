// Real printer firmware for the window tests: Marlin, built natively with its simulator layer,
// served on a pseudo-terminal by its bridge (marlin-pty-bridge.py), and a fixture that connects the
// window to it. The firmware runs in real time: moves take as long as on a printer.
#pragma once

#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>
#include <string>

#include "app/app_fixture.h"

// The bridge and its firmware, in a temporary folder of their own (port link, EEPROM, traffic log).
class MarlinPrinter {
 public:
  // Starts the bridge with these options ("--fresh", "--reset-on-open": see the bridge; without the
  // reset the board acts like one with native USB and greets nobody who opens the port later).
  // Port() stays empty when the bridge did not come up.
  explicit MarlinPrinter(const QStringList& options);
  // Stops the bridge, which stops its firmware.
  ~MarlinPrinter();
  MarlinPrinter(const MarlinPrinter&) = delete;
  MarlinPrinter& operator=(const MarlinPrinter&) = delete;

  // The port name to enter: a link to the pseudo-terminal.
  const QString& Port() const { return port_; }

  // The firmware's process vanishes at once, bridge and all (a crash, a cable torn out): nothing
  // is closed in order.
  void Kill();

  // Lines the firmware sent to the host, and lines the host sent to the firmware, in order.
  QStringList FirmwareLines() const { return TrafficLines(QStringLiteral("FW>")); }
  QStringList HostLines() const { return TrafficLines(QStringLiteral(">FW")); }
  // Both directions in the order they happened: "FW> line" from the firmware, ">FW line" to it.
  QStringList TrafficInOrder() const;
  // The whole traffic log, with the bridge's own events (shown when a test fails).
  QString TrafficLog() const;

 private:
  QStringList TrafficLines(const QString& tag) const;
  QString LogPath() const;

  QTemporaryDir dir_;
  QProcess bridge_;
  QString port_;
};

// True when `expected` appear in `lines` in this order (other lines may come between them).
bool ContainsInOrder(const QStringList& lines, const QStringList& expected);

// A fresh window and a firmware whose EEPROM holds its defaults, rebooting whenever the port is opened, as
// USB boards with an auto-reset do.
class FirmwareTest : public AppFixture {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Connects and waits until the printer is online.
  bool ConnectOnline();
  // True once the firmware has sent a line starting with `start`, within timeoutMs.
  bool WaitForFirmwareLine(const QString& start, int timeoutMs = kEventuallyMs);
  // Types the command into the command line and presses the send button.
  void TypeCommand(const QString& command);
  // The terminal's lines after the last ">command", up to and including the next "ok" (or "ok …");
  // empty until that has come. That "ok" ends this command's answer only when every command sent
  // before it has had its own.
  QStringList ReplyInTerminal(const QString& command);
  // Waits until every command the terminal shows as sent since the port opened has been answered
  // there with an "ok".
  bool WaitAllAnswered(int timeoutMs = kEventuallyMs);
  // Waits until the terminal holds the whole answer to the last `command` and returns it.
  QStringList WaitForReply(const QString& command, int timeoutMs = kEventuallyMs);
  // The terminal as text, for failure messages.
  std::string TerminalText();

  std::unique_ptr<MarlinPrinter> printer;
};
