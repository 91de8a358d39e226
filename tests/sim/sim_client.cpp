// The tests' client of the virtual printer (see sim_client.h).
#include "sim/sim_client.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <thread>

// Runs the printer program as a child process and speaks to the port it offers. The SimProcess
// constructor blocks until the child has printed its port path, which a PortClient then opens. In
// PortClient each successful read is appended to buffer_, readLine cuts lines from there, and
// readBanner, exchange and linesWithin loop over readLine and differ in when they stop.
// StreamOneByOne sends framed lines and lets the replies choose the next one.
extern char** environ;

namespace {

using namespace std::chrono_literals;

constexpr auto kStartWait = 15s;
constexpr auto kExitWait = 15s;
constexpr auto kExitPoll = 10ms;

using Clock = std::chrono::steady_clock;

std::chrono::milliseconds Remaining(Clock::time_point deadline) {
  return std::max(0ms, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
}

// A negative time-out makes poll wait for ever, so a deadline already past must give 0, with which
// poll only looks.
int MsUntil(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

}  // namespace

SimProcess::SimProcess(const std::vector<std::string>& options) {
  int in[2];
  int out[2];
  // Close-on-exec keeps in[1] out of the child; holding the write end of its own input, it would
  // never see end of file when stdinFd_ is closed.
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  std::vector<std::string> args{PRINTCAL_SIM_PATH, "--exit-on-stdin-eof"};
  args.insert(args.end(), options.begin(), options.end());
  std::vector<char*> argv;
  // argv points into the strings of args, so args must not change or go away before the spawn.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const int spawned = posix_spawn(&pid_, PRINTCAL_SIM_PATH, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // With the child's ends closed here, the read below reports end of file if the child exits
  // without printing a line.
  close(in[0]);
  close(out[1]);
  stdinFd_ = in[1];
  stdoutFd_ = out[0];
  if (spawned != 0) throw std::runtime_error("cannot start " PRINTCAL_SIM_PATH);

  const Clock::time_point deadline = Clock::now() + kStartWait;
  char c = 0;
  while (true) {
    pollfd p{stdoutFd_, POLLIN, 0};
    // One deadline covers the whole line. Reading byte by byte leaves whatever follows the line
    // end in the pipe.
    if (poll(&p, 1, MsUntil(deadline)) <= 0 || read(stdoutFd_, &c, 1) != 1) {
      // A constructor that throws gets no destructor call, so the child is ended and reaped here.
      closeStdin();
      close(stdoutFd_);
      throw std::runtime_error("printcal-sim printed no port");
    }
    if (c == '\n') break;
    devicePath_ += c;
  }
}

SimProcess::~SimProcess() {
  if (pid_ > 0) closeStdin();
  if (stdoutFd_ >= 0) close(stdoutFd_);
}

int SimProcess::terminate() {
  kill(pid_, SIGTERM);
  return waitForExit();
}

int SimProcess::closeStdin() {
  if (stdinFd_ >= 0) close(stdinFd_);
  stdinFd_ = -1;
  return waitForExit();
}

// Asks every 10 ms whether the child has ended and kills it after 15 s. Setting pid_ to -1 marks
// it as reaped, so a later call returns -1 at once. A child ended by a signal also gives -1.
int SimProcess::waitForExit() {
  if (pid_ <= 0) return -1;
  const Clock::time_point deadline = Clock::now() + kExitWait;
  int status = 0;
  while (waitpid(pid_, &status, WNOHANG) == 0) {
    if (Clock::now() > deadline) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
      pid_ = -1;
      return -1;
    }
    std::this_thread::sleep_for(kExitPoll);
  }
  pid_ = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

PortClient::PortClient(const std::string& devicePath) {
  // Reads and writes return at once, so the waiting is left to poll, which has a time limit.
  fd_ = open(devicePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd_ < 0) throw std::runtime_error("cannot open " + devicePath);
  termios settings{};
  tcgetattr(fd_, &settings);
  // Raw mode turns off echo, which would send the printer's replies back to it, and the
  // translation of CR and LF.
  cfmakeraw(&settings);
  tcsetattr(fd_, TCSANOW, &settings);
}

PortClient::~PortClient() {
  close(fd_);
}

void PortClient::send(std::string_view line) {
  const std::string bytes = std::string(line) + "\r\n";
  std::size_t done = 0;
  while (done < bytes.size()) {
    // A write may take only part of the bytes; done marks where the next one goes on.
    const ssize_t n = write(fd_, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else {
      pollfd p{fd_, POLLOUT, 0};
      poll(&p, 1, 100);
    }
  }
}

// Does at most one read and notes its size. False means time-out, end of file or a read error, so
// readLine can give up before its wait is over.
bool PortClient::fill(Clock::time_point deadline) {
  pollfd p{fd_, POLLIN, 0};
  if (poll(&p, 1, MsUntil(deadline)) <= 0) return false;
  char chunk[4096];
  const ssize_t n = read(fd_, chunk, sizeof chunk);
  if (n <= 0) return false;
  buffer_.append(chunk, static_cast<std::size_t>(n));
  readSizes_.push_back(static_cast<std::size_t>(n));
  return true;
}

std::optional<std::string> PortClient::readLine(std::chrono::milliseconds wait) {
  const Clock::time_point deadline = Clock::now() + wait;
  while (true) {
    // The buffer is searched before any read, since one read may bring several lines.
    const std::size_t end = buffer_.find('\n');
    if (end != std::string::npos) {
      std::string line = buffer_.substr(0, end);
      buffer_.erase(0, end + 1);
      return line;
    }
    if (!fill(deadline)) return std::nullopt;
  }
}

std::vector<std::string> PortClient::readBanner(Greeting greeting) {
  auto has = [](const std::string& line, const char* part) { return line.find(part) != std::string::npos; };
  auto last = [&](const std::string& line) {
    if (greeting == Greeting::WithSettings) return has(line, "M851");
    return has(line, "echo:Hardcoded Default Settings Loaded") || has(line, "echo:Stored settings retrieved");
  };
  std::vector<std::string> lines;
  while (std::optional<std::string> line = readLine()) {
    lines.push_back(*line);
    if (last(*line)) break;
  }
  return lines;
}

std::vector<std::string> PortClient::exchange(std::string_view command, std::chrono::milliseconds wait) {
  send(command);
  std::vector<std::string> lines;
  const Clock::time_point deadline = Clock::now() + wait;
  // The deadline is shared by all lines of the answer, so a stream of other lines cannot prolong
  // the wait.
  while (std::optional<std::string> line = readLine(Remaining(deadline))) {
    lines.push_back(*line);
    if (IsOk(*line)) return lines;
  }
  return {};
}

std::vector<std::string> PortClient::linesWithin(std::chrono::milliseconds period) {
  std::vector<std::string> lines;
  const Clock::time_point deadline = Clock::now() + period;
  while (std::optional<std::string> line = readLine(Remaining(deadline))) {
    lines.push_back(*line);
  }
  return lines;
}

std::vector<std::size_t> PortClient::takeReadSizes() {
  std::vector<std::size_t> sizes;
  sizes.swap(readSizes_);
  return sizes;
}

bool IsOk(const std::string& line) {
  // "ok" and "ok T:25.0" match, "okay" and "ok\r" do not.
  return line == "ok" || line.rfind("ok ", 0) == 0;
}

std::string Front(const std::vector<std::string>& lines) {
  return lines.empty() ? "" : lines.front();
}

std::string FramedLine(int number, const std::string& command) {
  const std::string body = "N" + std::to_string(number) + " " + command;
  unsigned checksum = 0;
  for (const char c : body) checksum ^= static_cast<unsigned char>(c);
  return body + "*" + std::to_string(checksum);
}

int StreamOneByOne(PortClient& client, const std::vector<std::string>& commands,
                   std::chrono::milliseconds silence) {
  constexpr int kMaxSilences = 20;
  int resends = 0;
  int silences = 0;
  std::size_t next = 0;
  while (next < commands.size()) {
    client.send(FramedLine(static_cast<int>(next) + 1, commands[next]));
    std::size_t after = next + 1;
    while (true) {
      const std::optional<std::string> line = client.readLine(silence);
      if (!line) {
        // Silences are counted over the whole call, not per line; the 21st gives up.
        if (++silences > kMaxSilences) return -1;
        after = next;
        break;
      }
      if (line->rfind("Resend: ", 0) == 0) {
        ++resends;
        // Line numbers start at 1 and indexes at 0: "Resend: 3" makes commands[2] the next to
        // send, once the ok has come.
        after = static_cast<std::size_t>(std::stoi(line->substr(8))) - 1;
      } else if (IsOk(*line)) {
        break;
      }
    }
    next = after;
  }
  return resends;
}
