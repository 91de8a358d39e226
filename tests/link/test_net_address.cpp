// Which port entries are network addresses, and what they name.
#include <gtest/gtest.h>

#include "link/net_address.h"

namespace {

// One port entry and what must come of it. `name` becomes part of the test's name; `port` is not
// looked at when `host` is null.
struct AddressCase {
  const char* name;
  const char* entry;
  const char* host;  // nullptr: not an address (a serial port name)
  int port;
};

// GoogleTest finds this overload through the argument's type and prints the case's name in its
// messages instead of the raw bytes of the struct.
void PrintTo(const AddressCase& c, std::ostream* os) { *os << c.name; }

class NetAddressTest : public ::testing::TestWithParam<AddressCase> {};

TEST_P(NetAddressTest, TellsAddressesFromPortNames) {
  const AddressCase& c = GetParam();
  const std::optional<TNetAddress> address = ParseNetAddress(c.entry);
  // Returns early for a serial name, since there is no address whose host and port could be
  // compared.
  if (c.host == nullptr) {
    EXPECT_FALSE(address.has_value()) << "\"" << c.entry << "\" names a serial port";
    return;
  }
  ASSERT_TRUE(address.has_value()) << "\"" << c.entry << "\" is an address";
  EXPECT_EQ(address->host, c.host);
  EXPECT_EQ(address->port, c.port);
}

// The rows mark the limits of the syntax. Ports run from 1 to 65535, so 65535 passes while 0 and
// 65536 do not. Brackets are taken off an IPv6 host but its zone stays: "[fe80::1%eth0]:8080"
// gives "fe80::1%eth0". Without brackets "::1:8080" is refused, because its last colon could
// belong to the address. GoogleTest needs unique names made of letters, digits and underscores,
// which is why the last argument uses `name` and not the entry.
INSTANTIATE_TEST_SUITE_P(
    Entries, NetAddressTest,
    ::testing::Values(AddressCase{"Ipv4", "192.168.1.50:8080", "192.168.1.50", 8080},
                      AddressCase{"HostName", "mks-printer.local:8080", "mks-printer.local", 8080},
                      AddressCase{"Blanks", "  10.0.0.7:23 ", "10.0.0.7", 23},
                      AddressCase{"TcpScheme", "tcp://printer:2000", "printer", 2000},
                      AddressCase{"SocketScheme", "socket://192.168.4.1:8888", "192.168.4.1", 8888},
                      AddressCase{"SchemeInCapitals", "TCP://printer:2000", "printer", 2000},
                      AddressCase{"Ipv6", "[fe80::1%eth0]:8080", "fe80::1%eth0", 8080},
                      AddressCase{"Ipv6Loopback", "socket://[::1]:23", "::1", 23},
                      AddressCase{"HighestPort", "printer:65535", "printer", 65535},
                      AddressCase{"WindowsPort", "COM10", nullptr, 0},
                      AddressCase{"WindowsDevicePath", "\\\\.\\COM10", nullptr, 0},
                      AddressCase{"LinuxDevice", "/dev/ttyUSB0", nullptr, 0},
                      AddressCase{"BareLinuxName", "ttyACM0", nullptr, 0},
                      AddressCase{"ByPathWithColons", "/dev/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0-port0", nullptr,
                                  0},
                      AddressCase{"NoPort", "192.168.1.50:", nullptr, 0},
                      AddressCase{"PortZero", "printer:0", nullptr, 0},
                      AddressCase{"PortTooHigh", "printer:65536", nullptr, 0},
                      AddressCase{"PortNotANumber", "printer:http", nullptr, 0},
                      AddressCase{"NoHost", ":8080", nullptr, 0},
                      AddressCase{"UnbracketedIpv6", "::1:8080", nullptr, 0},
                      AddressCase{"UnclosedBracket", "[::1:8080", nullptr, 0},
                      AddressCase{"SpaceInHost", "my printer:8080", nullptr, 0},
                      AddressCase{"Empty", "", nullptr, 0}),
    [](const ::testing::TestParamInfo<AddressCase>& info) { return std::string(info.param.name); });

}  // namespace
