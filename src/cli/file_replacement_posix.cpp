// File replacement on POSIX systems: mkstemp beside the target, fsync, rename, fsync of the folder.
// The stop signals' handler unlinks the temporary file, then ends the program as the signal would.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <string>

#include "cli/file_replacement.h"

namespace {

namespace fs = std::filesystem;

constexpr mode_t kNewFileMode = 0666;  // narrowed by the umask, as for any new file

// The signals that end a run from outside (Ctrl-C, kill, a closed terminal).
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// The temporary file's name while the handler is to remove it, else null.
const char* volatile gTempToRemove = nullptr;

extern "C" void RemoveTempAndStop(int signal) {
  const char* path = gTempToRemove;
  if (path != nullptr) unlink(path);
  std::signal(signal, SIG_DFL);
  raise(signal);
}

// Holds the stop signals back while it lives, so the file and the name the handler knows change
// together: no file is left unnamed, and no renamed file is taken for the temporary one.
class StopSignalsHeld {
 public:
  StopSignalsHeld() {
    sigset_t held;
    sigemptyset(&held);
    for (const int signal : kStopSignals) sigaddset(&held, signal);
    sigprocmask(SIG_BLOCK, &held, &previous_);
  }
  ~StopSignalsHeld() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }
  StopSignalsHeld(const StopSignalsHeld&) = delete;
  StopSignalsHeld& operator=(const StopSignalsHeld&) = delete;

 private:
  sigset_t previous_;
};

mode_t CurrentUmask() {
  const mode_t mask = umask(0);
  umask(mask);
  return mask;
}

}  // namespace

struct FileReplacement::Impl {
  fs::path target;
  std::string shownName;
  int fd = -1;
  std::string tempPath;  // empty once renamed or removed
  std::ofstream stream;
};

FileReplacement::FileReplacement(const fs::path& target, const std::string& shownName)
    : impl_(std::make_unique<Impl>()) {
  impl_->target = target;
  impl_->shownName = shownName;
  struct stat existing {};
  const mode_t mode =
      stat(target.c_str(), &existing) == 0 ? existing.st_mode & 07777 : kNewFileMode & ~CurrentUmask();
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  std::string pattern = (folder / ".printcal-tower-XXXXXX").string();
  {
    const StopSignalsHeld held;
    impl_->fd = mkstemp(pattern.data());
    if (impl_->fd >= 0) {
      impl_->tempPath = pattern;
      gTempToRemove = impl_->tempPath.c_str();
    }
  }
  if (impl_->fd < 0 || fchmod(impl_->fd, mode) != 0) throw FileFailure("Ошибка создания файла " + shownName);
  impl_->stream.open(impl_->tempPath, std::ios::binary | std::ios::trunc);
  if (!impl_->stream.is_open()) throw FileFailure("Ошибка создания файла " + shownName);
}

FileReplacement::~FileReplacement() {
  impl_->stream.close();
  if (impl_->fd >= 0) close(impl_->fd);
  const StopSignalsHeld held;
  gTempToRemove = nullptr;
  if (!impl_->tempPath.empty()) unlink(impl_->tempPath.c_str());
}

std::ostream& FileReplacement::Stream() {
  return impl_->stream;
}

void FileReplacement::Commit() {
  impl_->stream.close();
  if (impl_->stream.fail() || fsync(impl_->fd) != 0)
    throw FileFailure("Ошибка записи файла " + impl_->shownName);
  {
    const StopSignalsHeld held;
    if (rename(impl_->tempPath.c_str(), impl_->target.c_str()) != 0) {
      throw FileFailure("Ошибка записи файла " + impl_->shownName);
    }
    gTempToRemove = nullptr;
    impl_->tempPath.clear();
  }
  // Make the new name itself durable; the file is complete either way.
  const fs::path folder = impl_->target.has_parent_path() ? impl_->target.parent_path() : fs::path(".");
  const int folderFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  if (folderFd >= 0) {
    fsync(folderFd);
    close(folderFd);
  }
}

void RemoveReplacementOnStop() {
  for (const int signal : kStopSignals) {
    struct sigaction current {};
    // A signal the caller ignores (nohup) stays ignored.
    if (sigaction(signal, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = RemoveTempAndStop;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
  }
}
