// Whether the serial device behind a port name is still there, for telling an unplugged adapter from
// a passing read error. On Linux the name is a device node (a bare name lives in /dev); on Windows it
// is a COM port the system lists, typed as "COM10", "com10" or "\\.\COM10". QtCore + QtSerialPort.
#pragma once

#include <QString>
#include <QStringList>
#include <vector>

#include "link/port_list.h"

// The name Windows lists a typed COM port under: without the "\\.\" device prefix, in capitals.
QString ListedComPortName(const QString& typedName);
// True when `typedName` is one of the `listedNames` (port names as Windows lists them).
bool ComPortListed(const QString& typedName, const QStringList& listedNames);

// True when the device `typedName` is gone: its node has left /dev, or Windows no longer lists it.
bool PortDeviceGone(const QString& typedName);

// The serial ports the system lists now, with what it says of each.
std::vector<TSerialPortFacts> PresentSerialPorts();
