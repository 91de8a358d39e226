// G-code text: one parsed line (TGCode), the line parser and the number printer for commands.
// Plain C++; used by every layer that builds or reads G-code.
#pragma once

#include <cstdint>
#include <string>

// One parsed G-code line. A value counts only while its presence flag is set: parsing clears the
// code and the flags but leaves the values alone.
struct TGCode {
  std::string Code;  // "G1", "M104", ...; empty when the line has none
  double X = 0;
  double Y = 0;
  double Z = 0;
  double E = 0;
  double F = 0;
  double T = 0;
  double B = 0;
  int32_t S = 0;  // truncated toward zero
  bool HasX = false;
  bool HasY = false;
  bool HasZ = false;
  bool HasE = false;
  bool HasF = false;
  bool HasT = false;
  bool HasB = false;
  bool HasS = false;
};

// Reads a command, a sliced-file line or a firmware reply into `gcode`; returns the command code.
// Blanks and colons inside a value are skipped, the first occurrence of a letter wins, lower-case
// letters are ordinary characters and ";" ends the line.
std::string ParseGCodeLine(const std::string& line, TGCode& gcode);

// Rounds half away from zero to hundredths and prints the shortest form with "." as separator.
std::string FormatGCodeNumber(double value);
// Rounds half away from zero to `decimals` places (0 to 9) and prints plain decimals with "." as
// separator: no exponent, no trailing zeros, no "-0". Beyond 64-bit range as FormatGCodeNumber.
std::string FormatGCodeDecimals(double value, int decimals);
