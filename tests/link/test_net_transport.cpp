// The transport against a network printer: a real TCP peer on the loopback interface. Addresses in
// every form, the lines both ways, telnet negotiation kept out of the replies, and each fault with
// its reason: a refused connection, a peer that never accepts, a peer that closes, and silence.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "gcode/code_page_1251.h"
#include "link/my_COMPort.h"
#include "support/event_wait.h"
#include "support/transport_fixture.h"
#include "support/unaccepting_peer.h"

namespace {

using namespace std::chrono_literals;

constexpr int kBaudRate = 250000;

// The transport reports its reasons in code page 1251, so expected texts are converted to the same
// bytes before comparing.
std::string Cp1251(const char16_t* text) { return Utf16ToCp1251(text); }

// A printer on the network: accepts one connection and keeps what it receives.
class NetPeer {
 public:
  // Without a port argument Qt picks a free one, which Port() then tells. The result is kept
  // because a machine may lack the address family, IPv6 above all.
  explicit NetPeer(const QHostAddress& address = QHostAddress::LocalHost) { listening_ = server_.listen(address); }

  bool Listening() const { return listening_; }
  quint16 Port() const { return server_.serverPort(); }

  // Must succeed before Send or Close, which use the accepted socket unchecked. A repeated call
  // keeps the connection already taken.
  bool WaitForClient() {
    if (!WaitUntil([this] { return client_ || server_.hasPendingConnections(); })) return false;
    if (!client_) client_ = server_.nextPendingConnection();
    return client_ != nullptr;
  }
  // The bytes received so far, once at least `size` have come.
  QByteArray Received(int size) {
    // `size` counts from the start of the connection, because bytes pile up in received_ over
    // calls. When the wait runs out, whatever has come so far is returned and the caller's
    // comparison fails on it.
    WaitUntil([&] {
      if (client_) received_ += client_->readAll();
      return received_.size() >= size;
    });
    return received_;
  }
  void Send(const QByteArray& bytes) {
    client_->write(bytes);
    // Hands the bytes to the system now instead of at the next turn of the event loop.
    client_->flush();
  }
  void Close() { client_->close(); }

 private:
  QTcpServer server_;
  // The server owns the accepted socket; this pointer turns null by itself if the socket is
  // deleted.
  QPointer<QTcpSocket> client_;
  QByteArray received_;
  bool listening_ = false;
};

class NetTransportTest : public TransportFixture {
 protected:
  std::string Address(const NetPeer& peer) const { return "127.0.0.1:" + std::to_string(peer.Port()); }

  bool Delivered(const std::string& text) const { return Count(text) > 0; }
  // The one failure status delivered, or "" when there is none.
  std::string NoOpenStatus() const {
    for (const std::string& delivery : deliveries) {
      // Compares the beginning only, since the reason follows the status text after a colon.
      if (delivery.starts_with(ComStatusNoOpen)) return delivery;
    }
    return {};
  }
};

// The entry is put together as prefix, host, colon and the peer's port, which is known only at run
// time. `ipv6` chooses the loopback address the peer listens on.
struct AddressForm {
  const char* name;
  const char* prefix;
  const char* host;
  bool ipv6;
};

void PrintTo(const AddressForm& c, std::ostream* os) { *os << c.name; }

class NetAddressFormTest : public NetTransportTest, public ::testing::WithParamInterface<AddressForm> {};

TEST_P(NetAddressFormTest, OpensExchangesLinesAndCloses) {
  const AddressForm& form = GetParam();
  NetPeer peer(form.ipv6 ? QHostAddress::LocalHostIPv6 : QHostAddress::LocalHost);
  if (!peer.Listening()) GTEST_SKIP() << "no loopback interface for this address family here";
  const std::string address = std::string(form.prefix) + form.host + ":" + std::to_string(peer.Port());
  // The count runs on over connections, so the test looks at the difference and not at the value.
  const uint64_t opensBefore = ComOpenCount();

  // An empty command opens the connection and sends nothing. It can succeed before the peer
  // accepts, because the system completes the handshake for a listening socket.
  ASSERT_TRUE(ComSend(address, "", 60, kBaudRate));
  EXPECT_EQ(deliveries, std::vector<std::string>{ComStatusOpen});
  EXPECT_TRUE(ComIsOpen());
  EXPECT_EQ(ComOpenCount(), opensBefore + 1);
  ASSERT_TRUE(peer.WaitForClient());

  ASSERT_TRUE(ComSend(address, "M105", 60, kBaudRate));
  EXPECT_EQ(peer.Received(6), "M105\r\n") << "a line goes out with CR LF, as on a serial line";
  peer.Send("ok T:21.3 /0.0 B:20.9 /0.0\n");
  EXPECT_TRUE(WaitUntil([&] { return ReceivedBytes() == "ok T:21.3 /0.0 B:20.9 /0.0\n"; }));

  ComClose();
  EXPECT_FALSE(ComIsOpen());
}

INSTANTIATE_TEST_SUITE_P(Forms, NetAddressFormTest,
                         ::testing::Values(AddressForm{"HostPort", "", "127.0.0.1", false},
                                           AddressForm{"Tcp", "tcp://", "127.0.0.1", false},
                                           AddressForm{"PyserialSocket", "socket://", "localhost", false},
                                           AddressForm{"Ipv6", "", "[::1]", true}),
                         [](const ::testing::TestParamInfo<AddressForm>& info) { return std::string(info.param.name); });

TEST_F(NetTransportTest, RefusedConnectionSaysSoAtOnce) {
  quint16 closedPort = 0;
  {
    // Takes a free port and gives it back at the end of the block, so that nothing listens there
    // when the transport connects.
    NetPeer gone;
    ASSERT_TRUE(gone.Listening());
    closedPort = gone.Port();
  }
  const std::string address = "127.0.0.1:" + std::to_string(closedPort);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(ComSend(address, "M105", 60, kBaudRate));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s) << "a refusal needs no time-out";
  EXPECT_EQ(NoOpenStatus(), ComStatusNoOpen + ": " + address + Cp1251(u" отклонил соединение"));
  EXPECT_EQ(deliveries.size(), 1u);
  EXPECT_FALSE(ComIsOpen());
}

TEST_F(NetTransportTest, UnknownHostSaysSo) {
  ComTimeOutUnit = 400ms;  // a resolver without network may take its time; the wait is bounded anyway
  // Names under .invalid are reserved and never resolve. Depending on the resolver the failure is
  // a quick "not found" or an expired wait, so both texts are accepted.
  EXPECT_FALSE(ComSend("printer.invalid:8080", "", 60, kBaudRate));
  const std::string status = NoOpenStatus();
  EXPECT_TRUE(status == ComStatusNoOpen + ": " + Cp1251(u"узел printer.invalid не найден") ||
              status == ComStatusNoOpen + ": printer.invalid:8080" + Cp1251(u" не ответил за 5 с"))
      << status;
}

TEST_F(NetTransportTest, PeerThatNeverAcceptsTimesOut) {
  ComTimeOutUnit = 100ms;
  UnacceptingPeer full;
  ASSERT_TRUE(full.Listening());
  const std::string address = full.Address();
  EXPECT_FALSE(ComSend(address, "", 60, kBaudRate));
  // The text speaks of 5 s even with the unit cut to 100 ms for the test.
  EXPECT_EQ(NoOpenStatus(), ComStatusNoOpen + ": " + address + Cp1251(u" не ответил за 5 с"));
  EXPECT_FALSE(ComIsOpen());
}

TEST_F(NetTransportTest, PeerClosingIsALossAfterItsLastBytes) {
  NetPeer peer;
  ASSERT_TRUE(peer.Listening());
  ASSERT_TRUE(ComSend(Address(peer), "", 60, kBaudRate));
  ASSERT_TRUE(peer.WaitForClient());
  // Data and close follow each other directly, so the loss may be noticed while bytes are still
  // unread; they must be delivered before it.
  peer.Send("ok\nBye\n");
  peer.Close();
  ASSERT_TRUE(WaitUntil([&] { return Delivered(ComStatusConnectionLost); }));
  EXPECT_EQ(ReceivedBytes(), "ok\nBye\n") << "what the peer said before closing comes first";
  EXPECT_EQ(deliveries.back(), ComStatusConnectionLost) << "and the loss is reported once, last";
  EXPECT_FALSE(ComIsOpen());
  EXPECT_TRUE(IsComStatus(ComStatusConnectionLost));
}

TEST_F(NetTransportTest, SilenceEndsInTheReplyTimeOut) {
  ComTimeOutUnit = 50ms;
  NetPeer peer;
  ASSERT_TRUE(peer.Listening());
  // A count of 2 with the unit at 50 ms keeps the silent wait short.
  ASSERT_TRUE(ComSend(Address(peer), "M105", 2, kBaudRate));
  ASSERT_TRUE(WaitUntil([&] { return Delivered(ComStatusTimeOut); }));
  EXPECT_FALSE(ComIsOpen()) << "a silent printer's connection is closed, as a silent port is";
}

TEST_F(NetTransportTest, TelnetNegotiationIsAnsweredAndKeptOutOfTheReplies) {
  NetPeer peer;
  ASSERT_TRUE(peer.Listening());
  ASSERT_TRUE(ComSend(Address(peer), "", 60, kBaudRate));
  ASSERT_TRUE(peer.WaitForClient());
  // What ser2net sends first in telnet mode: it will echo and suppress go-ahead, and asks for the
  // serial-port option; then the printer's greeting.
  const QByteArray negotiation("\xFF\xFB\x01\xFF\xFB\x03\xFF\xFD\x2C", 9);
  // The explicit lengths are needed because the second block contains a zero byte, where a plain C
  // string would end. It stands between two lines to show that negotiation is also removed from
  // the middle of the stream.
  peer.Send(negotiation + "start\n" + QByteArray("\xFF\xFA\x2C\x65\x00\x03\xD0\x90\xFF\xF0", 10) + "ok\n");
  ASSERT_TRUE(WaitUntil([&] { return ReceivedBytes() == "start\nok\n"; })) << ReceivedBytes();
  // Three requests of three bytes get three answers of three bytes, in the same order: an offer is
  // met with FE for no or FD for yes, a demand with FC for no.
  EXPECT_EQ(peer.Received(9).left(9), QByteArray("\xFF\xFE\x01\xFF\xFD\x03\xFF\xFC\x2C", 9))
      << "echo and the serial-port option are refused, suppressing go-ahead is agreed";

  // A 0xFF the program sends ("я" in code page 1251) is doubled for a telnet peer.
  ASSERT_TRUE(ComSend(Address(peer), "M117 \xFF", 60, kBaudRate));
  // The peer keeps what it received, so mid(9) skips the nine bytes of negotiation compared above.
  EXPECT_EQ(peer.Received(17).mid(9), QByteArray("M117 \xFF\xFF\r\n"));
}

TEST_F(NetTransportTest, ACallDuringTheConnectionWaitIsRefused) {
  ComTimeOutUnit = 100ms;
  UnacceptingPeer full;
  ASSERT_TRUE(full.Listening());
  // Starts as true, so a false at the end proves that the timer ran and its call was refused.
  bool nestedResult = true;
  // Fires while the outer ComSend is still waiting, since that wait runs the event loop.
  QTimer::singleShot(50, [&] { nestedResult = ComSend("127.0.0.1:1", "M105", 60, kBaudRate); });
  EXPECT_FALSE(ComSend(full.Address(), "", 60, kBaudRate));
  EXPECT_FALSE(nestedResult) << "a timer's command during the wait is not sent anywhere";
  EXPECT_EQ(deliveries.size(), 1u) << "only the first connection reports";
}

}  // namespace
