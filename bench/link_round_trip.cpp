// Round trip of the command channel against a printer that answers at once, over a pseudo-terminal
// and over TCP on the loopback interface (a printer on the network), beside a plain write-and-poll
// echo loop on the same pseudo-terminal, and the CPU a wait costs while it sleeps. Each printer is a
// thread of this process: on the pseudo-terminal's master end, or behind a listening socket.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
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

// Reads what `fd` has and answers every line with a position report and "ok" while `answering`;
// false once the other end has closed.
bool AnswerLines(int fd, const std::atomic<bool>& answering) {
  char buffer[4096];
  const ssize_t count = read(fd, buffer, sizeof buffer);
  for (ssize_t i = 0; i < count; ++i) {
    if (buffer[i] == '\n' && answering) (void)!write(fd, kReply, sizeof kReply - 1);
  }
  return count > 0;
}

// A printer on the master end of a pseudo-terminal that answers every line it reads, or stays silent.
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
    while (!stop_) {
      pollfd fds[2] = {{master_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
      if (poll(fds, 2, -1) <= 0 || (fds[1].revents & POLLIN)) continue;
      AnswerLines(master_, answering_);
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

// The same printer on the network: a listening socket on the loopback interface, answering the
// connection it accepted last, as a WiFi module in front of a board does.
class NetworkPrinter {
 public:
  NetworkPrinter() {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        listen(listener_, 1) != 0 || getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      throw std::runtime_error("cannot listen on the loopback interface");
    }
    if (pipe(wake_) != 0) throw std::runtime_error("pipe failed");
    address_ = "127.0.0.1:" + std::to_string(ntohs(address.sin_port));
    thread_ = std::thread([this] { Serve(); });
  }

  ~NetworkPrinter() {
    stop_ = true;
    const char byte = 0;
    (void)!write(wake_[1], &byte, 1);
    thread_.join();
    if (client_ >= 0) close(client_);
    close(listener_);
    close(wake_[0]);
    close(wake_[1]);
  }

  const std::string& Address() const { return address_; }

 private:
  void Serve() {
    while (!stop_) {
      pollfd fds[3] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}, {client_, POLLIN, 0}};
      if (poll(fds, client_ >= 0 ? 3 : 2, -1) <= 0 || (fds[1].revents & POLLIN)) continue;
      if (fds[0].revents & POLLIN) {
        if (client_ >= 0) close(client_);
        client_ = accept(listener_, nullptr, nullptr);
        const int on = 1;
        setsockopt(client_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
      } else if (client_ >= 0 && (fds[2].revents & (POLLIN | POLLHUP)) && !AnswerLines(client_, answering_)) {
        close(client_);
        client_ = -1;
      }
    }
  }

  int listener_ = -1;
  int client_ = -1;
  int wake_[2] = {-1, -1};
  std::string address_;
  std::atomic<bool> answering_{true};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

NetworkPrinter& PrinterOnTheNetwork() {
  static NetworkPrinter printer;
  return printer;
}

enum class Link { kPseudoTerminal, kTcpLoopback };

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
void ConnectChannel(Link link = Link::kPseudoTerminal) {
  AcknowledgementsSeen = 0;
  PrinterLineHandler = [](const std::string& line) {
    if (line != "ok") return;
    PendingCommand.clear();
    ++AcknowledgementsSeen;
  };
  PrinterConnect(link == Link::kTcpLoopback ? PrinterOnTheNetwork().Address() : Printer().SlavePath(), kBaudRate);
  PrinterOnline = true;
}

void BM_SendGCodeWaitRoundTrip(benchmark::State& state, Link link) {
  Printer().SetAnswering(true);
  ConnectChannel(link);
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
BENCHMARK_CAPTURE(BM_SendGCodeWaitRoundTrip, pty, Link::kPseudoTerminal)
    ->Iterations(kRoundTrips)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_SendGCodeWaitRoundTrip, tcp_loopback, Link::kTcpLoopback)
    ->Iterations(kRoundTrips)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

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
