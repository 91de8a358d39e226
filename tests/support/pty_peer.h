// A pseudo-terminal that stands in for a printer on a serial line. The code under test opens
// SlavePath() as its serial port; the test plays the printer on the master end, inside the Qt event
// loop of the test thread: it reads the lines the program writes, answers them by script, writes
// replies of its own, and closes the master end to pull the plug.
//
// The peer keeps a descriptor of the slave end open itself, so the master never sees a hang-up
// while the program has its port closed; bytes written then wait for the program's next open.
#pragma once

#include <termios.h>

#include <QSocketNotifier>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

class PtyPeer {
 public:
  // Answers one line the program wrote (without its CR LF); the bytes returned are written back,
  // nothing when empty.
  using Responder = std::function<std::string(const std::string& line)>;

  PtyPeer();  // throws std::runtime_error when no pseudo-terminal can be had
  ~PtyPeer();
  PtyPeer(const PtyPeer&) = delete;
  PtyPeer& operator=(const PtyPeer&) = delete;

  // The device to open, such as "/dev/pts/3".
  const std::string& SlavePath() const { return slavePath_; }

  // Sends bytes to the program. What the terminal cannot take at once follows from the event loop.
  void Write(std::string_view bytes);

  // Scripted printer: every line the program writes goes to the responder.
  void SetResponder(Responder responder);
  // Shorthand script: a line exactly `line` is answered with `reply`; other lines get nothing.
  void Answer(const std::string& line, const std::string& reply);

  // Every byte the program has written so far, as written (CR LF included).
  std::string Received();
  // Forgets what has been received, lines included.
  void ClearReceived();
  // The next line the program writes, without its line end; waits up to timeoutMs, processing Qt
  // events. Empty when none came.
  std::optional<std::string> NextLine(int timeoutMs);

  // The line settings of the terminal as the program last left them (speed, character size...).
  termios SlaveSettings() const;

  // Pulls the plug: the master end closes, as a USB adapter that is unplugged.
  void CloseMaster();
  bool MasterOpen() const { return master_ >= 0; }

 private:
  void ReadMaster();
  void FlushPending();

  int master_ = -1;
  int slave_ = -1;
  std::string slavePath_;
  std::unique_ptr<QSocketNotifier> readNotifier_;
  std::unique_ptr<QSocketNotifier> writeNotifier_;
  std::string received_;
  std::string partialLine_;
  std::deque<std::string> lines_;
  std::string pending_;  // bytes for the program that the terminal could not take yet
  Responder responder_;
};

// Processes Qt events, sleeping while there are none, until `done` holds or timeoutMs has passed.
// Returns done() as it stands at the end.
bool ProcessEventsUntil(const std::function<bool()>& done, int timeoutMs);

// Processes Qt events for `ms` milliseconds.
void ProcessEventsFor(int ms);
