// The symlink to the virtual printer's port (see device_link.h).
#include "sim/device_link.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace {

constexpr std::size_t kMaxLinkTargetBytes = 4096;

std::string ErrorText(const std::string& what) { return what + ": " + std::strerror(errno); }

}  // namespace

DeviceLink::DeviceLink(const std::string& path, const std::string& target) : target_(target) {
  if (path.empty()) return;
  struct stat existing {};
  if (lstat(path.c_str(), &existing) == 0 && !S_ISLNK(existing.st_mode)) {
    throw std::runtime_error(path + " exists and is not a symlink; not replacing it");
  }
  // Made under a temporary name and renamed, so the link is replaced in one step.
  const std::string temporary = path + ".tmp" + std::to_string(getpid());
  unlink(temporary.c_str());
  if (symlink(target.c_str(), temporary.c_str()) != 0) throw std::runtime_error(ErrorText("symlink " + path));
  if (rename(temporary.c_str(), path.c_str()) != 0) {
    const std::string error = ErrorText("symlink " + path);
    unlink(temporary.c_str());
    throw std::runtime_error(error);
  }
  path_ = path;
}

DeviceLink::~DeviceLink() {
  if (path_.empty()) return;
  char buffer[kMaxLinkTargetBytes];
  const ssize_t n = readlink(path_.c_str(), buffer, sizeof buffer);
  if (n > 0 && std::string(buffer, static_cast<std::size_t>(n)) == target_) unlink(path_.c_str());
}
