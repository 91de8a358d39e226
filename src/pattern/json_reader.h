// A small strict JSON reader (RFC 8259) for the slicer presets the profile importer reads (module
// json_reader): objects keep their members in the file's order, numbers stay as written. Nesting
// deeper than kMaxJsonDepth is refused, so no input runs the reader out of stack. Plain C++, no Qt.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

constexpr int kMaxJsonDepth = 64;

struct TJsonMember;

struct TJsonValue {
  enum class Kind : uint8_t { kNull, kBool, kNumber, kString, kArray, kObject };
  Kind kind = Kind::kNull;
  std::string text;                  // a string's characters (UTF-8), a number as written, "true"/"false"
  std::vector<TJsonValue> items;     // an array's
  std::vector<TJsonMember> members;  // an object's, in the file's order
};

struct TJsonMember {
  std::string key;
  TJsonValue value;
};

// Malformed JSON; what() is Russian and starts with the 1-based line and character of the fault.
class JsonError : public std::runtime_error {
 public:
  JsonError(const std::string& message, int line, int column);
  int line;
  int column;
};

// The one value the text holds (blanks around it allowed). Throws JsonError.
TJsonValue ReadJson(std::string_view text);
