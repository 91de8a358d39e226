// A real network bridge in front of a printer's pseudo-terminal, as a WiFi module or a serial server
// puts one in front of a board: socat for a raw TCP stream (MKS WiFi, ESP3D in raw mode), ser2net in
// telnet mode. The bridge serves one connection on a free loopback port. POSIX only.
#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

class TcpBridge {
 public:
  enum class Mode { kRaw, kTelnet };

  // Starts the bridge for `device`; Address() stays empty when it did not come up listening.
  TcpBridge(const QString& device, Mode mode);
  ~TcpBridge();
  TcpBridge(const TcpBridge&) = delete;
  TcpBridge& operator=(const TcpBridge&) = delete;

  // "127.0.0.1:PORT", to enter in the port field.
  const QString& Address() const { return address_; }
  // The bridge vanishes at once (the module loses power): its connection is cut without a word.
  void Kill();

 private:
  QTemporaryDir dir_;
  QProcess process_;
  QString address_;
};

// A loopback port nothing listens on at the moment.
quint16 FreeLoopbackPort();
