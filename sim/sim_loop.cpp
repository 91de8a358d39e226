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

#include "sim/device_link.h"
#include "sim/firmware.h"
#include "sim/line_assembler.h"
#include "sim/pty_port.h"
#include "sim/reply_faults.h"
#include "sim/reply_writer.h"
#include "sim/transcript.h"

namespace {

using Clock = std::chrono::steady_clock;

// Between the client's close and the kernel's notice of it the master reports a hang-up; the port
// is left out of the wait that long instead of waking the loop over and over.
constexpr auto kHangupRecheck = std::chrono::milliseconds(5);
// The loop wakes at least this often (real seconds), which keeps time conversions small.
constexpr double kMaxWaitS = 1.0;
constexpr std::size_t kStdinChunkBytes = 256;

volatile std::sig_atomic_t gStopRequested = 0;

void OnStopSignal(int) { gStopRequested = 1; }

class Simulator {
 public:
  explicit Simulator(const SimOptions& options)
      : options_(options),
        start_(Clock::now()),
        link_(options.linkPath, port_.devicePath()),
        transcript_(options.logPath),
        firmware_(options),
        faults_(options.faults),
        writer_(options.faults.chunked, options.faults.seed) {
    // Power-on: the board boots before anyone can know its port, so nobody hears this greeting.
    firmware_.reset(0);
    firmware_.takeReplies();
  }

  const std::string& devicePath() const { return port_.devicePath(); }

  int run(const sigset_t& waitMask) {
    while (!gStopRequested) {
      const Clock::time_point now = Clock::now();
      handlePortEvents(now);
      readInput(now);
      firmware_.advance(simS(now));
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
        lines_.clear();
      }
    }
  }

  bool portWatched(Clock::time_point now) const { return port_.clientPresent() && now >= hangupUntil_; }

  void readInput(Clock::time_point now) {
    while (portWatched(now) && firmware_.wantsInput()) {
      PtyPort::Input input = port_.readAvailable();
      if (input.hungUp) hangupUntil_ = now + kHangupRecheck;
      if (input.bytes.empty()) return;
      for (const std::string& line : lines_.feed(input.bytes)) {
        transcript_.received(line, realS(now));
        firmware_.receiveLine(line, simS(now));
      }
    }
  }

  void sendReplies(Clock::time_point now) {
    const std::string lineEnd = options_.crlf ? "\r\n" : "\n";
    for (const std::string& reply : firmware_.takeReplies()) {
      if (!port_.clientPresent()) {  // a real printer talks to the void too
        transcript_.note("nobody has the port open; reply lost: " + reply, realS(now));
        continue;
      }
      const ReplyFaults::Outcome outcome = faults_.apply(reply);
      if (outcome.okDropped) transcript_.note("ok dropped", realS(now));
      for (const std::string& line : outcome.lines) {
        if (writer_.queue(line + lineEnd)) {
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
      if (firmware_.wantsInput()) masterEvents |= POLLIN;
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
    if (const auto pauseEnd = writer_.pauseEnd(now)) {
      waitS = std::min(waitS, std::chrono::duration<double>(*pauseEnd - now).count());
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
  LineAssembler lines_;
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
