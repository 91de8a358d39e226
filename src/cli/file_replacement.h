// Replacing a file in one step: the new content is written to a temporary file beside the target,
// flushed to the disk and then renamed over the target, so the target is either the complete new
// file or left as it was. A run stopped from outside (Ctrl-C, TERM, HUP; on Windows also a closed
// console window) leaves no temporary file. Plain C++ with the system's file calls.
#pragma once

#include <filesystem>
#include <memory>
#include <ostream>
#include <stdexcept>

// A file operation that failed; the message names the file.
class FileFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class FileReplacement {
 public:
  // Creates the temporary file beside `target` (a file, not a link); on POSIX systems it gets the
  // target's permissions when the target exists. `shownName` names the target in messages. Throws FileFailure
  // "Ошибка создания файла <shownName>".
  FileReplacement(const std::filesystem::path& target, const std::string& shownName);
  // Removes the temporary file unless it was committed.
  ~FileReplacement();
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  // Where the new content goes.
  std::ostream& Stream();
  // Flushes the content to the disk and renames the file over the target, durably. Throws
  // FileFailure "Ошибка записи файла <shownName>"; the target is then untouched.
  void Commit();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Makes stop requests from outside remove the temporary file of a live FileReplacement before the
// program ends as it would have. Called once at start.
void RemoveReplacementOnStop();
