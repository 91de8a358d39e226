// The stable name of the virtual printer's port (--link PATH): a symlink to the pseudo-terminal,
// made at start and removed at exit if it still points there. While it runs, the printer holds a
// lock on PATH.lock, so a second virtual printer cannot take the name over from a running one.
#pragma once

#include <string>

class DeviceLink {
 public:
  // An empty path makes no link. An old symlink at path (left by a run that was killed) is replaced;
  // a link of a virtual printer still running, or anything else there, is left alone and
  // std::runtime_error is thrown.
  DeviceLink(const std::string& path, const std::string& target);
  ~DeviceLink();
  DeviceLink(const DeviceLink&) = delete;
  DeviceLink& operator=(const DeviceLink&) = delete;

 private:
  std::string path_;
  std::string target_;
  int lockFd_ = -1;
};
