// Serial port transport (module my_COMPort): at most one port open, lines written with CR LF,
// received bytes and the transport's own status texts handed to one handler, and a reply time-out
// armed at every write. QtCore + QtSerialPort only.
#pragma once

#include <functional>
#include <string>

using TTextHandler = std::function<void(const std::string&)>;

// Receives every delivery of received bytes (8-bit text, unframed) and the status texts
// "COM PORT OPEN", "NO OPEN COM PORT", "TIME OUT" (and the close of a vanished device).
extern TTextHandler ComEvent_v;

// Opens `portName` if needed (8N1 at `baudRate`, exclusive), then writes `command` + CR LF and arms
// the reply time-out of `timeOutSeconds`; an empty command only reports "COM PORT OPEN".
// Returns false only when the port could not be opened.
bool ComSend(const std::string& portName, const std::string& command, int timeOutSeconds, int baudRate);

// Closes the port and forgets its name; safe from inside the transport's own events and handlers.
void ComClose();
