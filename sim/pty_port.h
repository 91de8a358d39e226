// The virtual printer's end of a pseudo-terminal: the master side, the device path a client opens,
// and notice of a client opening and closing that device. Linux only.
//
// Open detection: an inotify watch on the device reports every open and close of it by any
// process, in order, so a quick close and reopen is seen as two events (polling the master for a
// hang-up would miss it). The simulator keeps no descriptor of the device open itself, so the first
// open is the client's. The device is in raw mode (no echo, no line-end translation) for every
// client; a client that changed its settings leaves raw mode restored behind it when it closes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

class PtyPort {
 public:
  enum class Event { Opened, Closed };

  PtyPort();  // throws std::system_error
  ~PtyPort();
  PtyPort(const PtyPort&) = delete;
  PtyPort& operator=(const PtyPort&) = delete;

  const std::string& devicePath() const { return devicePath_; }
  int masterFd() const { return master_; }
  int watchFd() const { return watch_; }
  bool clientPresent() const { return opens_ > 0; }

  // Reads the watch: the client's arrivals and departures since the last call, in order.
  std::vector<Event> takeEvents();
  struct Input {
    std::string bytes;    // what the client has written, as far as it has arrived
    bool hungUp = false;  // the client has just closed the device
  };
  // At most maxBytes (and at most one chunk) of what is waiting.
  Input readAvailable(std::size_t maxBytes);
  // Writes as much of bytes as the device takes at once and returns how much that was.
  std::size_t writeSome(std::string_view bytes);
  // A client has left: drop what it did not read and what it wrote, and restore raw mode.
  void resetForNextClient();

 private:
  void resync();

  int master_ = -1;
  int watch_ = -1;
  std::string devicePath_;
  int opens_ = 0;  // open descriptors of the device held by clients
};
