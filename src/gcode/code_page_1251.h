// Code page 1251 (Windows Cyrillic): the printer's messages, the commands sent to it, the port name
// and the settings file are bytes of this code page. Converted here by table rather than by the
// system's codecs, which a Qt built without ICU (the Windows build) does not have for it.
#pragma once

#include <string>
#include <string_view>

// Each byte as its character; 0x98, which the code page leaves undefined, as U+FFFD.
std::u16string Cp1251ToUtf16(std::string_view bytes);
// Each character as its byte; one the code page lacks (and half of a surrogate pair) as '?'.
std::string Utf16ToCp1251(std::u16string_view text);
