// The virtual printer's event loop (see sim_loop.h).
#include "sim/sim_loop.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <iostream>
#include <optional>

#include "sim/byte_corruption.h"
#include "sim/device_link.h"
#include "sim/firmware.h"
#include "sim/pty_port.h"
#include "sim/reply_faults.h"
#include "sim/reply_writer.h"
#include "sim/serial_receiver.h"
#include "sim/transcript.h"

namespace {

using Clock = std::chrono::steady_clock;

// Between the client's close and the kernel's notice of it the master reports a hang-up; the port
// is left out of the wait that long instead of waking the loop over and over.
constexpr auto kHangupRecheck = std::chrono::milliseconds(5);
// The loop wakes at least this often (real seconds), which keeps time conversions small.
constexpr double kMaxWaitS = 1.0;
constexpr std::size_t kStdinChunkBytes = 256;
// What a client writes while the receive buffer is full is read in chunks this large to be lost.
constexpr std::size_t kOverflowChunkBytes = 4096;

volatile std::sig_atomic_t gStopRequested = 0;

void OnStopSignal(int) {
  gStopRequested = 1;
}

class Simulator {
 public:
  explicit Simulator(const SimOptions& options)
      : options_(options),
        start_(Clock::now()),
        link_(options.linkPath, port_.devicePath()),
        transcript_(options.logPath),
        firmware_(options),
        faults_(options.faults),
        writer_(options.faults.chunked,
                std::chrono::duration_cast<Clock::duration>(
                    std::chrono::duration<double, std::milli>(options.replyDelayMs)),
                options.faults.seed),
        receiver_(options.rxBufferBytes),
        corruption_(options.faults.corruptEveryBytes, options.faults.seed) {
    // Power-on: the board boots before anyone can know its port, so nobody hears this greeting.
    firmware_.reset(0);
    firmware_.takeReplies();
  }

  const std::string& devicePath() const { return port_.devicePath(); }

  int run(const sigset_t& waitMask) {
    while (!gStopRequested) {
      const Clock::time_point now = Clock::now();
      handlePortEvents(now);
      firmware_.advance(simS(now));
      readInput(now);
      sendReplies(now);
      if (port_.clientPresent()) writer_.write(port_, now);
      if (!wait(now, waitMask)) break;
    }
    transcript_.note("stopped", realS(Clock::now()));
    return 0;
  }

 private:
  double realS(Clock::time_point t) const { return std::chrono::duration<double>(t - start_).count(); }
  double simS(Clock::time_point t) const { return realS(t) * options_.timeScale; }

  void handlePortEvents(Clock::time_point now) {
    for (const PtyPort::Event event : port_.takeEvents()) {
      if (event == PtyPort::Event::Opened) {
        transcript_.note("port opened", realS(now));
        hangupUntil_ = {};
        firmware_.portOpened(simS(now));
      } else {
        transcript_.note("port closed", realS(now));
        port_.resetForNextClient();
        writer_.clear();
        receiver_.flush();
      }
    }
  }

  bool portWatched(Clock::time_point now) const { return port_.clientPresent() && now >= hangupUntil_; }

  // As a firmware's main loop: lines come out of the receive buffer while the command queue has room,
  // the buffer takes from the wire what fits, and commands that finish at once make room for more.
  // Once the buffer is full and the queue takes nothing, what the client sends is lost.
  void readInput(Clock::time_point now) {
    while (portWatched(now)) {
      takeLines(now);
      if (receiver_.room() == 0) break;
      std::optional<std::string> bytes = readPort(receiver_.room(), now);
      if (!bytes) return;
      receiver_.store(*bytes);
    }
    while (portWatched(now) && receiver_.room() == 0 && !firmware_.wantsInput()) {
      const std::optional<std::string> lost = readPort(kOverflowChunkBytes, now);
      if (!lost) return;
      transcript_.note("receive buffer full: " + std::to_string(lost->size()) + " bytes lost", realS(now));
    }
  }

  void takeLines(Clock::time_point now) {
    while (firmware_.wantsInput()) {
      const std::optional<std::string> line = receiver_.nextLine();
      if (!line) return;
      transcript_.received(*line, realS(now));
      if (firmware_.receiveLine(*line, simS(now)) == Firmware::AfterLine::FlushReceiveBuffer)
        receiver_.flush();
      firmware_.advance(simS(now));
    }
  }

  // Bytes off the wire, as the firmware receives them: corrupted when asked, and seen by the firmware's
  // emergency parser before anything else. Nothing when the client has nothing more to say.
  std::optional<std::string> readPort(std::size_t maxBytes, Clock::time_point now) {
    PtyPort::Input input = port_.readAvailable(maxBytes);
    if (input.hungUp) hangupUntil_ = now + kHangupRecheck;
    if (input.bytes.empty()) return std::nullopt;
    if (corruption_.apply(input.bytes) > 0) transcript_.note("received byte corrupted", realS(now));
    firmware_.bytesArrived(input.bytes, simS(now));
    return std::move(input.bytes);
  }

  void sendReplies(Clock::time_point now) {
    for (const std::string& line : firmware_.takeExecutedLines()) transcript_.executed(line, realS(now));
    for (const std::string& note : firmware_.takeNotes()) transcript_.note(note, realS(now));
    const std::string lineEnd = options_.crlf ? "\r\n" : "\n";
    for (const std::string& reply : firmware_.takeReplies()) {
      if (!port_.clientPresent()) {  // a real printer talks to the void too
        transcript_.note("nobody has the port open; reply lost: " + reply, realS(now));
        continue;
      }
      const ReplyFaults::Outcome outcome = faults_.apply(reply);
      if (outcome.okDropped) transcript_.note("ok dropped", realS(now));
      for (const std::string& line : outcome.lines) {
        if (writer_.queue(line + lineEnd, now)) {
          transcript_.sent(line, realS(now));
        } else {
          transcript_.note("client does not read; reply dropped: " + line, realS(now));
        }
      }
    }
  }

  // Waits for the port, the watch, standard input or the next deadline. False when standard input
  // has closed and the options say to end then.
  bool wait(Clock::time_point now, const sigset_t& waitMask) {
    pollfd fds[3];
    nfds_t count = 0;
    fds[count++] = {port_.watchFd(), POLLIN, 0};
    const nfds_t masterIndex = count;
    short masterEvents = 0;
    if (portWatched(now)) {
      masterEvents |= POLLIN;  // always: bytes that find the receive buffer full are lost
      if (writer_.due(now)) masterEvents |= POLLOUT;
    }
    if (masterEvents != 0) fds[count++] = {port_.masterFd(), masterEvents, 0};
    const nfds_t stdinIndex = count;
    if (options_.exitOnStdinEof) fds[count++] = {STDIN_FILENO, POLLIN, 0};

    const double waitS = std::clamp(waitSeconds(now), 0.0, kMaxWaitS);
    timespec timeout{};
    timeout.tv_sec = static_cast<time_t>(waitS);
    timeout.tv_nsec = static_cast<long>((waitS - static_cast<double>(timeout.tv_sec)) * 1e9);
    if (ppoll(fds, count, &timeout, &waitMask) <= 0) return true;

    if (masterEvents != 0 && (fds[masterIndex].revents & POLLHUP) && !(fds[masterIndex].revents & POLLIN)) {
      hangupUntil_ = Clock::now() + kHangupRecheck;
    }
    if (options_.exitOnStdinEof && fds[stdinIndex].revents != 0) {
      char buffer[kStdinChunkBytes];
      if (read(STDIN_FILENO, buffer, sizeof buffer) <= 0) return false;
    }
    return true;
  }

  double waitSeconds(Clock::time_point now) const {
    double waitS = kMaxWaitS;
    if (const std::optional<double> wakeS = firmware_.nextWakeS(simS(now))) {
      waitS = std::min(waitS, (*wakeS - simS(now)) / options_.timeScale);
    }
    if (const auto dueAt = writer_.nextDueAt(now)) {
      waitS = std::min(waitS, std::chrono::duration<double>(*dueAt - now).count());
    }
    if (port_.clientPresent() && now < hangupUntil_) {
      waitS = std::min(waitS, std::chrono::duration<double>(hangupUntil_ - now).count());
    }
    return waitS;
  }

  const SimOptions options_;
  const Clock::time_point start_;
  PtyPort port_;
  DeviceLink link_;
  Transcript transcript_;
  Firmware firmware_;
  ReplyFaults faults_;
  ReplyWriter writer_;
  SerialReceiver receiver_;
  ByteCorruption corruption_;
  Clock::time_point hangupUntil_{};
};

}  // namespace

int RunSimulator(const SimOptions& options) {
  // The stop signals are blocked except inside ppoll(), so one that arrives is never missed.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  for (const int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&stopSignals, s);
  sigset_t waitMask;
  sigprocmask(SIG_BLOCK, &stopSignals, &waitMask);
  struct sigaction onStop {};
  onStop.sa_handler = OnStopSignal;
  for (const int s : {SIGINT, SIGTERM, SIGHUP}) sigaction(s, &onStop, nullptr);
  std::signal(SIGPIPE, SIG_IGN);

  Simulator simulator(options);
  std::cout << simulator.devicePath() << std::endl;
  return simulator.run(waitMask);
}
