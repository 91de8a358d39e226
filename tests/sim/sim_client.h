// An independent client of the virtual printer for the tests: it starts the real printcal-sim
// program and talks to its port with plain POSIX calls, as a host program would.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Generous, for a loaded two-core machine under sanitizers.
inline constexpr std::chrono::milliseconds kReplyWait{15000};

// The printcal-sim program, started with --exit-on-stdin-eof and the given options; it ends when
// this object is destroyed.
class SimProcess {
 public:
  explicit SimProcess(const std::vector<std::string>& options);
  ~SimProcess();
  SimProcess(const SimProcess&) = delete;
  SimProcess& operator=(const SimProcess&) = delete;

  // The first line the program printed: its port.
  const std::string& devicePath() const { return devicePath_; }
  // Ends the program with SIGTERM and returns its exit status (-1 if it had to be killed).
  int terminate();
  // Closes the program's standard input and returns its exit status (-1 if it had to be killed).
  int closeStdin();

 private:
  int waitForExit();

  pid_t pid_ = -1;
  int stdinFd_ = -1;
  int stdoutFd_ = -1;
  std::string devicePath_;
};

// The client end of the port, opened in raw mode.
class PortClient {
 public:
  explicit PortClient(const std::string& devicePath);
  ~PortClient();
  PortClient(const PortClient&) = delete;
  PortClient& operator=(const PortClient&) = delete;

  // Writes the line with CR LF, as the printing program does.
  void send(std::string_view line);
  // One line without its LF (a CR before it is kept); nothing if none came within the wait.
  std::optional<std::string> readLine(std::chrono::milliseconds wait = kReplyWait);
  enum class Greeting { Short, WithSettings };
  // Reads lines until the greeting's last line and returns them: the line about the stored
  // settings, or with the settings report at boot its M851 line.
  std::vector<std::string> readBanner(Greeting greeting = Greeting::Short);
  // Sends the command and returns its answer: the lines up to and including the one that begins
  // with "ok". Empty if no "ok" came within the wait.
  std::vector<std::string> exchange(std::string_view command, std::chrono::milliseconds wait = kReplyWait);
  // Every line that arrives within the time.
  std::vector<std::string> linesWithin(std::chrono::milliseconds period);
  // The sizes of the reads that delivered the bytes since the last call.
  std::vector<std::size_t> takeReadSizes();

 private:
  bool fill(std::chrono::steady_clock::time_point deadline);

  int fd_ = -1;
  std::string buffer_;
  std::vector<std::size_t> readSizes_;
};

bool IsOk(const std::string& line);
// "N<n> <command>*<checksum>" (XOR of every byte before '*'), as a host frames a line.
std::string FramedLine(int number, const std::string& command);
// Sends the commands as lines numbered from 1, one at a time: the next after its ok, again from the
// line asked for after "Resend:" (whose ok follows it), and the same line again when nothing answers
// it within `silence` (a copy the firmware skips without a word). Returns the number of resend
// requests; -1 if the printer stopped answering for good.
int StreamOneByOne(PortClient& client, const std::vector<std::string>& commands,
                   std::chrono::milliseconds silence);
// The first of the lines, or the empty text when there are none.
std::string Front(const std::vector<std::string>& lines);
