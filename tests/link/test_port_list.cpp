// The port list the port entry offers: labels, order, the text a choice enters, the first start's port.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "link/port_list.h"

namespace {

// What Linux reports for a few common adapters and the board's own ports.
const TSerialPortFacts kCh340{"ttyUSB0", "/dev/ttyUSB0", "USB-Serial CH340", "wch.cn", true};
const TSerialPortFacts kCh340Second{"ttyUSB1", "/dev/ttyUSB1", "USB-Serial CH340", "wch.cn", true};
const TSerialPortFacts kCh340Tenth{"ttyUSB10", "/dev/ttyUSB10", "USB-Serial CH340", "wch.cn", true};
const TSerialPortFacts kAcmWithoutDescription{"ttyACM0", "/dev/ttyACM0", "", "Prusa Research (prusa3d.com)",
                                              true};
const TSerialPortFacts kBoardUart{"ttyS0", "/dev/ttyS0", "", "", false};
const TSerialPortFacts kBoardUartTwo{"ttyS2", "/dev/ttyS2", "", "", false};

struct LabelCase {
  const char* label;
  TSerialPortFacts port;
  const char* expected;
};

void PrintTo(const LabelCase& c, std::ostream* os) {
  *os << c.label;
}

class PortLabelTest : public ::testing::TestWithParam<LabelCase> {};

TEST_P(PortLabelTest, NamesThePortAndWhatTheSystemSaysOfIt) {
  EXPECT_EQ(PortLabel(GetParam().port), GetParam().expected)
      << "the name, then the description, else the manufacturer, else nothing more";
}

INSTANTIATE_TEST_SUITE_P(
    Ports, PortLabelTest,
    ::testing::Values(
        // The description wins over the manufacturer.
        LabelCase{"Description", kCh340, "ttyUSB0 — USB-Serial CH340"},
        // No description: the manufacturer says what it is.
        LabelCase{"ManufacturerOnly", kAcmWithoutDescription, "ttyACM0 — Prusa Research (prusa3d.com)"},
        // Neither: the name alone, with no dangling dash.
        LabelCase{"NameAlone", kBoardUart, "ttyS0"},
        // A blank description counts as none.
        LabelCase{"BlankDescription", {"COM4", "\\\\.\\COM4", "  ", "FTDI", true}, "COM4 — FTDI"},
        // Surrounding blanks of the system's text are dropped.
        LabelCase{"PaddedDescription",
                  {"COM3", "\\\\.\\COM3", " Silicon Labs CP210x USB to UART Bridge ", "", true},
                  "COM3 — Silicon Labs CP210x USB to UART Bridge"},
        // A driver that reports the port's name as its description says nothing new.
        LabelCase{"DescriptionIsTheName", {"COM1", "\\\\.\\COM1", "COM1", "", false}, "COM1"}),
    [](const ::testing::TestParamInfo<LabelCase>& info) { return std::string(info.param.label); });

struct EntryCase {
  const char* label;
  TSerialPortFacts port;
  TPortSystem system;
  const char* expected;
};

void PrintTo(const EntryCase& c, std::ostream* os) {
  *os << c.label;
}

class PortEntryTextTest : public ::testing::TestWithParam<EntryCase> {};

TEST_P(PortEntryTextTest, IsTheNameThePortOpensBy) {
  EXPECT_EQ(PortEntryText(GetParam().port, GetParam().system), GetParam().expected)
      << "Linux enters the device path, Windows the COM name";
}

INSTANTIATE_TEST_SUITE_P(
    Systems, PortEntryTextTest,
    ::testing::Values(
        // The device path shows where the port is.
        EntryCase{"LinuxPath", kCh340, TPortSystem::kLinux, "/dev/ttyUSB0"},
        // A by-id or other path the system gives is kept as it is.
        EntryCase{"LinuxOtherFolder",
                  {"ttyAMA0", "/dev/serial/ttyAMA0", "", "", false},
                  TPortSystem::kLinux,
                  "/dev/serial/ttyAMA0"},
        // No path given: the name is looked for in /dev, as the port opens it.
        EntryCase{"LinuxNoLocation", {"ttyUSB3", "", "", "", true}, TPortSystem::kLinux, "/dev/ttyUSB3"},
        // Windows opens a port by its COM name, not by its device path.
        EntryCase{"WindowsName", {"COM3", "\\\\.\\COM3", "CP210x", "", true}, TPortSystem::kWindows, "COM3"}),
    [](const ::testing::TestParamInfo<EntryCase>& info) { return std::string(info.param.label); });

std::vector<std::string> Entries(const std::vector<TPortChoice>& choices) {
  std::vector<std::string> entries;
  for (const TPortChoice& choice : choices) entries.push_back(choice.entry);
  return entries;
}

TEST(PortChoicesTest, UsbPortsComeFirstEachGroupInNumericNameOrder) {
  const std::vector<TSerialPortFacts> present{kBoardUartTwo,          kCh340Tenth, kBoardUart, kCh340Second,
                                              kAcmWithoutDescription, kCh340};
  EXPECT_EQ(Entries(PortChoices(present, TPortSystem::kLinux)),
            (std::vector<std::string>{"/dev/ttyACM0", "/dev/ttyUSB0", "/dev/ttyUSB1", "/dev/ttyUSB10",
                                      "/dev/ttyS0", "/dev/ttyS2"}))
      << "the adapters a printer hangs on lead; ttyUSB10 follows ttyUSB1, not ttyUSB0";
}

TEST(PortChoicesTest, WindowsNamesSortByNumberAndWithoutRegardToCase) {
  const std::vector<TSerialPortFacts> present{{"COM10", "", "", "", true},
                                              {"com3", "", "", "", true},
                                              {"COM1", "", "Communications Port", "", false},
                                              {"COM004", "", "", "", true},
                                              {"COM21", "", "", "", true}};
  const std::vector<TPortChoice> choices = PortChoices(present, TPortSystem::kWindows);
  EXPECT_EQ(Entries(choices), (std::vector<std::string>{"com3", "COM004", "COM10", "COM21", "COM1"}))
      << "COM3 < COM4 < COM10 < COM21 whatever the case and leading zeros; the board's own port last";
  EXPECT_EQ(choices.back().label, "COM1 — Communications Port") << "each entry carries its own label";
}

TEST(PortChoicesTest, NoPortsGiveAnEmptyList) {
  EXPECT_TRUE(PortChoices({}, TPortSystem::kLinux).empty());
}

struct FirstStartCase {
  const char* label;
  std::vector<TSerialPortFacts> present;
  TPortSystem system;
  const char* expected;
};

void PrintTo(const FirstStartCase& c, std::ostream* os) {
  *os << c.label;
}

class FirstStartPortTest : public ::testing::TestWithParam<FirstStartCase> {};

TEST_P(FirstStartPortTest, IsTheFirstUsbPortOrTheUsualName) {
  EXPECT_EQ(FirstStartPort(GetParam().present, GetParam().system), GetParam().expected)
      << "a first start proposes the first USB port of the list, else the system's usual adapter name";
}

INSTANTIATE_TEST_SUITE_P(
    Ports, FirstStartPortTest,
    ::testing::Values(
        // Nothing plugged in.
        FirstStartCase{"NoneLinux", {}, TPortSystem::kLinux, "/dev/ttyUSB0"},
        FirstStartCase{"NoneWindows", {}, TPortSystem::kWindows, "COM10"},
        // A board's own UART is no printer: the usual name stays.
        FirstStartCase{"OnlyBoardPorts", {kBoardUart, kBoardUartTwo}, TPortSystem::kLinux, "/dev/ttyUSB0"},
        FirstStartCase{"OnlyBoardPortsWindows",
                       {{"COM1", "", "Communications Port", "", false}},
                       TPortSystem::kWindows,
                       "COM10"},
        // The first USB port in the list's order, not in the system's.
        FirstStartCase{
            "FirstOfTheList", {kBoardUart, kCh340Tenth, kCh340Second}, TPortSystem::kLinux, "/dev/ttyUSB1"},
        FirstStartCase{
            "WindowsUsb",
            {{"COM1", "", "", "", false}, {"COM7", "", "CH340", "", true}, {"COM5", "", "FTDI", "", true}},
            TPortSystem::kWindows,
            "COM5"}),
    [](const ::testing::TestParamInfo<FirstStartCase>& info) { return std::string(info.param.label); });

}  // namespace
