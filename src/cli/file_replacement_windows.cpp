// File replacement on Windows. The temporary file is marked for deletion as soon as it is created:
// Windows then removes it when its handle closes, however the program ends (Ctrl-C, a closed console
// window, a killed process). The commit clears the mark, closes the file and moves it over the
// target with write-through; a stop request during those steps waits for them to finish.
#include <windows.h>

#include <random>
#include <streambuf>
#include <string>

#include "cli/file_replacement.h"

namespace {

namespace fs = std::filesystem;

constexpr int kNameTries = 100;
constexpr size_t kBufferBytes = 1 << 16;

// Held while the temporary file is between "marked for deletion" and "moved into place".
CRITICAL_SECTION gCommitLock;

BOOL WINAPI WaitForCommit(DWORD) {
  EnterCriticalSection(&gCommitLock);
  LeaveCriticalSection(&gCommitLock);
  return FALSE;  // the default handling then ends the program
}

bool SetDeleteOnClose(HANDLE file, bool remove) {
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = remove ? TRUE : FALSE;
  return SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition) != 0;
}

// A buffered output stream writing straight to a file handle: the marked file cannot be opened again
// by its name.
class HandleBuffer : public std::streambuf {
 public:
  explicit HandleBuffer(HANDLE file) : file_(file), buffer_(kBufferBytes, '\0') {
    setp(buffer_.data(), buffer_.data() + buffer_.size());
  }

 protected:
  int_type overflow(int_type ch) override {
    if (!Drain()) return traits_type::eof();
    if (!traits_type::eq_int_type(ch, traits_type::eof())) {
      *pptr() = traits_type::to_char_type(ch);
      pbump(1);
    }
    return traits_type::not_eof(ch);
  }
  int sync() override { return Drain() ? 0 : -1; }

 private:
  bool Drain() {
    const char* next = pbase();
    while (next < pptr()) {
      DWORD written = 0;
      const auto chunk = static_cast<DWORD>(pptr() - next);
      if (!WriteFile(file_, next, chunk, &written, nullptr) || written == 0) return false;
      next += written;
    }
    setp(buffer_.data(), buffer_.data() + buffer_.size());
    return true;
  }

  HANDLE file_;
  std::string buffer_;
};

}  // namespace

struct FileReplacement::Impl {
  fs::path target;
  std::string shownName;
  fs::path tempPath;
  HANDLE file = INVALID_HANDLE_VALUE;
  std::unique_ptr<HandleBuffer> buffer;
  std::unique_ptr<std::ostream> stream;
};

FileReplacement::FileReplacement(const fs::path& target, const std::string& shownName)
    : impl_(std::make_unique<Impl>()) {
  impl_->target = target;
  impl_->shownName = shownName;
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  std::random_device seed;
  std::mt19937 random(seed());
  for (int tries = 0; tries < kNameTries && impl_->file == INVALID_HANDLE_VALUE; ++tries) {
    const fs::path candidate = folder / (".printcal-tower-" + std::to_string(random() % 1000000000u));
    impl_->file = CreateFileW(candidate.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (impl_->file != INVALID_HANDLE_VALUE) {
      impl_->tempPath = candidate;
    } else if (GetLastError() != ERROR_FILE_EXISTS) {
      break;
    }
  }
  if (impl_->file == INVALID_HANDLE_VALUE) throw FileFailure("Ошибка создания файла " + shownName);
  if (!SetDeleteOnClose(impl_->file, true)) {
    CloseHandle(impl_->file);
    DeleteFileW(impl_->tempPath.c_str());
    impl_->file = INVALID_HANDLE_VALUE;
    throw FileFailure("Ошибка создания файла " + shownName);
  }
  impl_->buffer = std::make_unique<HandleBuffer>(impl_->file);
  impl_->stream = std::make_unique<std::ostream>(impl_->buffer.get());
}

FileReplacement::~FileReplacement() {
  if (impl_->file != INVALID_HANDLE_VALUE) CloseHandle(impl_->file);  // still marked: it goes
}

std::ostream& FileReplacement::Stream() {
  return *impl_->stream;
}

void FileReplacement::Commit() {
  const std::string failure = "Ошибка записи файла " + impl_->shownName;
  if (!impl_->stream->flush() || !FlushFileBuffers(impl_->file)) throw FileFailure(failure);
  EnterCriticalSection(&gCommitLock);
  bool moved = SetDeleteOnClose(impl_->file, false);
  if (moved) {
    CloseHandle(impl_->file);
    impl_->file = INVALID_HANDLE_VALUE;
    moved = MoveFileExW(impl_->tempPath.c_str(), impl_->target.c_str(),
                        MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
    if (!moved) DeleteFileW(impl_->tempPath.c_str());
  }
  LeaveCriticalSection(&gCommitLock);
  if (!moved) throw FileFailure(failure);
}

void RemoveReplacementOnStop() {
  InitializeCriticalSection(&gCommitLock);
  SetConsoleCtrlHandler(WaitForCommit, TRUE);
}
