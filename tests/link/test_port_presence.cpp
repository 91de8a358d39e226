// Telling an unplugged serial device from a present one by its name, as typed by the user.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "link/port_presence.h"

namespace {

struct ListedCase {
  const char* label;
  const char* typed;
  bool listed;
};

void PrintTo(const ListedCase& c, std::ostream* os) { *os << '"' << c.typed << '"'; }

class ComPortListedTest : public ::testing::TestWithParam<ListedCase> {};

TEST_P(ComPortListedTest, MatchesTheNameWindowsLists) {
  const QStringList listed{QStringLiteral("COM3"), QStringLiteral("COM10")};
  EXPECT_EQ(ComPortListed(QString::fromLatin1(GetParam().typed), listed), GetParam().listed)
      << "a COM port is the same port however its name is typed, and only that port";
}

INSTANTIATE_TEST_SUITE_P(Names, ComPortListedTest,
                         ::testing::Values(
                             // As the system lists it.
                             ListedCase{"Plain", "COM10", true},
                             // Windows' names ignore case.
                             ListedCase{"LowerCase", "com10", true},
                             // The device path that reaches ports above COM9 in older programs.
                             ListedCase{"DevicePath", "\\\\.\\COM10", true},
                             ListedCase{"DevicePathForwardSlashes", "//./com3", true},
                             // Blanks around a typed name do not make it another port.
                             ListedCase{"Blanks", " COM3 ", true},
                             // A prefix of a listed name is another port.
                             ListedCase{"Prefix", "COM1", false}, ListedCase{"Unplugged", "COM4", false},
                             ListedCase{"Empty", "", false}),
                         [](const ::testing::TestParamInfo<ListedCase>& info) {
                           return std::string(info.param.label);
                         });

#ifdef Q_OS_WIN
TEST(PortDeviceGoneTest, PortTheSystemDoesNotListIsGone) {
  EXPECT_TRUE(PortDeviceGone(QStringLiteral("COM250"))) << "no system lists 250 serial ports";
}
#else
TEST(PortDeviceGoneTest, DeviceNodeDecides) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  EXPECT_FALSE(PortDeviceGone(folder.path())) << "a node that exists is a present device";
  EXPECT_TRUE(PortDeviceGone(folder.filePath(QStringLiteral("ttyUSB9")))) << "a node that left is gone";
  EXPECT_FALSE(PortDeviceGone(QStringLiteral("null"))) << "a bare name is a node in /dev";
  EXPECT_TRUE(PortDeviceGone(QStringLiteral("printcal-no-such-tty"))) << "a bare name missing from /dev";
}
#endif

}  // namespace
