// The symlink to the virtual printer's port (see device_link.h).
#include "sim/device_link.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace {

constexpr std::size_t kMaxLinkTargetBytes = 4096;

std::string ErrorText(const std::string& what) { return what + ": " + std::strerror(errno); }

std::string LockPath(const std::string& path) { return path + ".lock"; }

// The lock ends with the process however it ends, so a killed run leaves nothing that blocks the next.
int LockLinkName(const std::string& path) {
  const int fd = open(LockPath(path).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) throw std::runtime_error(ErrorText("open " + LockPath(path)));
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const bool held = errno == EWOULDBLOCK;
    const std::string error = held ? path + " is the port of another virtual printer that is still running"
                                   : ErrorText("lock " + LockPath(path));
    close(fd);
    throw std::runtime_error(error);
  }
  return fd;
}

}  // namespace

DeviceLink::DeviceLink(const std::string& path, const std::string& target) : target_(target) {
  if (path.empty()) return;
  struct stat existing {};
  if (lstat(path.c_str(), &existing) == 0 && !S_ISLNK(existing.st_mode)) {
    throw std::runtime_error(path + " exists and is not a symlink; not replacing it");
  }
  lockFd_ = LockLinkName(path);
  // Made under a temporary name and renamed, so the link is replaced in one step.
  const std::string temporary = path + ".tmp" + std::to_string(getpid());
  unlink(temporary.c_str());
  if (symlink(target.c_str(), temporary.c_str()) != 0 || rename(temporary.c_str(), path.c_str()) != 0) {
    const std::string error = ErrorText("symlink " + path);
    unlink(temporary.c_str());
    close(lockFd_);
    throw std::runtime_error(error);
  }
  path_ = path;
}

DeviceLink::~DeviceLink() {
  if (path_.empty()) return;
  char buffer[kMaxLinkTargetBytes];
  const ssize_t n = readlink(path_.c_str(), buffer, sizeof buffer);
  if (n > 0 && std::string(buffer, static_cast<std::size_t>(n)) == target_) unlink(path_.c_str());
  unlink(LockPath(path_).c_str());
  close(lockFd_);
}
