// A network address that neither accepts nor refuses a connection, as an unreachable host behaves:
// a loopback listener whose queue of unaccepted connections is full drops further connection
// requests, so a client waits until it gives up.
#pragma once

#include <QTcpServer>
#include <QTcpSocket>
#include <memory>
#include <string>
#include <vector>

class UnacceptingPeer {
 public:
  UnacceptingPeer();
  bool Listening() const { return server_.isListening(); }
  // "127.0.0.1:PORT".
  std::string Address() const;

 private:
  QTcpServer server_;
  std::vector<std::unique_ptr<QTcpSocket>> queued_;
};
