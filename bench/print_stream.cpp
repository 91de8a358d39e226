// Streaming a print: 20 000 short moves to the virtual printer with 4 ms added before each of its
// replies (the latency timer of a common USB serial chip) and 4 command slots, one line per "ok"
// beside advanced ok, with the lines per second, this program's CPU time per line and its read and
// write calls per line. Beside them: the CPU cost of one bare round trip on this machine (write a line,
// sleep until the reply, read it: the floor of a host that wakes once per line), the sender's own CPU
// time per line with a firmware that answers at once (the whole program, and the sender alone), and
// a print of a million lines with one received byte in 1000 corrupted, which must lose or run twice
// no line and keep this program's memory flat (BM_MillionLines, a few minutes).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>

#include "link/connect.h"
#include "link/print_job.h"
#include "link/reply_watch.h"
#include "print/print_sequences.h"

namespace {

constexpr int kMoves = 20000;
constexpr int kBaudRate = 250000;
constexpr int kSimStartMs = 10000;
constexpr int kPrintBoundMs = 600000;

constexpr double kMoveE = 0.01;  // the E of every move ShortMoves writes

std::string ShortMoves(int count) {
  std::string text = "G92 X0 Y0 Z0 E0\nG90\nM83\n";
  for (int i = 0; i < count; ++i) {
    text += "G1 X" + std::to_string(10 + i % 2) + " Y" + std::to_string(10 + i % 3) + " E0.01 F6000\n";
  }
  return text;
}

// The virtual printer with these options; its first output line is its device.
class SimPrinter {
 public:
  explicit SimPrinter(const QStringList& options) {
    process_.start(QStringLiteral(PRINTCAL_SIM_PATH), options);
    if (!process_.waitForStarted(kSimStartMs)) return;
    QDeadlineTimer deadline(kSimStartMs);
    while (!process_.canReadLine() && !deadline.hasExpired()) process_.waitForReadyRead(100);
    if (process_.canReadLine()) port_ = QString::fromLocal8Bit(process_.readLine()).trimmed().toStdString();
  }
  ~SimPrinter() {
    process_.terminate();
    if (!process_.waitForFinished(5000)) process_.kill();
  }
  const std::string& Port() const { return port_; }

 private:
  QProcess process_;
  std::string port_;
};

// The reply interpreter's share for a print: online on the greeting, every line to the watches.
void ConnectTo(const std::string& port) {
  PrinterOnline = false;
  PrinterLineHandler = [](const std::string& line) {
    if (line.find("start") != std::string::npos || line.find("echo") != std::string::npos)
      PrinterOnline = true;
    NotifyReplyWatches(line);
  };
  PrinterConnect(port, kBaudRate);
  QDeadlineTimer deadline(kSimStartMs);
  while (!PrinterOnline && !deadline.hasExpired())
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
}

// What the calling thread has spent so far: the print runs on its event loop, and a firmware thread
// of the benchmark stays out of the count. User time is the program's own work; system time is the
// kernel's for its calls and wakeups, which this virtual machine's clock inflates now and then.
struct ThreadCost {
  double userS = 0;
  double systemS = 0;
  double reads = 0;   // read system calls
  double writes = 0;  // write system calls

  static ThreadCost Now() {
    ThreadCost cost;
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    const auto seconds = [](const timeval& t) {
      return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    cost.userS = seconds(usage.ru_utime);
    cost.systemS = seconds(usage.ru_stime);
    std::ifstream io("/proc/thread-self/io");
    std::string key;
    double value = 0;
    while (io >> key >> value) {
      if (key == "syscr:") cost.reads = value;
      if (key == "syscw:") cost.writes = value;
    }
    return cost;
  }
  ThreadCost& operator+=(const ThreadCost& other) {
    userS += other.userS;
    systemS += other.systemS;
    reads += other.reads;
    writes += other.writes;
    return *this;
  }
  ThreadCost operator-(const ThreadCost& other) const {
    return {userS - other.userS, systemS - other.systemS, reads - other.reads, writes - other.writes};
  }
  // The benchmark's counters for this cost spread over `lines`.
  void Report(benchmark::State& state, double lines) const {
    if (lines <= 0) return;
    state.counters["cpu_us_per_line"] = 1e6 * (userS + systemS) / lines;
    state.counters["user_us_per_line"] = 1e6 * userS / lines;
    state.counters["reads_per_line"] = reads / lines;
    state.counters["writes_per_line"] = writes / lines;
  }
};

// Starts the print and sleeps in an event loop until it ends (a polling loop would be measured as
// the program's own CPU time); false, with the reason given to the benchmark, unless it finished.
bool PrintToTheEnd(benchmark::State& state, TPrintJob& job) {
  if (!job.Start()) {
    state.SkipWithError(job.EndReason().c_str());
    return false;
  }
  QEventLoop loop;
  QObject::connect(&job, &TPrintJob::stateChanged, &loop, [&] {
    if (!job.Active()) loop.quit();
  });
  QTimer::singleShot(kPrintBoundMs, &loop, &QEventLoop::quit);
  if (job.Active()) loop.exec();
  if (job.State() == TPrintState::kFinished) return true;
  state.SkipWithError(job.EndReason().c_str());
  return false;
}

// Sends the command and waits until a reply line satisfies `done`; false when none did in time.
bool SendAndWait(const std::string& command, const std::function<bool(const std::string&)>& done) {
  bool answered = false;
  TReplyWatch watch([&](const std::string& line) { answered = answered || done(line); });
  SendGCode(command);
  QDeadlineTimer deadline(kSimStartMs);
  while (!answered && !deadline.hasExpired())
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  return answered;
}

// The printer's E after everything it took: each move adds kMoveE once, so a lost line shows as
// kMoveE too little and a line run twice as kMoveE too much.
double AskPrinterE() {
  TPrinterPosition position;
  const bool answered =
      SendAndWait("M114", [&](const std::string& line) { return ParsePositionReport(line, position); });
  return answered ? position.e : -1;
}

// Prints `file` once per iteration over the open link and reports lines per second and this thread's
// cost per line.
void PrintEachIteration(benchmark::State& state, const TPrintFile& file) {
  double seconds = 0;
  ThreadCost cost;
  for (auto _ : state) {
    TPrintJob job("moves.gcode", file);
    const auto start = std::chrono::steady_clock::now();
    const ThreadCost costStart = ThreadCost::Now();
    const bool finished = PrintToTheEnd(state, job);
    cost += ThreadCost::Now() - costStart;
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!finished) break;
  }
  PrinterDisconnect();
  const double lines = static_cast<double>(state.iterations()) * static_cast<double>(file.Count());
  state.counters["lines_per_s"] = seconds > 0 ? lines / seconds : 0;
  cost.Report(state, lines);
}

// The virtual printer runs 50 times faster than a real one: fast enough that its planner never holds
// the stream back, slow enough that its temperature report (every 2 simulated seconds) stays rare
// beside the lines, as it is in a real print.
constexpr int kStreamTimeScale = 50;
// This virtual machine's CPU clock charges a sleeping process for stalls of its host now and then,
// several times the real cost of a run; the median of a few runs shows the program's own.
constexpr int kCpuRepetitions = 3;

void BM_Print(benchmark::State& state, bool advancedOk) {
  QStringList options{
      "--reply-delay-ms", "4", "--command-slots", "4", "--time-scale", QString::number(kStreamTimeScale)};
  if (advancedOk) options << "--advanced-ok";
  SimPrinter sim(options);
  if (sim.Port().empty()) {
    state.SkipWithError("the virtual printer did not start");
    return;
  }
  ConnectTo(sim.Port());
  if (!PrinterOnline) {
    state.SkipWithError("the virtual printer did not greet");
    return;
  }
  // A hot nozzle, as in a real print: a cold one would answer every move with a warning as well.
  if (!SendAndWait("M109 S200", [](const std::string& line) { return line.rfind("ok", 0) == 0; })) {
    state.SkipWithError("the nozzle did not heat");
    return;
  }
  PrintEachIteration(state, TPrintFile::FromText(ShortMoves(kMoves)));
}
BENCHMARK_CAPTURE(BM_Print, OneLinePerOk, false)
    ->Iterations(1)
    ->Repetitions(kCpuRepetitions)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_Print, AdvancedOk, true)
    ->Iterations(1)
    ->Repetitions(kCpuRepetitions)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

// A firmware that acknowledges every line, at once or after `delay`, on a thread of its own at a
// pseudo-terminal's master end.
class PtyFirmware {
 public:
  explicit PtyFirmware(std::chrono::microseconds delay = {}) {
    termios raw{};
    cfmakeraw(&raw);
    char name[256] = {};
    if (openpty(&master_, &slave_, name, &raw, nullptr) != 0) throw std::runtime_error("openpty failed");
    path_ = name;
    thread_ = std::thread([this, delay] {
      char buffer[4096];
      while (!stop_) {
        pollfd fd{master_, POLLIN, 0};
        if (poll(&fd, 1, 100) <= 0) continue;
        const ssize_t count = read(master_, buffer, sizeof buffer);
        for (ssize_t i = 0; i < count; ++i) {
          if (buffer[i] != '\n') continue;
          if (delay.count() > 0) std::this_thread::sleep_for(delay);
          (void)!write(master_, "ok\n", 3);
        }
      }
    });
  }
  ~PtyFirmware() {
    stop_ = true;
    thread_.join();
    close(master_);
    close(slave_);
  }
  const std::string& Path() const { return path_; }

 private:
  int master_ = -1;
  int slave_ = -1;
  std::string path_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// What the print costs this program per line, the link and the event loop included, when it never
// has to wait for a reply.
void BM_PrintToInstantFirmware(benchmark::State& state) {
  PtyFirmware firmware;
  PrinterLineHandler = [](const std::string& line) { NotifyReplyWatches(line); };
  PrinterConnect(firmware.Path(), kBaudRate);
  PrinterOnline = true;
  PrintEachIteration(state, TPrintFile::FromText(ShortMoves(kMoves)));
}
BENCHMARK(BM_PrintToInstantFirmware)
    ->Iterations(1)
    ->Repetitions(kCpuRepetitions)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

// The least CPU time a host spends per line when each reply comes 4 ms after its line: write the line,
// sleep in poll until the reply, read it, in plain system calls without Qt or this program. On a
// virtual machine a wakeup from idle costs far more than on bare hardware.
void BM_BareWakeupPerReply(benchmark::State& state) {
  PtyFirmware firmware(std::chrono::milliseconds(4));
  const int port = ::open(firmware.Path().c_str(), O_RDWR | O_NOCTTY);
  if (port < 0) {
    state.SkipWithError("the pseudo-terminal did not open");
    return;
  }
  const std::string line = "N1 G1 X10 Y10 E0.01 F6000*33\n";
  char buffer[256];
  const ThreadCost costStart = ThreadCost::Now();
  for (auto _ : state) {
    (void)!::write(port, line.data(), line.size());
    pollfd fd{port, POLLIN, 0};
    ::poll(&fd, 1, 1000);
    (void)!::read(port, buffer, sizeof buffer);
  }
  const ThreadCost cost = ThreadCost::Now() - costStart;
  ::close(port);
  cost.Report(state, static_cast<double>(state.iterations()));
}
BENCHMARK(BM_BareWakeupPerReply)
    ->Iterations(2000)
    ->Repetitions(kCpuRepetitions)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// Resident memory of this process in MB.
double ResidentMb() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0;
  long resident = 0;
  statm >> pages >> resident;
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// The argument: one received byte in that many corrupted (0: none).
void BM_MillionLines(benchmark::State& state) {
  constexpr int kLines = 1000000;
  QStringList options{"--advanced-ok", "--command-slots", "4", "--time-scale", "1000"};
  if (state.range(0) > 0) options << "--corrupt-every" << QString::number(state.range(0));
  SimPrinter sim(options);
  if (sim.Port().empty()) {
    state.SkipWithError("the virtual printer did not start");
    return;
  }
  ConnectTo(sim.Port());
  const TPrintFile file = TPrintFile::FromText(ShortMoves(kLines));
  double mbAtTenth = 0;
  double mbMax = 0;
  double seconds = 0;
  for (auto _ : state) {
    TPrintJob job("million.gcode", file);
    // Memory is compared from a tenth of the print on: by then every buffer has its working size.
    QObject::connect(&job, &TPrintJob::progressChanged, [&] {
      const double mb = ResidentMb();
      if (mbAtTenth == 0 && job.Progress().linesDone >= file.Count() / 10) mbAtTenth = mb;
      if (mbAtTenth > 0) mbMax = std::max(mbMax, mb);
    });
    const auto start = std::chrono::steady_clock::now();
    const bool finished = PrintToTheEnd(state, job);
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!finished) break;
  }
  const double e = AskPrinterE();
  PrinterDisconnect();
  state.counters["lines_per_s"] = seconds > 0 ? kLines / seconds : 0;
  state.counters["lines_lost_or_doubled"] = e < 0 ? -1 : std::round((e - kLines * kMoveE) / kMoveE);
  state.counters["rss_mb_at_tenth"] = mbAtTenth;
  state.counters["rss_mb_growth_after"] = mbMax - mbAtTenth;
  state.counters["printer_e"] = e;
}
BENCHMARK(BM_MillionLines)->ArgName("corrupt_every")->Arg(0)->Arg(1000)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

// The sender alone: frame a line, take its advanced "ok".
void BM_SenderPerLine(benchmark::State& state) {
  const TPrintFile file = TPrintFile::FromText(ShortMoves(kMoves));
  std::string ok;
  for (auto _ : state) {
    TPrintSender sender(file);
    uint32_t acknowledged = 0;
    while (!(sender.FileDone() && !sender.LinesInFlight())) {
      while (sender.Next(0) != nullptr) {
      }
      ok = "ok N" + std::to_string(acknowledged++) + " P15 B3";
      sender.Take(ok, 0);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(file.Count()));
}
BENCHMARK(BM_SenderPerLine)->Unit(benchmark::kMillisecond);

}  // namespace
