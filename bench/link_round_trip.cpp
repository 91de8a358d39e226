// Round trip of the command channel against a printer that answers at once, beside a plain
// write-and-poll echo loop on the same pseudo-terminal, and the CPU a wait costs while it sleeps.
// The printer is a thread of this process on the pseudo-terminal's master end.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "link/connect.h"
#include "support/process_cpu.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr char kCommand[] = "M114";
constexpr char kReply[] = "X:0.00 Y:0.00 Z:0.00 E:0.00\nok\n";
constexpr uint32_t kWaitTimeOutMs = 1000;
constexpr int kPollTimeOutMs = 1000;
constexpr int kBaudRate = 250000;
constexpr int kRoundTrips = 3000;

// A printer on the master end of a pseudo-terminal that answers every line it reads with a
// position report and "ok", or stays silent.
class InstantPrinter {
 public:
  InstantPrinter() {
    termios raw{};
    cfmakeraw(&raw);
    char name[256] = {};
    if (openpty(&master_, &slave_, name, &raw, nullptr) != 0) throw std::runtime_error("openpty failed");
    if (pipe(wake_) != 0) throw std::runtime_error("pipe failed");
    slavePath_ = name;
    thread_ = std::thread([this] { Serve(); });
  }

  ~InstantPrinter() {
    stop_ = true;
    const char byte = 0;
    (void)!write(wake_[1], &byte, 1);
    thread_.join();
    close(wake_[0]);
    close(wake_[1]);
    close(master_);
    close(slave_);
  }

  const std::string& SlavePath() const { return slavePath_; }
  void SetAnswering(bool answering) { answering_ = answering; }

 private:
  void Serve() {
    char buffer[4096];
    while (!stop_) {
      pollfd fds[2] = {{master_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
      if (poll(fds, 2, -1) <= 0 || (fds[1].revents & POLLIN)) continue;
      const ssize_t count = read(master_, buffer, sizeof buffer);
      for (ssize_t i = 0; i < count; ++i) {
        if (buffer[i] == '\n' && answering_) (void)!write(master_, kReply, sizeof kReply - 1);
      }
    }
  }

  int master_ = -1;
  int slave_ = -1;  // held open so the master never sees a hang-up between benchmarks
  int wake_[2] = {-1, -1};
  std::string slavePath_;
  std::atomic<bool> answering_{true};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

InstantPrinter& Printer() {
  static InstantPrinter printer;
  return printer;
}

void ReportLatency(benchmark::State& state, std::vector<double> microseconds) {
  if (microseconds.empty()) return;
  std::sort(microseconds.begin(), microseconds.end());
  const size_t p99 = static_cast<size_t>(std::ceil(0.99 * static_cast<double>(microseconds.size()))) - 1;
  state.counters["median_us"] = microseconds[microseconds.size() / 2];
  state.counters["p99_us"] = microseconds[std::min(p99, microseconds.size() - 1)];
}

double Microseconds(Clock::time_point start) {
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

int AcknowledgementsSeen = 0;

// The channel as the tools use it, with a line handler that does what the reply interpreter does
// for "ok".
void ConnectChannel() {
  AcknowledgementsSeen = 0;
  PrinterLineHandler = [](const std::string& line) {
    if (line != "ok") return;
    PendingCommand.clear();
    ++AcknowledgementsSeen;
  };
  PrinterConnect(Printer().SlavePath(), kBaudRate);
  PrinterOnline = true;
}

void BM_SendGCodeWaitRoundTrip(benchmark::State& state) {
  Printer().SetAnswering(true);
  ConnectChannel();
  std::vector<double> samples;
  samples.reserve(kRoundTrips);
  for (auto _ : state) {
    const auto start = Clock::now();
    if (!SendGCodeWait(kCommand, kWaitTimeOutMs)) {
      state.SkipWithError("no acknowledgement within the time-out");
      break;
    }
    samples.push_back(Microseconds(start));
  }
  PrinterDisconnect();
  if (AcknowledgementsSeen != static_cast<int>(samples.size())) {
    state.SkipWithError("each round trip must end with its own acknowledgement");
  }
  ReportLatency(state, std::move(samples));
}
BENCHMARK(BM_SendGCodeWaitRoundTrip)->Iterations(kRoundTrips)->UseRealTime()->Unit(benchmark::kMicrosecond);

// The floor under the channel: the same exchange written and read directly on the device.
void BM_PlainEchoRoundTrip(benchmark::State& state) {
  Printer().SetAnswering(true);
  const int port = open(Printer().SlavePath().c_str(), O_RDWR | O_NOCTTY);
  if (port < 0) {
    state.SkipWithError("cannot open the pseudo-terminal");
    return;
  }
  const std::string line = std::string(kCommand) + "\r\n";
  const std::string reply = kReply;
  std::vector<double> samples;
  samples.reserve(kRoundTrips);
  char buffer[4096];
  for (auto _ : state) {
    const auto start = Clock::now();
    (void)!write(port, line.data(), line.size());
    std::string received;
    while (received.size() < reply.size()) {
      pollfd fd{port, POLLIN, 0};
      if (poll(&fd, 1, kPollTimeOutMs) <= 0) break;
      const ssize_t count = read(port, buffer, sizeof buffer);
      if (count <= 0) break;
      received.append(buffer, static_cast<size_t>(count));
    }
    if (received != reply) {
      state.SkipWithError("the echo did not come back");
      break;
    }
    samples.push_back(Microseconds(start));
  }
  close(port);
  ReportLatency(state, std::move(samples));
}
BENCHMARK(BM_PlainEchoRoundTrip)->Iterations(kRoundTrips)->UseRealTime()->Unit(benchmark::kMicrosecond);

// A wait for an "ok" that never comes must sleep, not spin: CPU time of the whole process as a
// share of one core over the wait.
void BM_SilentWaitCpu(benchmark::State& state) {
  Printer().SetAnswering(false);
  ConnectChannel();
  double cpuSeconds = 0;
  double wallSeconds = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    const double cpuStart = ProcessCpuSeconds();
    benchmark::DoNotOptimize(SendGCodeWait(kCommand, kWaitTimeOutMs));
    cpuSeconds += ProcessCpuSeconds() - cpuStart;
    wallSeconds += Microseconds(start) / 1e6;
  }
  PrinterDisconnect();
  Printer().SetAnswering(true);
  state.counters["cpu_percent"] = wallSeconds > 0 ? 100 * cpuSeconds / wallSeconds : 0;
}
BENCHMARK(BM_SilentWaitCpu)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
