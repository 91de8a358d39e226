#include "link/port_list.h"

#include <algorithm>
#include <cctype>
#include <string_view>

#include "link/blank_trim.h"

namespace {

// Between a port's name and what the system says of it: an em dash in UTF-8.
constexpr std::string_view kLabelSeparator = " \xE2\x80\x94 ";
constexpr std::string_view kDeviceFolder = "/dev/";
constexpr std::string_view kWindowsFirstStartPort = "COM10";
constexpr std::string_view kLinuxFirstStartPort = "/dev/ttyUSB0";

bool IsDigit(char c) {
  return std::isdigit(static_cast<unsigned char>(c)) != 0;
}
char Folded(char c) {
  return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

// Negative, zero or positive as `a` sorts before, with or after `b`: letters without regard to case,
// runs of digits by their value, so that ttyUSB2 comes before ttyUSB10.
int CompareNames(std::string_view a, std::string_view b) {
  size_t i = 0;
  size_t j = 0;
  while (i < a.size() && j < b.size()) {
    if (IsDigit(a[i]) && IsDigit(b[j])) {
      while (i < a.size() && a[i] == '0') ++i;
      while (j < b.size() && b[j] == '0') ++j;
      size_t endA = i;
      size_t endB = j;
      while (endA < a.size() && IsDigit(a[endA])) ++endA;
      while (endB < b.size() && IsDigit(b[endB])) ++endB;
      // Without leading zeros, the longer run is the larger number; equal lengths compare digit by digit.
      if (endA - i != endB - j) return endA - i < endB - j ? -1 : 1;
      const int digits = a.substr(i, endA - i).compare(b.substr(j, endB - j));
      if (digits != 0) return digits;
      i = endA;
      j = endB;
      continue;
    }
    if (Folded(a[i]) != Folded(b[j])) return Folded(a[i]) < Folded(b[j]) ? -1 : 1;
    ++i;
    ++j;
  }
  if (i < a.size()) return 1;
  if (j < b.size()) return -1;
  return a.compare(b);  // names equal but for case or leading zeros keep a fixed order
}

// The list's order: USB ports first, then by name.
bool ListedBefore(const TSerialPortFacts& a, const TSerialPortFacts& b) {
  if (a.usb != b.usb) return a.usb;
  return CompareNames(a.name, b.name) < 0;
}

}  // namespace

std::string PortLabel(const TSerialPortFacts& port) {
  std::string_view said = TrimBlanks(port.description);
  if (said.empty()) said = TrimBlanks(port.manufacturer);
  if (said.empty() || said == port.name) return port.name;
  std::string label = port.name;
  label += kLabelSeparator;
  label += said;
  return label;
}

std::string PortEntryText(const TSerialPortFacts& port, TPortSystem system) {
  if (system == TPortSystem::kWindows) return port.name;
  if (port.location.starts_with('/')) return port.location;
  return std::string(kDeviceFolder) + port.name;
}

std::vector<TPortChoice> PortChoices(std::vector<TSerialPortFacts> ports, TPortSystem system) {
  std::sort(ports.begin(), ports.end(), ListedBefore);
  std::vector<TPortChoice> choices;
  choices.reserve(ports.size());
  for (const TSerialPortFacts& port : ports)
    choices.push_back({PortLabel(port), PortEntryText(port, system)});
  return choices;
}

std::string FirstStartPort(const std::vector<TSerialPortFacts>& ports, TPortSystem system) {
  const auto first = std::min_element(ports.begin(), ports.end(), ListedBefore);
  if (first != ports.end() && first->usb) return PortEntryText(*first, system);
  return std::string(system == TPortSystem::kWindows ? kWindowsFirstStartPort : kLinuxFirstStartPort);
}
