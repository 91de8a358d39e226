// Matching reply lines of the virtual printer against patterns in the tests.
#pragma once

#include <cctype>
#include <string>

// A pattern where '*' stands for any run of characters, '#' for one digit and '\\' makes the next
// character literal (std::regex trips a false warning of this compiler under the sanitizers).
inline bool Matches(const char* text, const char* pattern) {
  if (*pattern == '\0') return *text == '\0';
  if (*pattern == '\\') return *text == pattern[1] && Matches(text + 1, pattern + 2);
  if (*pattern == '*') return Matches(text, pattern + 1) || (*text != '\0' && Matches(text + 1, pattern));
  if (*text == '\0') return false;
  if (*pattern == '#' ? !std::isdigit(static_cast<unsigned char>(*text)) : *pattern != *text) return false;
  return Matches(text + 1, pattern + 1);
}

inline bool Matches(const std::string& text, const std::string& pattern) {
  return Matches(text.c_str(), pattern.c_str());
}
