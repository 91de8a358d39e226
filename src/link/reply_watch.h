// Tools that read a long command's report line by line (heater tuning, bed probing) watch every line
// the printer sends, and every status line of the transport, after the reply interpreter has taken it.
#pragma once

#include <functional>
#include <memory>
#include <string>

// Watches while it lives. A watcher may end its own watch, or start another, from inside its call.
class TReplyWatch {
 public:
  explicit TReplyWatch(std::function<void(const std::string&)> watcher);
  ~TReplyWatch();
  TReplyWatch(const TReplyWatch&) = delete;
  TReplyWatch& operator=(const TReplyWatch&) = delete;

 private:
  std::shared_ptr<std::function<void(const std::string&)>> watcher_;
};

// Hands one line to every watch that lives now (called by the reply interpreter).
void NotifyReplyWatches(const std::string& line);
