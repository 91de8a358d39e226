#include "link/reply_watch.h"

#include <algorithm>
#include <vector>

namespace {

std::vector<std::weak_ptr<TReplyWatch::Callbacks>> Watches;

// A copy: a watcher that ends or starts a watch changes the list under the loop. A watch ended
// meanwhile has expired and is skipped; the shared copy keeps a running watcher alive.
template <typename Call>
void ForEachWatch(Call call) {
  const std::vector<std::weak_ptr<TReplyWatch::Callbacks>> watches = Watches;
  for (const std::weak_ptr<TReplyWatch::Callbacks>& watch : watches) {
    if (const std::shared_ptr<TReplyWatch::Callbacks> callbacks = watch.lock()) call(*callbacks);
  }
}

}  // namespace

TReplyWatch::TReplyWatch(std::function<void(const std::string&)> watcher, std::function<void()> afterLines)
    : callbacks_(std::make_shared<Callbacks>(Callbacks{std::move(watcher), std::move(afterLines)})) {
  Watches.push_back(callbacks_);
}

TReplyWatch::~TReplyWatch() {
  callbacks_.reset();
  std::erase_if(Watches, [](const std::weak_ptr<Callbacks>& watch) { return watch.expired(); });
}

void NotifyReplyWatches(const std::string& line) {
  ForEachWatch([&](const TReplyWatch::Callbacks& callbacks) { callbacks.line(line); });
}

void NotifyReplyLinesEnd() {
  ForEachWatch([](const TReplyWatch::Callbacks& callbacks) {
    if (callbacks.afterLines) callbacks.afterLines();
  });
}
