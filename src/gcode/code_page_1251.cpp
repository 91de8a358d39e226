/*
 * Converts text between code page 1251 bytes and UTF-16, one unit for one unit, so the result is
 * always as long as the input. Both directions split the range alike: ASCII stays as it is, 0xC0
 * to 0xFF is a fixed offset, and the 64 bytes between go through one table. Reading indexes that
 * table, writing searches it.
 */
#include "gcode/code_page_1251.h"

#include <array>
#include <cstdint>

namespace {

constexpr char16_t kUndefined = u'\uFFFD';

// The characters of bytes 0x80–0xBF; 0xC0–0xFF are А–я in order, below 0x80 it is ASCII.
constexpr std::array<char16_t, 64> kHighHalf = {
    u'\u0402', u'\u0403', u'\u201A', u'\u0453', u'\u201E', u'\u2026', u'\u2020', u'\u2021',  // 0x80
    u'\u20AC', u'\u2030', u'\u0409', u'\u2039', u'\u040A', u'\u040C', u'\u040B', u'\u040F',  // 0x88
    u'\u0452', u'\u2018', u'\u2019', u'\u201C', u'\u201D', u'\u2022', u'\u2013', u'\u2014',  // 0x90
    kUndefined, u'\u2122', u'\u0459', u'\u203A', u'\u045A', u'\u045C', u'\u045B', u'\u045F',  // 0x98
    u'\u00A0', u'\u040E', u'\u045E', u'\u0408', u'\u00A4', u'\u0490', u'\u00A6', u'\u00A7',  // 0xA0
    u'\u0401', u'\u00A9', u'\u0404', u'\u00AB', u'\u00AC', u'\u00AD', u'\u00AE', u'\u0407',  // 0xA8
    u'\u00B0', u'\u00B1', u'\u0406', u'\u0456', u'\u0491', u'\u00B5', u'\u00B6', u'\u00B7',  // 0xB0
    u'\u0451', u'\u2116', u'\u0454', u'\u00BB', u'\u0458', u'\u0405', u'\u0455', u'\u0457',  // 0xB8
};

constexpr char16_t CharacterOf(uint8_t byte) {
  if (byte < 0x80) return byte;
  // 0xE0 is 0x20 past 0xC0 and gives U+0430.
  if (byte >= 0xC0) return static_cast<char16_t>(u'\u0410' + (byte - 0xC0));
  return kHighHalf[byte - 0x80];
}

char ByteOf(char16_t c) {
  if (c < 0x80) return static_cast<char>(c);
  if (c >= u'\u0410' && c <= u'\u044F') return static_cast<char>(0xC0 + (c - u'\u0410'));
  // The table holds U+FFFD at the slot of 0x98, so without this test the search would write byte
  // 0x98 instead of '?'.
  if (c != kUndefined) {
    for (size_t i = 0; i < kHighHalf.size(); ++i) {
      // The index is the byte's distance from 0x80: U+20AC is found at 8 and gives 0x88.
      if (kHighHalf[i] == c) return static_cast<char>(0x80 + i);
    }
  }
  return '?';
}

}  // namespace

std::u16string Cp1251ToUtf16(std::string_view bytes) {
  std::u16string text(bytes.size(), u'\0');
  for (size_t i = 0; i < bytes.size(); ++i) text[i] = CharacterOf(static_cast<uint8_t>(bytes[i]));
  return text;
}

std::string Utf16ToCp1251(std::u16string_view text) {
  std::string bytes(text.size(), '\0');
  for (size_t i = 0; i < text.size(); ++i) bytes[i] = ByteOf(text[i]);
  return bytes;
}
