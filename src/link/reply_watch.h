// Tools that read a long command's report line by line (heater tuning, bed probing) watch every line
// the printer sends, and every status line of the transport, after the reply interpreter has taken it.
#pragma once

#include <functional>
#include <memory>
#include <string>

// Watches while it lives. A watcher may end its own watch, or start another, from inside its call.
// `afterLines`, when given, runs once every line that arrived together has been handed out, so a
// watch that answers replies (a print) answers them all in one write.
class TReplyWatch {
 public:
  explicit TReplyWatch(std::function<void(const std::string&)> watcher,
                       std::function<void()> afterLines = {});
  ~TReplyWatch();
  TReplyWatch(const TReplyWatch&) = delete;
  TReplyWatch& operator=(const TReplyWatch&) = delete;

  struct Callbacks {
    std::function<void(const std::string&)> line;
    std::function<void()> afterLines;
  };

 private:
  std::shared_ptr<Callbacks> callbacks_;
};

// Hands one line to every watch that lives now (called by the reply interpreter).
void NotifyReplyWatches(const std::string& line);
// Tells every watch that lives now that the lines which arrived together have all been handed out
// (called by the transport's line splitter).
void NotifyReplyLinesEnd();
