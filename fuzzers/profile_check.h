// The rules both profile importers keep on any input: a file is read or refused, never a crash; what
// was read is a profile the stored text gives back unchanged; and its start and end G-code are
// lines or a refusal.
#pragma once

#include <string>

#include "fuzz_check.h"
#include "pattern/pattern.h"
#include "pattern/profile_gcode.h"
#include "pattern/profile_import.h"

inline void CheckGcodeLines(const std::vector<std::string>& lines) {
  for (const std::string& line : lines) {
    FUZZ_CHECK(!line.empty() && line.find_first_of("\r\n") == std::string::npos,
               "a start or end G-code line is one non-empty line");
  }
}

inline void CheckReadProfile(const TPrintProfile& profile) {
  const std::string text = ProfileToConfig(profile);
  TPrintProfile again = DefaultPrintProfile();
  const TProfileImport back = ReadPrusaConfig(text, again);
  FUZZ_CHECK(back.warnings.empty() && back.leftOut.empty(), "the stored text is read without a warning");
  FUZZ_CHECK(ProfileToConfig(again) == text, "a read profile comes back from its stored text unchanged");
  try {
    CheckGcodeLines(StartGcodeLines(profile));
  } catch (const PatternError&) {
  }
  try {
    CheckGcodeLines(EndGcodeLines(profile, profile.maxPrintHeightMm / 2));
  } catch (const PatternError&) {
  }
}
