#include "support/unaccepting_peer.h"

#include <QHostAddress>

#include "support/event_wait.h"

namespace {

// More than a backlog of zero holds, whatever the system adds to it.
constexpr int kFillingConnections = 4;
constexpr int kSettleMs = 300;

}  // namespace

UnacceptingPeer::UnacceptingPeer() {
  server_.setListenBacklogSize(0);
  if (!server_.listen(QHostAddress::LocalHost)) return;
  server_.pauseAccepting();
  for (int i = 0; i < kFillingConnections; ++i) {
    queued_.push_back(std::make_unique<QTcpSocket>());
    queued_.back()->connectToHost(QHostAddress::LocalHost, server_.serverPort());
  }
  WaitFor(kSettleMs);
}

std::string UnacceptingPeer::Address() const { return "127.0.0.1:" + std::to_string(server_.serverPort()); }
