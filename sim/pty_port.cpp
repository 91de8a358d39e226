// The virtual printer's pseudo-terminal (see pty_port.h).
#include "sim/pty_port.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/inotify.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace {

// Opens a pseudo-terminal and serves its master side without blocking, while an inotify watch on
// the device path tells when clients come and go. The constructor sets up both descriptors or
// throws with them closed again. takeEvents() turns the watch's records into the open count behind
// clientPresent(), so that answer is only as fresh as the last call. Reading and writing use the
// master alone and don't consult the count.
constexpr std::size_t kReadChunkBytes = 4096;
constexpr std::size_t kEventBufferBytes = 4096;

[[noreturn]] void ThrowErrno(const char* what) {
  throw std::system_error(errno, std::generic_category(), what);
}

termios RawSettings() {
  termios settings{};
  cfmakeraw(&settings);
  cfsetspeed(&settings, B115200);
  return settings;
}

}  // namespace

PtyPort::PtyPort() {
  termios raw = RawSettings();
  int slave = -1;
  char name[256] = {};
  if (openpty(&master_, &slave, name, &raw, nullptr) != 0) ThrowErrno("openpty");
  // Closed before the watch exists, so this close is not counted as a client's.
  close(slave);
  devicePath_ = name;
  if (fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK) != 0 ||
      fcntl(master_, F_SETFD, FD_CLOEXEC) != 0) {
    close(master_);
    ThrowErrno("fcntl");
  }
  watch_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (watch_ < 0 || inotify_add_watch(watch_, name, IN_OPEN | IN_CLOSE) < 0) {
    // Saved first, since close() may overwrite errno.
    const int error = errno;
    if (watch_ >= 0) close(watch_);
    close(master_);
    throw std::system_error(error, std::generic_category(), "inotify on the pseudo-terminal");
  }
}

PtyPort::~PtyPort() {
  close(watch_);
  close(master_);
}

std::vector<PtyPort::Event> PtyPort::takeEvents() {
  std::vector<Event> events;
  alignas(inotify_event) char buffer[kEventBufferBytes];
  for (;;) {
    const ssize_t n = read(watch_, buffer, sizeof buffer);
    if (n <= 0) break;
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      // Records vary in length: each is followed by len bytes of name.
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      if (event->mask & IN_Q_OVERFLOW) {
        const bool was = clientPresent();
        resync();
        if (was != clientPresent()) events.push_back(clientPresent() ? Event::Opened : Event::Closed);
      } else if (event->mask & IN_OPEN) {
        // Only the first open and the last close are reported: two opens and one close leave the
        // count at 1 and give no Closed.
        if (opens_++ == 0) events.push_back(Event::Opened);
      } else if (event->mask & IN_CLOSE) {
        if (opens_ > 0 && --opens_ == 0) events.push_back(Event::Closed);
      }
    }
  }
  return events;
}

// Events were lost: the master shows a hang-up exactly while no client holds the device open.
void PtyPort::resync() {
  pollfd p{master_, POLLIN, 0};
  poll(&p, 1, 0);
  opens_ = (p.revents & POLLHUP) ? 0 : 1;
}

PtyPort::Input PtyPort::readAvailable(std::size_t maxBytes) {
  Input input;
  char buffer[kReadChunkBytes];
  const ssize_t n = read(master_, buffer, std::min(maxBytes, sizeof buffer));
  // With nothing waiting, read() fails with EAGAIN, which leaves the input empty and hungUp false.
  if (n > 0) input.bytes.assign(buffer, static_cast<std::size_t>(n));
  // Linux reports a master whose device nobody holds open with EIO.
  input.hungUp = n < 0 && errno == EIO;
  return input;
}

std::size_t PtyPort::writeSome(std::string_view bytes) {
  // A full device and an error both count as 0 bytes written, so the caller keeps its bytes.
  const ssize_t n = write(master_, bytes.data(), bytes.size());
  return n > 0 ? static_cast<std::size_t>(n) : 0;
}

void PtyPort::resetForNextClient() {
  tcflush(master_, TCIOFLUSH);
  // Settings made on the master apply to the device the client opens.
  const termios raw = RawSettings();
  tcsetattr(master_, TCSANOW, &raw);
}
