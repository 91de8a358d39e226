// Text files the program writes for people (the terminal's log, the typed commands) have the
// platform's line ends, so that Windows' own editors show them line by line.
#pragma once

#include <QByteArray>

// `text`, written with "\n", as the program writes it on this platform.
inline QByteArray PlatformText(QByteArray text) {
#ifdef _WIN32
  text.replace("\n", "\r\n");
#endif
  return text;
}
