// Connecting the window to a printer address that cannot be reached: the terminal says why within
// seconds, the printer stays offline, and the baud rate plays no part.
#include <QHostAddress>
#include <QLineEdit>
#include <QTcpServer>
#include <chrono>

#include "app_fixture.h"
#include "gcode/code_page_1251.h"
#include "link/connect.h"
#include "support/unaccepting_peer.h"

namespace {

using namespace std::chrono_literals;

class NetworkConnectTest : public AppFixture {
 protected:
  void TearDown() override {
    ComTimeOutUnit = 1000ms;
    AppFixture::TearDown();
  }
};

TEST_F(NetworkConnectTest, RefusedAddressSaysSo) {
  quint16 closedPort = 0;
  {
    QTcpServer gone;
    ASSERT_TRUE(gone.listen(QHostAddress::LocalHost));
    closedPort = gone.serverPort();
  }
  const QString address = QStringLiteral("tcp://127.0.0.1:%1").arg(closedPort);
  ConnectTo(address);
  EXPECT_TRUE(WaitForTerminalLine(
      QStringLiteral("NO OPEN COM PORT: 127.0.0.1:%1 отклонил соединение").arg(closedPort), 3000))
      << TerminalLines().join('\n').toStdString();
  EXPECT_FALSE(PrinterOnline);
  EXPECT_FALSE(ComIsOpen());
}

TEST_F(NetworkConnectTest, UnansweredAddressGivesUpWithItsReason) {
  ComTimeOutUnit = 200ms;
  UnacceptingPeer peer;
  ASSERT_TRUE(peer.Listening());
  ConnectTo(QString::fromStdString(peer.Address()));
  EXPECT_TRUE(WaitForTerminalLine(
      QStringLiteral("NO OPEN COM PORT: %1 не ответил за 5 с").arg(QString::fromStdString(peer.Address())), 3000))
      << TerminalLines().join('\n').toStdString();
  EXPECT_FALSE(PrinterOnline);
  EXPECT_FALSE(ComIsOpen());
}

}  // namespace
