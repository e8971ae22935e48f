// The host services on Windows. This file alone includes the system's headers.
#include "platform/windows_host.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// windows.h first: shellapi.h builds on its types.
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <limits>
#include <new>

#include "platform/fatal.h"

namespace siftlist {
namespace {

// The board keeps working while Siftlist has a file open: its nodes read, append to and
// rename the download file as usual.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The attributes that DOS knows, read-only to archive, in DOS's own bit positions.
constexpr DWORD kDosAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                 FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_DIRECTORY |
                                 FILE_ATTRIBUTE_ARCHIVE;

// 100-nanosecond steps between 1601-01-01, where FILETIME counts from, and 1970-01-01.
constexpr std::int64_t kEpochOffset = 116444736000000000;
constexpr std::int64_t kTicksPerSecond = 10000000;

std::wstring wide(std::string_view text) {
  if (text.empty())
    return std::wstring();
  int length =
      ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring result(static_cast<std::size_t>(length), L'\0');
  (void)::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(),
                              length);
  return result;
}

std::string narrow(std::wstring_view text) {
  if (text.empty())
    return std::string();
  int length = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                     nullptr, 0, nullptr, nullptr);
  std::string result(static_cast<std::size_t>(length), '\0');
  (void)::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(),
                              length, nullptr, nullptr);
  return result;
}

IoStatus statusFromError(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_DIRECTORY:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_NOT_READY:
      return IoStatus::kNotFound;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
      return IoStatus::kDenied;
    default:
      return IoStatus::kFailed;
  }
}

IoStatus lastStatus() { return statusFromError(::GetLastError()); }

EntryKind kindOf(DWORD attributes) {
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
    return EntryKind::kDirectory;
  if ((attributes & FILE_ATTRIBUTE_DEVICE) != 0)
    return EntryKind::kOther;
  return EntryKind::kFile;
}

std::uint64_t joined(DWORD high, DWORD low) {
  return (static_cast<std::uint64_t>(high) << 32) | low;
}

class FileSource : public ByteSource {
 public:
  explicit FileSource(HANDLE handle) : handle_(handle) {}
  ~FileSource() override { (void)::CloseHandle(handle_); }  // A reader has nothing to lose.
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;

  IoStatus read(char* buffer, std::size_t capacity, std::size_t& got) override {
    IoStatus status = readAt(position_, buffer, capacity, got);
    position_ += got;
    return status;
  }

  // Every read names its offset, so a positioned read never moves the reader's position.
  IoStatus readAt(std::uint64_t offset, char* buffer, std::size_t capacity,
                  std::size_t& got) override {
    got = 0;
    while (got < capacity) {
      constexpr std::size_t kMostAtOnce = std::size_t{1} << 30;
      std::size_t want = capacity - got < kMostAtOnce ? capacity - got : kMostAtOnce;
      OVERLAPPED at{};
      std::uint64_t from = offset + got;
      at.Offset = static_cast<DWORD>(from & 0xffffffffU);
      at.OffsetHigh = static_cast<DWORD>(from >> 32);
      DWORD n = 0;
      if (::ReadFile(handle_, buffer + got, static_cast<DWORD>(want), &n, &at) == 0) {
        if (::GetLastError() == ERROR_HANDLE_EOF)
          break;
        return IoStatus::kFailed;
      }
      if (n == 0)
        break;
      got += n;
    }
    return IoStatus::kOk;
  }

  IoStatus seek(std::uint64_t offset) override {
    position_ = offset;
    return IoStatus::kOk;
  }

 private:
  HANDLE handle_;
  std::uint64_t position_ = 0;
};

class FileSink : public ByteSink {
 public:
  explicit FileSink(HANDLE handle) : handle_(handle) {}
  ~FileSink() override {
    if (handle_ != INVALID_HANDLE_VALUE)
      (void)::CloseHandle(handle_);  // Only when the writer was abandoned after a failure.
  }
  FileSink(const FileSink&) = delete;
  FileSink& operator=(const FileSink&) = delete;

  IoStatus write(const char* bytes, std::size_t count) override {
    while (count > 0) {
      constexpr std::size_t kMostAtOnce = std::size_t{1} << 30;
      DWORD want = static_cast<DWORD>(count < kMostAtOnce ? count : kMostAtOnce);
      DWORD n = 0;
      if (::WriteFile(handle_, bytes, want, &n, nullptr) == 0 || n == 0)
        return IoStatus::kFailed;
      bytes += n;
      count -= n;
    }
    return IoStatus::kOk;
  }

  IoStatus sync() override {
    return ::FlushFileBuffers(handle_) != 0 ? IoStatus::kOk : IoStatus::kFailed;
  }

  IoStatus close() override {
    HANDLE handle = handle_;
    handle_ = INVALID_HANDLE_VALUE;
    return ::CloseHandle(handle) != 0 ? IoStatus::kOk : IoStatus::kFailed;
  }

 private:
  HANDLE handle_;
};

// A handle that names an entry without reading or writing it, for its identity and its
// final path; a directory opens too.
HANDLE openForInformation(const std::wstring& path) {
  return ::CreateFileW(path.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

void outOfMemory() {
  static constexpr char kMessage[] = "\n ERROR: Not enough memory.\n";
  (void)std::fflush(stdout);  // What was printed comes first; nothing more can be done.
  (void)std::fwrite(kMessage, 1, sizeof kMessage - 1, stderr);
  (void)std::fflush(stderr);
  std::_Exit(kStatusNoMemory);
}

}  // namespace

WindowsHost::WindowsHost() { std::set_new_handler(outOfMemory); }

std::vector<std::string> WindowsHost::arguments(int argc, char** argv) {
  std::vector<std::string> result;
  int count = 0;
  LPWSTR* words = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (words == nullptr) {
    result.assign(argv, argv + argc);  // The C runtime's own split, in the ANSI code page.
    return result;
  }
  for (int i = 0; i < count; ++i)
    result.push_back(narrow(words[i]));
  (void)::LocalFree(words);  // Nothing is lost if the split's memory stays.
  return result;
}

IoStatus WindowsHost::openRead(const std::string& path, std::unique_ptr<ByteSource>& source) {
  std::wstring name = wide(path);
  DWORD attributes = ::GetFileAttributesW(name.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES)
    return lastStatus();
  if (kindOf(attributes) != EntryKind::kFile)
    return IoStatus::kNotFound;
  HANDLE handle = ::CreateFileW(name.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (handle == INVALID_HANDLE_VALUE)
    return lastStatus();
  if (::GetFileType(handle) != FILE_TYPE_DISK) {
    (void)::CloseHandle(handle);  // A device under a board file's name: nothing was read.
    return IoStatus::kNotFound;
  }
  source = std::make_unique<FileSource>(handle);
  return IoStatus::kOk;
}

IoStatus WindowsHost::createWrite(const std::string& path, std::unique_ptr<ByteSink>& sink) {
  HANDLE handle = ::CreateFileW(wide(path).c_str(), GENERIC_WRITE, kShareAll, nullptr,
                                CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE)
    return lastStatus();
  sink = std::make_unique<FileSink>(handle);
  return IoStatus::kOk;
}

IoStatus WindowsHost::readDirectory(const std::string& path, std::vector<HostEntry>& entries) {
  entries.clear();
  std::wstring pattern = wide(path);
  if (!pattern.empty() && pattern.back() != L'\\' && pattern.back() != L'/')
    pattern += L'\\';
  pattern += L'*';
  WIN32_FIND_DATAW found{};
  HANDLE search = ::FindFirstFileExW(pattern.c_str(), FindExInfoStandard, &found,
                                     FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) {
    DWORD error = ::GetLastError();
    // An empty drive root has no entry at all, not even "." to find.
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_NO_MORE_FILES ? IoStatus::kOk
                                                                         : statusFromError(error);
  }
  IoStatus status = IoStatus::kOk;
  do {
    std::wstring_view name = found.cFileName;
    if (name == L"." || name == L"..")
      continue;
    HostEntry item;
    item.name = narrow(name);
    item.kind = kindOf(found.dwFileAttributes);
    item.shortName = narrow(found.cAlternateFileName);
    item.attributes = static_cast<std::uint8_t>(found.dwFileAttributes & kDosAttributes);
    entries.push_back(std::move(item));
  } while (::FindNextFileW(search, &found) != 0);
  if (::GetLastError() != ERROR_NO_MORE_FILES)
    status = IoStatus::kFailed;
  (void)::FindClose(search);  // Closing a search that was read cannot lose anything.
  return status;
}

FileInfo WindowsHost::stat(const std::string& path) {
  FileInfo result;
  HANDLE handle = openForInformation(wide(path));
  if (handle == INVALID_HANDLE_VALUE)
    return result;
  BY_HANDLE_FILE_INFORMATION information{};
  if (::GetFileInformationByHandle(handle, &information) != 0) {
    result.kind = ::GetFileType(handle) == FILE_TYPE_DISK ? kindOf(information.dwFileAttributes)
                                                          : EntryKind::kOther;
    result.size = joined(information.nFileSizeHigh, information.nFileSizeLow);
    result.hidden =
        (information.dwFileAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) != 0;
    result.device = information.dwVolumeSerialNumber;
    result.inode = joined(information.nFileIndexHigh, information.nFileIndexLow);
  }
  (void)::CloseHandle(handle);  // Nothing was written through it.
  return result;
}

bool WindowsHost::exists(const std::string& path) {
  return ::GetFileAttributesW(wide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::optional<std::string> WindowsHost::realPath(const std::string& path) {
  HANDLE handle = openForInformation(wide(path));
  if (handle == INVALID_HANDLE_VALUE)
    return std::nullopt;
  std::wstring buffer(MAX_PATH, L'\0');
  DWORD length = 0;
  for (;;) {
    length = ::GetFinalPathNameByHandleW(handle, buffer.data(), static_cast<DWORD>(buffer.size()),
                                         FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length < buffer.size())
      break;
    buffer.resize(length + 1);
  }
  (void)::CloseHandle(handle);  // Nothing was written through it.
  if (length == 0)
    return std::nullopt;
  std::wstring_view resolved(buffer.data(), length);
  // The final path comes in the long form: "\\?\C:\..." or "\\?\UNC\server\share\...".
  if (resolved.starts_with(L"\\\\?\\UNC\\"))
    return "\\\\" + narrow(resolved.substr(8));
  if (resolved.starts_with(L"\\\\?\\"))
    return narrow(resolved.substr(4));
  return narrow(resolved);
}

IoStatus WindowsHost::renameFile(const std::string& from, const std::string& to) {
  return ::MoveFileExW(wide(from).c_str(), wide(to).c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0
             ? IoStatus::kOk
             : lastStatus();
}

IoStatus WindowsHost::linkFile(const std::string& existing, const std::string& created) {
  return ::CreateHardLinkW(wide(created).c_str(), wide(existing).c_str(), nullptr) != 0
             ? IoStatus::kOk
             : lastStatus();
}

IoStatus WindowsHost::removeFile(const std::string& path) {
  if (::DeleteFileW(wide(path).c_str()) != 0)
    return IoStatus::kOk;
  DWORD error = ::GetLastError();
  if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
    return IoStatus::kOk;
  return statusFromError(error);
}

// A new file takes its access from the folder it is in; there are no POSIX modes or owners
// to carry over.
IoStatus WindowsHost::setMode(const std::string& /*path*/, std::uint32_t /*mode*/) {
  return IoStatus::kOk;
}

IoStatus WindowsHost::setOwner(const std::string& /*path*/, std::uint32_t /*owner*/,
                               std::uint32_t /*group*/) {
  return IoStatus::kOk;
}

// A rename is written through to disk by MoveFileExW itself; a folder cannot be flushed.
IoStatus WindowsHost::syncDirectory(const std::string& /*path*/) { return IoStatus::kOk; }

std::optional<std::string> WindowsHost::driveRoot(char letter) {
  std::wstring root = {static_cast<wchar_t>(letter), L':', L'\\'};
  UINT type = ::GetDriveTypeW(root.c_str());
  if (type == DRIVE_NO_ROOT_DIR || type == DRIVE_UNKNOWN)
    return std::nullopt;
  return narrow(root);
}

std::string WindowsHost::currentDirectory() {
  DWORD length = ::GetCurrentDirectoryW(0, nullptr);
  if (length == 0)
    return std::string(".");
  std::wstring buffer(length, L'\0');
  length = ::GetCurrentDirectoryW(length, buffer.data());
  buffer.resize(length);
  return narrow(buffer);
}

std::optional<std::string> WindowsHost::environment(const std::string& name) {
  std::wstring key = wide(name);
  ::SetLastError(ERROR_SUCCESS);
  DWORD length = ::GetEnvironmentVariableW(key.c_str(), nullptr, 0);
  if (length == 0) {
    if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND)
      return std::nullopt;
    return std::string();
  }
  std::wstring buffer(length, L'\0');
  length = ::GetEnvironmentVariableW(key.c_str(), buffer.data(), length);
  buffer.resize(length);
  return narrow(buffer);
}

std::int64_t WindowsHost::now() {
  FILETIME time{};
  ::GetSystemTimeAsFileTime(&time);
  auto ticks = static_cast<std::int64_t>(joined(time.dwHighDateTime, time.dwLowDateTime));
  return (ticks - kEpochOffset) / kTicksPerSecond;
}

// The C runtime's localtime refuses a time before 1970, and a cutoff of 32767 days reaches
// back to 1937: the calendar comes from Windows' own conversion, good from 1601 on.
CalendarDate WindowsHost::localDate(std::int64_t seconds) {
  CalendarDate date;
  std::int64_t ticks = seconds * kTicksPerSecond + kEpochOffset;
  if (ticks < 0)
    return date;
  FILETIME time{};
  time.dwLowDateTime = static_cast<DWORD>(static_cast<std::uint64_t>(ticks) & 0xffffffffU);
  time.dwHighDateTime = static_cast<DWORD>(static_cast<std::uint64_t>(ticks) >> 32);
  SYSTEMTIME universal{};
  SYSTEMTIME local{};
  if (::FileTimeToSystemTime(&time, &universal) == 0 ||
      ::SystemTimeToTzSpecificLocalTime(nullptr, &universal, &local) == 0)
    return date;
  date.year = local.wYear;
  date.month = local.wMonth;
  date.day = local.wDay;
  return date;
}

std::uint32_t WindowsHost::freeMemory() {
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof status;
  if (::GlobalMemoryStatusEx(&status) == 0)
    return 0;
  // What the machine has free, bounded by what is left of the process's address space.
  std::uint64_t available = status.ullAvailPhys;
  if (status.ullAvailVirtual < available)
    available = status.ullAvailVirtual;
  constexpr std::uint64_t kMost = std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(available < kMost ? available : kMost);
}

void WindowsHost::write(Stream stream, std::string_view bytes) {
  // The console streams stay in text mode, so every line ends in CR LF as Windows programs
  // write it. Standard output is flushed at once, so a message on standard error always
  // follows what was printed before it, and a log of a scheduled run keeps that order.
  std::FILE* file = stream == Stream::kOut ? stdout : stderr;
  if (std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() || std::fflush(file) != 0) {
    // A console that cannot be written is no reason to stop pruning the board.
    std::clearerr(file);
  }
}

void WindowsHost::exit(int status) {
  (void)std::fflush(stdout);  // Nothing is left unwritten: every write flushed already.
  std::exit(status);
}

}  // namespace siftlist
