// Pseudo-terminal printer stand-in for tests; see pty_peer.h.
#include "support/pty_peer.h"

#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <cerrno>
#include <stdexcept>

namespace {

constexpr size_t kReadChunkBytes = 4096;

}  // namespace

PtyPeer::PtyPeer() {
  // Raw from the start: no echo and no newline translation even before the program opens its end.
  termios raw{};
  cfmakeraw(&raw);
  char name[256] = {};
  if (openpty(&master_, &slave_, name, &raw, nullptr) != 0) {
    throw std::runtime_error("openpty failed");
  }
  slavePath_ = name;
  // Reads and writes must return at once when the terminal is empty or full: ReadMaster() and
  // FlushPending() loop until that happens, on the thread that also runs the event loop.
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  readNotifier_ = std::make_unique<QSocketNotifier>(master_, QSocketNotifier::Read);
  QObject::connect(readNotifier_.get(), &QSocketNotifier::activated, [this] { ReadMaster(); });
  writeNotifier_ = std::make_unique<QSocketNotifier>(master_, QSocketNotifier::Write);
  // A terminal with room counts as writable all the time, so this notifier would fire without
  // pause; FlushPending() enables it just while bytes are left over.
  writeNotifier_->setEnabled(false);
  QObject::connect(writeNotifier_.get(), &QSocketNotifier::activated, [this] { FlushPending(); });
}

PtyPeer::~PtyPeer() {
  CloseMaster();
  if (slave_ >= 0) close(slave_);
}

void PtyPeer::Write(std::string_view bytes) {
  if (master_ < 0) return;
  pending_.append(bytes);
  FlushPending();
}

// A partial write removes what was taken from the front, so the order of bytes holds across calls
// and later Write() calls queue behind the rest.
void PtyPeer::FlushPending() {
  while (!pending_.empty()) {
    const ssize_t written = write(master_, pending_.data(), pending_.size());
    if (written <= 0) break;
    pending_.erase(0, static_cast<size_t>(written));
  }
  writeNotifier_->setEnabled(!pending_.empty());
}

void PtyPeer::SetResponder(Responder responder) { responder_ = std::move(responder); }

// There is one responder, so a second call replaces the first script instead of adding a line to
// it.
void PtyPeer::Answer(const std::string& line, const std::string& reply) {
  SetResponder([line, reply](const std::string& received) {
    return received == line ? reply : std::string();
  });
}

void PtyPeer::ReadMaster() {
  if (master_ < 0) return;
  char buffer[kReadChunkBytes];
  for (;;) {
    const ssize_t count = read(master_, buffer, sizeof buffer);
    if (count <= 0) break;
    const std::string_view bytes(buffer, static_cast<size_t>(count));
    received_.append(bytes);
    for (const char byte : bytes) {
      if (byte != '\n') {
        // An unfinished line stays here between reads: "M1" followed by "05\r\n" gives one line,
        // "M105".
        partialLine_.push_back(byte);
        continue;
      }
      if (!partialLine_.empty() && partialLine_.back() == '\r') partialLine_.pop_back();
      std::string line = std::move(partialLine_);
      partialLine_.clear();
      // The reply goes out before the line is queued, so a test that gets the line from NextLine()
      // knows that its answer has been written or is pending.
      if (responder_) Write(responder_(line));
      lines_.push_back(std::move(line));
    }
  }
}

std::string PtyPeer::Received() {
  ReadMaster();
  return received_;
}

void PtyPeer::ClearReceived() {
  // Bytes still waiting in the terminal are read first, or they would turn up after the clearing.
  ReadMaster();
  received_.clear();
  partialLine_.clear();
  lines_.clear();
}

std::optional<std::string> PtyPeer::NextLine(int timeoutMs) {
  ReadMaster();
  if (!ProcessEventsUntil([this] { return !lines_.empty(); }, timeoutMs)) return std::nullopt;
  std::string line = std::move(lines_.front());
  lines_.pop_front();
  return line;
}

termios PtyPeer::SlaveSettings() const {
  termios settings{};
  tcgetattr(slave_, &settings);
  return settings;
}

void PtyPeer::CloseMaster() {
  if (master_ < 0) return;
  // The notifiers watch this descriptor, so they go before it is closed.
  readNotifier_.reset();
  writeNotifier_.reset();
  close(master_);
  master_ = -1;
}

bool ProcessEventsUntil(const std::function<bool()>& done, int timeoutMs) {
  QElapsedTimer clock;
  clock.start();
  QTimer wakeUp;
  wakeUp.setSingleShot(true);
  while (!done()) {
    const qint64 remainingMs = timeoutMs - clock.elapsed();
    if (remainingMs <= 0) break;
    // With no other events WaitForMoreEvents would sleep past the deadline; the timer's own event
    // ends that sleep.
    if (!wakeUp.isActive()) wakeUp.start(static_cast<int>(remainingMs));
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  }
  return done();
}

void ProcessEventsFor(int ms) {
  ProcessEventsUntil([] { return false; }, ms);
}
