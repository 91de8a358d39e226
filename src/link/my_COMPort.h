// Printer transport (module my_COMPort): at most one port open, lines written with CR LF, received
// bytes and the transport's own status texts handed to one handler, and a reply time-out armed at
// every write. A port name that is a network address (link/net_address.h) opens a TCP connection
// instead of a serial port, and behaves the same above this module. QtCore, QtSerialPort and
// QtNetwork only.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

using TTextHandler = std::function<void(const std::string&)>;

// Receives every delivery of received bytes (8-bit text, unframed) and the status texts
// "COM PORT OPEN", "NO OPEN COM PORT", "TIME OUT" (and the close of a vanished device).
// It must be set before the first ComSend: a transport without a handler is a programming error
// and ends the program with a fatal message.
extern TTextHandler ComEvent_v;

// The transport's own status texts. Each is delivered alone, never mixed with received bytes.
inline const std::string ComStatusOpen = "COM PORT OPEN";
inline const std::string ComStatusNoOpen = "NO OPEN COM PORT";
inline const std::string ComStatusTimeOut = "TIME OUT";
// The device vanished (USB unplugged): the port has been closed. Holds "COM PORT CLOSE" so the
// reply interpreter takes the printer offline as for a disconnect; the rest is "устройство
// отключено" in code page 1251.
inline const std::string ComStatusDeviceLost =
    "COM PORT CLOSE: \xF3\xF1\xF2\xF0\xEE\xE9\xF1\xF2\xE2\xEE \xEE\xF2\xEA\xEB\xFE\xF7\xE5\xED\xEE";
// The same for a network printer whose connection broke or was closed by the far end: "COM PORT
// CLOSE: сетевое соединение разорвано".
inline const std::string ComStatusConnectionLost =
    "COM PORT CLOSE: \xF1\xE5\xF2\xE5\xE2\xEE\xE5 \xF1\xEE\xE5\xE4\xE8\xED\xE5\xED\xE8\xE5 "
    "\xF0\xE0\xE7\xEE\xF0\xE2\xE0\xED\xEE";
// A network address that could not be reached is reported as "NO OPEN COM PORT: " followed by why
// (refused, no answer in time, unknown host), in code page 1251.
bool IsComStatus(const std::string& text);

// Length of one "second" of the reply time-out and of the wait for a network connection; tests
// shorten it. One real second by default.
extern std::chrono::milliseconds ComTimeOutUnit;
// A network printer that has not accepted the connection within this many seconds is reported as
// not answering.
inline constexpr int ComConnectTimeOutSeconds = 5;
// Environment variable: set to "qserialport", a print's lines go out through QSerialPort's own write
// path, as they always do on Windows, instead of straight to the device; for testing that path here.
inline constexpr const char* ComWritePathVariable = "PRINTCAL_PORT_WRITES";
// Whether a serial port opened now writes through QSerialPort (always on Windows).
bool ComWritesThroughQt();

// Opens `portName` if needed (8N1 at `baudRate`, exclusive; a network address is connected to,
// waiting at most ComConnectTimeOutSeconds while the window keeps painting but takes no input),
// then writes `command` + CR LF and arms the reply time-out of `timeOutSeconds`; an empty command
// only reports "COM PORT OPEN". Returns false only when the port could not be opened, or while a
// connection is still being made (a call from a timer during that wait).
bool ComSend(const std::string& portName, const std::string& command, int timeOutSeconds, int baudRate);

// Closes the port and forgets its name; safe from inside the transport's own events and handlers.
void ComClose();

// How many times a port has been opened so far: received bytes belong to the port of the current
// count, so a reader can drop what it kept from an earlier port.
uint64_t ComOpenCount();

// True while a port is open (a device that vanished counts as closed once its loss is reported).
bool ComIsOpen();
