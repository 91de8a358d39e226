// The serial ports the port entry offers: each present port labelled with what the system says of it,
// USB adapters first, and the port a first start proposes. Plain C++: the window fills the facts from
// QSerialPortInfo.
#pragma once

#include <string>
#include <vector>

// What the system reports of one present serial port.
struct TSerialPortFacts {
  std::string name;          // "ttyUSB0", "COM3"
  std::string location;      // "/dev/ttyUSB0", "\\.\COM3"
  std::string description;   // "USB-Serial CH340"; may be empty
  std::string manufacturer;  // "wch.cn"; may be empty
  bool usb = false;          // the port has a USB vendor identifier
  bool operator==(const TSerialPortFacts&) const = default;
};

// Port names differ by system: Windows opens "COM3", Linux a device node such as "/dev/ttyUSB0".
enum class TPortSystem { kWindows, kLinux };
#ifdef _WIN32
inline constexpr TPortSystem kThisPortSystem = TPortSystem::kWindows;
#else
inline constexpr TPortSystem kThisPortSystem = TPortSystem::kLinux;
#endif

// One line of the port list: what the user reads, and what choosing it puts into the entry.
struct TPortChoice {
  std::string label;  // "ttyUSB0 — USB-Serial CH340"
  std::string entry;  // "/dev/ttyUSB0"
  bool operator==(const TPortChoice&) const = default;
};

// "name — description", the manufacturer when there is no description, the name alone with neither.
std::string PortLabel(const TSerialPortFacts& port);
// The text the port entry takes for the port: the device path on Linux, the COM name on Windows.
std::string PortEntryText(const TSerialPortFacts& port, TPortSystem system);
// The port list: USB ports first, then the others, each group by name with numbers in numeric order
// (COM3 before COM10).
std::vector<TPortChoice> PortChoices(std::vector<TSerialPortFacts> ports, TPortSystem system);
// The port a first start puts into the entry: the first USB port of the list, else the usual name of
// a USB serial adapter on the system ("COM10" on Windows, "/dev/ttyUSB0" on Linux).
std::string FirstStartPort(const std::vector<TSerialPortFacts>& ports, TPortSystem system);
