// Help documents beside the program and the two author links, kept scrambled in the binary.
#pragma once

#include <QString>
#include <cstddef>
#include <string>

#include "ui/data_files.h"

std::string Descramble(const std::string& digits);
extern const std::string DonateLinkCode;
extern const std::string MailLinkCode;

// Opens a document (kTowerModelDocument, kWiringDocument) found in the working folder, else in the
// program's data folder; nothing is reported when it is missing or cannot be opened.
void OpenDocument(const QString& relativePath);
// Opens a link (web page or mailto) with the system's handler; the result is not examined.
void OpenLink(const std::string& link);

// The key byte that hides the character of group `group` (0 for the first group).
constexpr unsigned char LinkKeyByte(std::size_t group) {
  return static_cast<unsigned char>((group * 73 + 0x5A) & 0xFF);
}

// Scrambled digit text of a link, made at compile time so that the plain text never reaches the
// binary: three digits per character, the character's code exclusive-or the group's key byte, plus
// a multiple of 256 that Descramble drops and that keeps equal characters from looking alike.
template <std::size_t N>
struct LinkDigits {
  char digits[3 * (N - 1) + 1];
};

template <std::size_t N>
consteval LinkDigits<N> ScrambleLink(const char (&plain)[N]) {
  constexpr unsigned kHighParts = 3;  // 255 + 2 * 256 still has three digits
  LinkDigits<N> out{};
  for (std::size_t i = 0; i + 1 < N; ++i) {
    const unsigned code = (static_cast<unsigned char>(plain[i]) ^ LinkKeyByte(i)) + 256 * (i % kHighParts);
    out.digits[3 * i] = static_cast<char>('0' + code / 100);
    out.digits[3 * i + 1] = static_cast<char>('0' + code / 10 % 10);
    out.digits[3 * i + 2] = static_cast<char>('0' + code % 10);
  }
  out.digits[3 * (N - 1)] = '\0';
  return out;
}
