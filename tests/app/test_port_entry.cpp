// The port entry: the list of present ports and what choosing from it enters, the first start's
// port, the mark on a port whose device is gone, and the baud rate greyed for a network address.
#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QLineEdit>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QToolButton>
#include <string>
#include <vector>

#include "app/desk/port_entry.h"
#include "app_fixture.h"
#include "link/port_list.h"
#include "link/port_presence.h"

namespace {

const QColor kMarkColour{255, 0, 0};

class PortEntryTest : public AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    port = Find<QLineEdit>("TDBEditComPort");
    baudRate = Find<QLineEdit>("TDBEditComSpeed");
    ASSERT_NE(port, nullptr);
    ASSERT_NE(baudRate, nullptr);
    ASSERT_NE(port->completer(), nullptr);
    ASSERT_TRUE(absent.isValid());
  }

  QAbstractItemView* List() { return port->completer()->popup(); }
  bool LooksMarked() { return port->palette().color(QPalette::Text) == kMarkColour; }

  // A serial port name that no device answers to on this system.
  QString GonePort() {
#ifdef _WIN32
    return QStringLiteral("COM197");
#else
    return absent.filePath(QStringLiteral("ttyUSB7"));
#endif
  }

  QLineEdit* port = nullptr;
  QLineEdit* baudRate = nullptr;
  QTemporaryDir absent;
};

TEST_F(PortEntryTest, FirstStartProposesThePortOfTheList) {
  // The fixture's settings folder starts empty: this window had its first start.
  EXPECT_EQ(port->text().toStdString(), FirstStartPort(PresentSerialPorts(), kThisPortSystem))
      << "no saved port: the first USB port present, else the system's usual adapter name";
  port->setText(QStringLiteral("ttyACM3"));
  RestartProgram();
  EXPECT_EQ(Find<QLineEdit>("TDBEditComPort")->text(), QStringLiteral("ttyACM3"))
      << "a saved port is kept as saved, present or not";
}

TEST_F(PortEntryTest, ListsEveryPresentPortByItsLabelAndEntersItsName) {
  const std::vector<TPortChoice> expected = PortChoices(PresentSerialPorts(), kThisPortSystem);
  auto* model = qobject_cast<QStandardItemModel*>(port->completer()->model());
  ASSERT_NE(model, nullptr);
  ASSERT_EQ(model->rowCount(), static_cast<int>(expected.size()));
  const QFontMetrics metrics(List()->font());
  for (int row = 0; row < model->rowCount(); ++row) {
    const QString label = model->item(row)->text();
    EXPECT_EQ(label.toStdString(), expected[static_cast<size_t>(row)].label)
        << "the list reads as the port list's labels, in its order";
    EXPECT_GT(List()->minimumWidth(), metrics.horizontalAdvance(label))
        << "the list opens wide enough for every label, wider than the narrow entry";
  }
  // The system's ports cannot be chosen by a test; an adapter's line as the list builds it stands in.
  auto* adapter = new QStandardItem(QStringLiteral("ttyUSB7 — USB-Serial CH340"));
  adapter->setData(QStringLiteral("/dev/ttyUSB7"), port->completer()->completionRole());
  model->insertRow(0, adapter);

  // The entry takes the chosen text only while it has the keyboard, as it has in an active window.
  Form().activateWindow();
  ASSERT_TRUE(WaitUntil([&] { return QApplication::activeWindow() == &Form(); }));
  port->setText(QStringLiteral("COM10"));
  PressKey(port, Qt::Key_Down);
  ASSERT_TRUE(WaitUntil([&] { return List()->isVisible(); })) << "Down in the entry opens the list";
  EXPECT_EQ(List()->model()->rowCount(), model->rowCount())
      << "the whole list opens, whatever the entry holds";
  EXPECT_EQ(List()->model()->index(0, 0).data().toString(), QStringLiteral("ttyUSB7 — USB-Serial CH340"))
      << "the list shows what the system says of the port";
  PressKey(List(), Qt::Key_Down);
  PressKey(List(), Qt::Key_Return);
  EXPECT_EQ(port->text().toStdString(), "/dev/ttyUSB7") << "choosing enters the port's name, not its label";
  EXPECT_FALSE(List()->isVisible());
}

TEST_F(PortEntryTest, ItsArrowButtonOpensTheListAndIsNamed) {
  auto* button = Find<QToolButton>("ButtonPortList");
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->accessibleName(), QStringLiteral("Список портов"));
  EXPECT_TRUE(button->isVisible());
  auto* model = qobject_cast<QStandardItemModel*>(port->completer()->model());
  ASSERT_NE(model, nullptr);
  model->appendRow(new QStandardItem(QStringLiteral("ttyS9")));
  Click(button);
  EXPECT_TRUE(WaitUntil([&] { return List()->isVisible(); })) << "the button opens the list without typing";
}

TEST_F(PortEntryTest, ASavedPortThatIsGoneIsMarkedUntilAnotherIsEntered) {
  const QString gone = GonePort();
  port->setText(gone);
  RestartProgram();
  port = Find<QLineEdit>("TDBEditComPort");
  EXPECT_EQ(port->text(), gone) << "the entry keeps the saved port";
  EXPECT_TRUE(LooksMarked()) << "a port whose device is gone is shown in red";
  EXPECT_EQ(
      port->toolTip(),
      QStringLiteral("Порт %1 не найден: подключите принтер или выберите другой порт из списка").arg(gone));

  auto* model = qobject_cast<QStandardItemModel*>(port->completer()->model());
  ASSERT_NE(model, nullptr);
  model->appendRow(new QStandardItem(QStringLiteral("ttyS9")));
  Form().activateWindow();
  ASSERT_TRUE(WaitUntil([&] { return QApplication::activeWindow() == &Form(); }));
  // A real click focuses the entry first, then delivers the press and release.
  port->setFocus(Qt::MouseFocusReason);
  Click(port);
  EXPECT_TRUE(WaitUntil([&] { return List()->isVisible(); }))
      << "coming to the marked entry offers the ports there are";
  PressKey(List(), Qt::Key_Escape);

  port->setText(QStringLiteral("192.168.1.50:8080"));
  EXPECT_FALSE(LooksMarked()) << "a network address is never a gone device";
  EXPECT_TRUE(port->toolTip().isEmpty()) << "the mark's tooltip goes with it";
  port->setText(gone);
  EXPECT_TRUE(LooksMarked()) << "typing the gone port again marks it again";
}

#ifndef _WIN32
TEST_F(PortEntryTest, TheMarkFollowsTheDeviceComingAndGoing) {
  PtyPeer printer;
  port->setText(QString::fromStdString(printer.SlavePath()));
  EXPECT_FALSE(LooksMarked()) << "a pseudo-terminal that exists is a present port";

  // A device node that appears later: a link to the pseudo-terminal, made while the entry waits.
  const QString later = absent.filePath(QStringLiteral("ttyPrinter"));
  port->setText(later);
  EXPECT_TRUE(LooksMarked());
  ASSERT_TRUE(QFile::link(QString::fromStdString(printer.SlavePath()), later));
  EXPECT_TRUE(WaitUntil([&] { return !LooksMarked(); }, 3 * TPortEntry::kPollMs))
      << "the mark goes within a poll once the device is there";
  EXPECT_TRUE(baudRate->isEnabled());

  // Pulling the plug: the device node leaves. (The pseudo-terminal's own node is not used for this: its
  // number can be handed to another program's terminal at once.)
  ASSERT_TRUE(QFile::remove(later));
  EXPECT_TRUE(WaitUntil([&] { return LooksMarked(); }, 3 * TPortEntry::kPollMs))
      << "the mark comes back within a poll once the device is gone";
}
#endif

struct RateCase {
  const char* label;
  const char* entry;
  bool rateApplies;
};

void PrintTo(const RateCase& c, std::ostream* os) {
  *os << c.entry;
}

class BaudRateEntryTest : public PortEntryTest, public ::testing::WithParamInterface<RateCase> {};

TEST_P(BaudRateEntryTest, IsGreyedForANetworkAddress) {
  port->setText(QString::fromUtf8(GetParam().entry));
  EXPECT_EQ(baudRate->isEnabled(), GetParam().rateApplies)
      << "the baud rate applies to a serial port, not to a network address";
  if (!GetParam().rateApplies) {
    EXPECT_FALSE(LooksMarked()) << "an address is never marked as gone";
  }
  port->setText(QStringLiteral("COM10"));
  EXPECT_TRUE(baudRate->isEnabled()) << "a serial port's name brings the rate back";
}

INSTANTIATE_TEST_SUITE_P(
    Entries, BaudRateEntryTest,
    ::testing::Values(
        // Addresses in each form the link reads.
        RateCase{"Ipv4", "192.168.1.50:8080", false}, RateCase{"HostName", "printer.local:23", false},
        RateCase{"Ipv6", "[fe80::1]:8080", false}, RateCase{"TcpScheme", "tcp://192.168.1.50:23", false},
        RateCase{"SocketScheme", "socket://printer:8080", false},
        // Serial ports, a device path with colons among them.
        RateCase{"LinuxPath", "/dev/ttyUSB0", true}, RateCase{"BareName", "ttyACM0", true},
        RateCase{"WindowsName", "COM3", true},
        RateCase{"ByPath", "/dev/serial/by-path/pci-0000:00:14.0-usb-0:1:1.0-port0", true},
        // Not yet an address: the port is still being typed.
        RateCase{"HostWithoutPort", "192.168.1.50", true}),
    [](const ::testing::TestParamInfo<RateCase>& info) { return std::string(info.param.label); });

}  // namespace
