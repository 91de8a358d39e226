#include "link/reply_watch.h"

#include <algorithm>
#include <vector>

namespace {

using TWatcher = std::function<void(const std::string&)>;
std::vector<std::weak_ptr<TWatcher>> Watches;

}  // namespace

TReplyWatch::TReplyWatch(TWatcher watcher) : watcher_(std::make_shared<TWatcher>(std::move(watcher))) {
  Watches.push_back(watcher_);
}

TReplyWatch::~TReplyWatch() {
  watcher_.reset();
  std::erase_if(Watches, [](const std::weak_ptr<TWatcher>& watch) { return watch.expired(); });
}

void NotifyReplyWatches(const std::string& line) {
  // A copy: a watcher that ends or starts a watch changes the list under the loop. A watch ended
  // meanwhile has expired and is skipped; the shared copy keeps a running watcher alive.
  const std::vector<std::weak_ptr<TWatcher>> watches = Watches;
  for (const std::weak_ptr<TWatcher>& watch : watches) {
    if (const std::shared_ptr<TWatcher> watcher = watch.lock()) (*watcher)(line);
  }
}
