// Reading a printer and filament profile from a slicer's files (module profile_import), and writing
// the profile as the text printcal keeps it in its settings: PrusaSlicer / SuperSlicer exported
// configs (.ini, "key = value" lines) and OrcaSlicer presets (.json; a printer, a filament and a
// process preset read one after the other fill one profile). Only the keys TPrintProfile holds are
// taken; what the files say in other keys is listed, not used. Plain C++, no Qt.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "pattern/print_profile.h"

// A file that is no profile of the kind read (malformed JSON, a line that is not "key = value");
// the message is for the user (Russian) and names the line.
class ProfileImportError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct TProfileKey {
  std::string key;
  std::string value;  // as the file holds it (an .ini's G-code with its "\n" escapes)
};

// A key whose value could not be used; the profile's field keeps its old value.
struct TProfileWarning {
  std::string key;
  std::string reason;  // Russian: "не число: «abc»"
};

struct TProfileImport {
  std::vector<TProfileKey> taken;    // keys put into the profile, in the file's order
  std::vector<std::string> leftOut;  // keys the file has that printcal does not use
  std::vector<TProfileWarning> warnings;
};

// A PrusaSlicer or SuperSlicer exported config: "#" comments, "key = value" lines, no sections.
// A repeated key counts once, with its last value. Multi-extruder lists ("0.4,0.4") give their first value; a
// percent speed or first-layer height is taken of the value it refers to when the file has it; G-code escapes
// ("\n", "\\", "\"") become the characters. The printer's name is printer_settings_id, or printer_model when
// that is empty. Throws ProfileImportError for a line that is neither blank, a comment nor "key = value", and
// for a text with no key at all.
TProfileImport ReadPrusaConfig(std::string_view text, TPrintProfile& profile);

// An OrcaSlicer preset: a JSON object whose values are strings or arrays of strings (the first of an
// array is taken; printable_area takes them all). Other values are left out. "name" is the printer's
// name only in a printer preset (one with "type": "machine", printable_area, printer_model or
// machine_start_gcode). Throws ProfileImportError for malformed JSON or a value that is no object.
TProfileImport ReadOrcaPreset(std::string_view json, TPrintProfile& profile);

// One of the two by content: a text whose first non-blank character (after a UTF-8 byte order mark)
// is "{" is an Orca preset, anything else a PrusaSlicer config.
TProfileImport ReadProfileFile(std::string_view text, TPrintProfile& profile);

// The whole profile as PrusaSlicer-style "key = value" lines, keys in alphabetical order, G-code and
// name with "\n" escapes; ReadPrusaConfig gives the same profile back.
std::string ProfileToConfig(const TPrintProfile& profile);
