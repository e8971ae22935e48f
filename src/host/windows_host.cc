// The host services on Windows. This file alone includes the system's headers.
#include "host/windows_host.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// windows.h first: shellapi.h and aclapi.h build on its types.
#include <aclapi.h>
#include <shellapi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <limits>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "host/ascii_case.h"

namespace siftlist {
namespace {

// Why the host refused, where Windows has no words of its own for its error `code`.
std::string unnamedHostError(std::uint32_t code) { return "Error " + std::to_string(code); }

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

// Host paths reach Win32 in the long form, which it takes as it stands: a name keeps its
// trailing blanks and dots, and a path may be longer than 260 characters.
std::wstring wide(const HostPath& path) { return wide(win32LongPath(path.text())); }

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
    case ERROR_NOT_SAME_DEVICE:
      return IoStatus::kCrossDevice;
    default:
      return IoStatus::kFailed;
  }
}

// The system's own description of `error`, without the line end that it comes with.
std::string describeError(DWORD error) {
  LPWSTR text = nullptr;
  DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
  std::wstring_view words(text, text != nullptr ? length : 0);
  while (!words.empty() && (words.back() == L'\n' || words.back() == L'\r' || words.back() == L' '))
    words.remove_suffix(1);
  std::string result = words.empty() ? unnamedHostError(error) : narrow(words);
  (void)::LocalFree(text);  // Nothing is lost if the description's memory stays.
  return result;
}

// The call on `path` that the system refused with `error`: the status for it, and the
// system's own description, for the message that reports it.
unexpected<IoError> refuse(const std::string& path, DWORD error) {
  return unexpected(
      IoError{statusFromError(error), HostRefusal{HostPath(path), describeError(error)}});
}

// As refuse, reported as `status` whatever the error was.
unexpected<IoError> refuseAs(IoStatus status, const std::string& path, DWORD error) {
  unexpected<IoError> refused = refuse(path, error);
  refused.error().status = status;
  return refused;
}

// The call on `path` refused with the thread's last error.
unexpected<IoError> refuseLast(const std::string& path) { return refuse(path, ::GetLastError()); }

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

// Nanoseconds since the epoch of a FILETIME.
std::int64_t nanosecondsOf(const FILETIME& time) {
  auto ticks = static_cast<std::int64_t>(joined(time.dwHighDateTime, time.dwLowDateTime));
  return (ticks - kEpochOffset) * 100;
}

// What an open handle names: its kind, size, identity (volume and file index) and the time
// its content last changed.
FileInfo describeHandle(HANDLE handle) {
  FileInfo result;
  BY_HANDLE_FILE_INFORMATION information{};
  if (::GetFileInformationByHandle(handle, &information) == 0)
    return result;
  // A link itself (opened without following it) or a device is neither file nor folder.
  bool special = (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ||
                 ::GetFileType(handle) != FILE_TYPE_DISK;
  result.kind = special ? EntryKind::kOther : kindOf(information.dwFileAttributes);
  result.size = joined(information.nFileSizeHigh, information.nFileSizeLow);
  result.device = information.dwVolumeSerialNumber;
  result.inode = joined(information.nFileIndexHigh, information.nFileIndexLow);
  result.modified = nanosecondsOf(information.ftLastWriteTime);
  result.hidden =
      (information.dwFileAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) != 0;
  return result;
}

// Windows' byte-range locks are mandatory: a lock on the download file's data would stop
// the board's nodes reading and appending to it. Runs of Siftlist lock one byte far beyond
// any real end of file instead, which only they ask for.
constexpr DWORD kLockOffsetHigh = 0x7fffffff;
constexpr DWORD kLockOffsetLow = 0xfffffff0;

LockResult lockHandle(HANDLE handle) {
  OVERLAPPED at{};
  at.Offset = kLockOffsetLow;
  at.OffsetHigh = kLockOffsetHigh;
  if (::LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at) != 0)
    return LockResult::kLocked;
  DWORD error = ::GetLastError();
  return error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING ? LockResult::kBusy
                                                                    : LockResult::kUnsupported;
}

class FileSource : public ByteSource {
 public:
  FileSource(std::string path, HANDLE handle) : path_(std::move(path)), handle_(handle) {}
  ~FileSource() override { (void)::CloseHandle(handle_); }  // A reader has nothing to lose.
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;

  IoResult<std::size_t> read(char* buffer, std::size_t capacity) override {
    IoResult<std::size_t> got = readAt(position_, buffer, capacity);
    if (got)
      position_ += *got;
    return got;
  }

  // Every read names its offset, so a positioned read never moves the reader's position.
  IoResult<std::size_t> readAt(std::uint64_t offset, char* buffer, std::size_t capacity) override {
    std::size_t got = 0;
    while (got < capacity) {
      constexpr std::size_t kMostAtOnce = std::size_t{1} << 30;
      std::size_t want = capacity - got < kMostAtOnce ? capacity - got : kMostAtOnce;
      OVERLAPPED at{};
      std::uint64_t from = offset + got;
      at.Offset = static_cast<DWORD>(from & 0xffffffffU);
      at.OffsetHigh = static_cast<DWORD>(from >> 32);
      DWORD n = 0;
      if (::ReadFile(handle_, buffer + got, static_cast<DWORD>(want), &n, &at) == 0) {
        DWORD error = ::GetLastError();
        if (error == ERROR_HANDLE_EOF)
          break;
        return refuseAs(IoStatus::kFailed, path_, error);
      }
      if (n == 0)
        break;
      got += n;
    }
    return got;
  }

  IoResult<> seek(std::uint64_t offset) override {
    position_ = offset;
    return {};
  }

  FileInfo describe() override { return describeHandle(handle_); }

  LockResult lockExclusive() override { return lockHandle(handle_); }

  // Opening the same file again while denying others the right to write fails, with a
  // sharing violation, exactly while some process holds it open for writing: the Windows
  // counterpart of a read lease. This process's own handle only reads, so it never counts.
  WriterState writers() override {
    HANDLE again = ::ReOpenFile(handle_, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, 0);
    if (again != INVALID_HANDLE_VALUE) {
      (void)::CloseHandle(again);  // Nothing was read or written through it.
      return WriterState::kNone;
    }
    return ::GetLastError() == ERROR_SHARING_VIOLATION ? WriterState::kWriting
                                                       : WriterState::kUnknown;
  }

 private:
  std::string path_;
  HANDLE handle_;
  std::uint64_t position_ = 0;
};

class FileSink : public ByteSink {
 public:
  FileSink(std::string path, HANDLE handle) : path_(std::move(path)), handle_(handle) {}
  ~FileSink() override {
    if (handle_ != INVALID_HANDLE_VALUE)
      (void)::CloseHandle(handle_);  // Only when the writer was abandoned after a failure.
  }
  FileSink(const FileSink&) = delete;
  FileSink& operator=(const FileSink&) = delete;

  IoResult<> write(const char* bytes, std::size_t count) override {
    while (count > 0) {
      constexpr std::size_t kMostAtOnce = std::size_t{1} << 30;
      DWORD want = static_cast<DWORD>(count < kMostAtOnce ? count : kMostAtOnce);
      DWORD n = 0;
      if (::WriteFile(handle_, bytes, want, &n, nullptr) == 0)
        return refuseAs(IoStatus::kFailed, path_, ::GetLastError());
      if (n == 0)
        return refuseAs(IoStatus::kFailed, path_, ERROR_DISK_FULL);  // Nothing more fits.
      bytes += n;
      count -= n;
    }
    return {};
  }

  IoResult<> sync() override {
    if (::FlushFileBuffers(handle_) != 0)
      return {};
    return refuseAs(IoStatus::kFailed, path_, ::GetLastError());
  }

  IoResult<> close() override {
    HANDLE handle = handle_;
    handle_ = INVALID_HANDLE_VALUE;
    if (::CloseHandle(handle) != 0)
      return {};
    return refuseAs(IoStatus::kFailed, path_, ::GetLastError());
  }

  FileInfo describe() override { return describeHandle(handle_); }

  // A new file takes its access from the folder it is in; there are no POSIX modes or owners
  // to carry over.
  IoResult<> setAccess(std::uint32_t /*owner*/, std::uint32_t /*group*/,
                       std::uint32_t /*mode*/) override {
    return {};
  }

 private:
  std::string path_;
  HANDLE handle_;
};

// A handle that names an entry without reading or writing it, for its identity and its
// final path; a directory opens too.
HANDLE openForInformation(const std::wstring& path, DWORD flags) {
  return ::CreateFileW(path.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS | flags, nullptr);
}

// True unless some process holds the file open without sharing it for deletion, so that it
// can be neither renamed over nor removed.
bool sharedForDeletion(const std::wstring& path) {
  HANDLE probe = ::CreateFileW(path.c_str(), DELETE, kShareAll, nullptr, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (probe == INVALID_HANDLE_VALUE)
    return ::GetLastError() != ERROR_SHARING_VIOLATION;
  (void)::CloseHandle(probe);  // It only asked; nothing was changed through it.
  return true;
}

// The rights that let an account change a place: write or append to a file, which for a
// folder are adding a file and adding a folder; delete it, or any entry of a folder; change
// its permissions, or take it over and change them then.
constexpr ACCESS_MASK kChangeRights = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_DELETE_CHILD |
                                      DELETE | WRITE_DAC | WRITE_OWNER;

bool isWellKnown(PSID sid, WELL_KNOWN_SID_TYPE type) { return ::IsWellKnownSid(sid, type) != 0; }

// True when the accounts `sid` stands for are not ones the run trusts with its places.
bool untrusted(PSID sid, bool elevated, PSID account) {
  if (isWellKnown(sid, WinWorldSid))
    return true;
  if (!elevated)
    return false;
  if (isWellKnown(sid, WinLocalSystemSid) || isWellKnown(sid, WinBuiltinAdministratorsSid))
    return false;
  if (account != nullptr && ::EqualSid(sid, account) != 0)
    return false;
  // CREATOR OWNER and CREATOR GROUP stand for whoever makes an entry inside the folder: no
  // account holds them, so they give no right to the folder itself.
  return !isWellKnown(sid, WinCreatorOwnerSid) && !isWellKnown(sid, WinCreatorGroupSid);
}

// Rights of an access list entry, generic ones as they read for a file or a folder.
ACCESS_MASK rightsOf(ACCESS_MASK mask) {
  GENERIC_MAPPING mapping = {FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE,
                             FILE_ALL_ACCESS};
  ::MapGenericMask(&mask, &mapping);
  return mask;
}

// One entry of an access list that allows or denies rights to the object itself; entries
// that only pass on to what is made inside are left out, and so are kinds that no file or
// folder access check reads.
struct AccessEntry {
  bool allows = false;
  ACCESS_MASK rights = 0;
  PSID sid = nullptr;
};

std::optional<AccessEntry> entryOf(void* ace) {
  const auto* header = static_cast<const ACE_HEADER*>(ace);
  if ((header->AceFlags & INHERIT_ONLY_ACE) != 0)
    return std::nullopt;
  // An allowing entry with a condition may allow; a denying one with a condition may not
  // deny, so only a plain denying entry takes rights away.
  bool allows = header->AceType == ACCESS_ALLOWED_ACE_TYPE ||
                header->AceType == ACCESS_ALLOWED_CALLBACK_ACE_TYPE;
  if (!allows && header->AceType != ACCESS_DENIED_ACE_TYPE)
    return std::nullopt;
  // Allowing, allowing with a condition and denying entries share this layout up to the SID.
  auto* entry = static_cast<ACCESS_ALLOWED_ACE*>(ace);
  return AccessEntry{allows, rightsOf(entry->Mask), static_cast<PSID>(&entry->SidStart)};
}

// What a failed allocation writes and the status it ends with, as the run set them.
std::string_view outOfMemoryMessage;
int outOfMemoryStatus = 1;

void outOfMemory() {
  (void)std::fflush(stdout);  // What was printed comes first; nothing more can be done.
  (void)std::fwrite(outOfMemoryMessage.data(), 1, outOfMemoryMessage.size(), stderr);
  (void)std::fflush(stderr);
  std::_Exit(outOfMemoryStatus);
}

}  // namespace

bool othersCanChange(void* descriptor, bool elevated, void* account) {
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  PACL list = nullptr;
  if (::IsValidSecurityDescriptor(descriptor) == 0 ||
      ::GetSecurityDescriptorDacl(descriptor, &present, &list, &defaulted) == 0)
    return true;  // What cannot be read cannot be vouched for.
  if (present == 0 || list == nullptr)
    return true;  // No access list at all: everyone may do anything.
  PSID owner = nullptr;
  if (::GetSecurityDescriptorOwner(descriptor, &owner, &defaulted) == 0)
    owner = nullptr;

  // The list is read in order, as Windows reads it: a right denied to a SID, or to
  // Everyone, before an entry that allows it is not allowed by that entry.
  std::vector<AccessEntry> denied;
  bool ownerRightsListed = false;
  for (DWORD i = 0; i < list->AceCount; ++i) {
    void* ace = nullptr;
    if (::GetAce(list, i, &ace) == 0)
      return true;
    std::optional<AccessEntry> entry = entryOf(ace);
    if (!entry)
      continue;
    bool forOwner = isWellKnown(entry->sid, WinCreatorOwnerRightsSid);
    ownerRightsListed = ownerRightsListed || forOwner;
    if (!entry->allows) {
      denied.push_back(*entry);
      continue;
    }
    ACCESS_MASK rights = entry->rights;
    for (const AccessEntry& denial : denied) {
      if (isWellKnown(denial.sid, WinWorldSid) || ::EqualSid(denial.sid, entry->sid) != 0)
        rights &= ~denial.rights;
    }
    // OWNER RIGHTS gives its rights to the entry's owner, whoever that is.
    PSID holder = forOwner ? owner : entry->sid;
    if ((rights & kChangeRights) != 0 && holder != nullptr && untrusted(holder, elevated, account))
      return true;
  }
  // An owner may always change its entry's permissions, whatever the list says, unless an
  // entry for OWNER RIGHTS says what it may do instead.
  return !ownerRightsListed && owner != nullptr && untrusted(owner, elevated, account);
}

WindowsHost::WindowsHost() = default;

void WindowsHost::exitWhenOutOfMemory(std::string_view message, int status) {
  outOfMemoryMessage = message;
  outOfMemoryStatus = status;
  std::set_new_handler(outOfMemory);
}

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

IoResult<std::unique_ptr<ByteSource>> WindowsHost::openRead(const HostPath& path) {
  std::wstring name = wide(path);
  DWORD attributes = ::GetFileAttributesW(name.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES)
    return refuseLast(path.text());
  if (kindOf(attributes) != EntryKind::kFile) {
    // Told as Windows tells an open of a folder as a file.
    return refuseAs(IoStatus::kNotFound, path.text(), ERROR_ACCESS_DENIED);
  }
  HANDLE handle = ::CreateFileW(name.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (handle == INVALID_HANDLE_VALUE)
    return refuseLast(path.text());
  if (::GetFileType(handle) != FILE_TYPE_DISK) {
    (void)::CloseHandle(handle);  // A device under a board file's name: nothing was read.
    return refuseAs(IoStatus::kNotFound, path.text(), ERROR_INVALID_FUNCTION);
  }
  return std::unique_ptr<ByteSource>(std::make_unique<FileSource>(path.text(), handle));
}

// CREATE_NEW fails for any entry under the name, a link included, so nothing is ever
// written through one.
IoResult<std::unique_ptr<ByteSink>> WindowsHost::createNew(const HostPath& path) {
  HANDLE handle = ::CreateFileW(wide(path).c_str(), GENERIC_WRITE, kShareAll, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE)
    return refuseLast(path.text());
  return std::unique_ptr<ByteSink>(std::make_unique<FileSink>(path.text(), handle));
}

// Append-only access: every write lands at the end of the file as it then is, so an entry a
// node appends at the same moment is never overwritten.
IoResult<std::unique_ptr<ByteSink>> WindowsHost::openAppend(const HostPath& path) {
  HANDLE handle = ::CreateFileW(wide(path).c_str(), FILE_APPEND_DATA | SYNCHRONIZE, kShareAll,
                                nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE)
    return refuseLast(path.text());
  if (describeHandle(handle).kind != EntryKind::kFile) {
    (void)::CloseHandle(handle);  // A link or a folder under the name: nothing was written.
    return refuseAs(IoStatus::kNotFound, path.text(), ERROR_ACCESS_DENIED);
  }
  return std::unique_ptr<ByteSink>(std::make_unique<FileSink>(path.text(), handle));
}

IoResult<std::vector<HostEntry>> WindowsHost::listDirectory(const HostPath& path) {
  std::vector<HostEntry> entries;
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
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_NO_MORE_FILES)
      return entries;
    return refuse(path.text(), error);
  }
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
  DWORD error = ::GetLastError();
  (void)::FindClose(search);  // Closing a search that was read cannot lose anything.
  if (error != ERROR_NO_MORE_FILES)
    return refuseAs(IoStatus::kFailed, path.text(), error);
  return entries;
}

FileInfo WindowsHost::stat(const HostPath& path) {
  HANDLE handle = openForInformation(wide(path), 0);
  if (handle == INVALID_HANDLE_VALUE)
    return FileInfo{};
  FileInfo result = describeHandle(handle);
  (void)::CloseHandle(handle);  // Nothing was written through it.
  return result;
}

FileInfo WindowsHost::entryInfo(const HostPath& path) {
  HANDLE handle = openForInformation(wide(path), FILE_FLAG_OPEN_REPARSE_POINT);
  if (handle == INVALID_HANDLE_VALUE)
    return FileInfo{};
  FileInfo result = describeHandle(handle);
  (void)::CloseHandle(handle);  // Nothing was written through it.
  return result;
}

bool WindowsHost::exists(const HostPath& path) {
  return ::GetFileAttributesW(wide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::optional<HostPath> WindowsHost::realPath(const HostPath& path) {
  HANDLE handle = openForInformation(wide(path), 0);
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
    return HostPath("\\\\" + narrow(resolved.substr(8)));
  if (resolved.starts_with(L"\\\\?\\"))
    return HostPath(narrow(resolved.substr(4)));
  return HostPath(narrow(resolved));
}

IoResult<> WindowsHost::renameFile(const HostPath& from, const HostPath& to) {
  std::wstring source = wide(from);
  std::wstring target = wide(to);
  if (::MoveFileExW(source.c_str(), target.c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0)
    return {};
  DWORD error = ::GetLastError();
  // Windows will not rename over a file that any process has open, even one that shares
  // it for deletion: this run's own reader of the download file, or a node that reads it.
  // ReplaceFileW puts the new file under the name all the same, as long as every holder
  // shares the old one for deletion; the file under the name is then the new one itself.
  if ((error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION) &&
      ::GetFileAttributesW(target.c_str()) != INVALID_FILE_ATTRIBUTES) {
    // Asked first, so a failed replacement leaves nothing behind (Wine's leaves a temporary
    // file).
    if (!sharedForDeletion(target))
      return refuse(to.text(), ERROR_SHARING_VIOLATION);
    // A folder under the name is never replaced: Wine's ReplaceFileW may put the file in its
    // place, and what the folder held would be lost. It is refused as ReplaceFileW refuses a
    // folder it cannot take away.
    if ((::GetFileAttributesW(target.c_str()) & FILE_ATTRIBUTE_DIRECTORY) != 0)
      return refuse(to.text(), ERROR_SHARING_VIOLATION);
    if (::ReplaceFileW(target.c_str(), source.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS,
                       nullptr, nullptr) != 0)
      return {};
    error = ::GetLastError();
  }
  // The name that was to be made speaks for the call: the one the run's message names.
  return refuse(to.text(), error);
}

IoResult<> WindowsHost::linkFile(const HostPath& existing, const HostPath& created) {
  std::wstring file = wide(existing);
  // A link to a file that a node holds open without sharing it for deletion could neither
  // be renamed into place nor removed again while it is held: the caller copies instead.
  if (!sharedForDeletion(file))
    return refuse(created.text(), ERROR_SHARING_VIOLATION);
  if (::CreateHardLinkW(wide(created).c_str(), file.c_str(), nullptr) == 0)
    return refuseLast(created.text());
  return {};
}

IoResult<> WindowsHost::removeFile(const HostPath& path) {
  if (::DeleteFileW(wide(path).c_str()) != 0)
    return {};
  DWORD error = ::GetLastError();
  if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
    return {};
  return refuse(path.text(), error);
}

// A rename is written through to disk by MoveFileExW itself; a folder cannot be flushed.
IoResult<> WindowsHost::syncDirectory(const HostPath& /*path*/) { return {}; }

// Windows cannot lock a folder, and a lock file would be one more thing to clean up: a
// mutex named after the folder's full path (letter case folded, as the file system folds
// it) stands for the folder's lock. The process holds it until it ends, and Windows lets it
// go even when the process is killed. The Global namespace reaches runs in other sessions
// (a scheduled task and a logged-on sysop).
LockResult WindowsHost::lockDirectory(const HostPath& path) {
  std::wstring full = wide(realPath(path).value_or(path));
  std::uint64_t hash = 14695981039346656037ULL;  // FNV-1a, 64 bits, over UTF-16 units.
  for (wchar_t unit : full) {
    hash = (hash ^ static_cast<std::uint16_t>(asciiUpper(unit))) * 1099511628211ULL;
  }
  wchar_t name[64];
  (void)std::swprintf(name, 64, L"Global\\Siftlist-directory-%016llx",
                      static_cast<unsigned long long>(hash));
  HANDLE mutex = ::CreateMutexW(nullptr, FALSE, name);
  if (mutex == nullptr)
    return LockResult::kUnsupported;
  DWORD waited = ::WaitForSingleObject(mutex, 0);
  if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED)
    return LockResult::kLocked;  // The handle stays open, and the mutex held, until the end.
  (void)::CloseHandle(mutex);    // Another run holds it; nothing is held through this one.
  return waited == WAIT_TIMEOUT ? LockResult::kBusy : LockResult::kUnsupported;
}

// A byte-range lock on the open file itself: no process that merely reads the file takes one.
LockResult WindowsHost::lockFile(const HostPath& /*path*/, ByteSource& source) {
  return source.lockExclusive();
}

// Windows keeps access lists, not an owner and mode bits to judge.
std::optional<std::uint32_t> WindowsHost::account() { return std::nullopt; }

namespace {

// True when the run's token holds the Administrators enabled, as an administrator's full
// token and SYSTEM's do, also where Windows makes no split tokens and tells no elevation. A
// check that fails counts as true.
bool actsAsAdministrators() {
  BYTE administrators[SECURITY_MAX_SID_SIZE];
  DWORD length = sizeof administrators;
  BOOL member = FALSE;
  return ::CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, administrators, &length) == 0 ||
         ::CheckTokenMembership(nullptr, administrators, &member) == 0 || member != 0;
}

// The account the run acts as: its user SID, and whether it is elevated. A token that cannot
// be read counts as elevated, whose places are judged most strictly.
struct RunAccount {
  bool elevated = true;
  std::vector<unsigned char> user;  // A TOKEN_USER; empty when it could not be read.

  PSID sid() {
    return user.empty() ? nullptr : reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid;
  }
};

RunAccount runAccount() {
  RunAccount result;
  HANDLE token = nullptr;
  if (::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token) == 0)
    return result;
  DWORD size = 0;
  (void)::GetTokenInformation(token, TokenUser, nullptr, 0, &size);  // Asks only the size.
  result.user.resize(size);
  if (size == 0 || ::GetTokenInformation(token, TokenUser, result.user.data(), size, &size) == 0)
    result.user.clear();
  TOKEN_ELEVATION elevation{};
  BOOL told = ::GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size);
  (void)::CloseHandle(token);  // Only read.
  result.elevated = told == 0 || elevation.TokenIsElevated != 0 || actsAsAdministrators() ||
                    (result.sid() != nullptr && isWellKnown(result.sid(), WinLocalSystemSid));
  return result;
}

}  // namespace

// The access list of the entry the path leads to, read through a handle that follows links.
std::optional<AccessListVerdict> WindowsHost::judgeAccessList(const HostPath& path) {
  HANDLE handle = ::CreateFileW(wide(path).c_str(), READ_CONTROL, kShareAll, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  DWORD error = handle == INVALID_HANDLE_VALUE ? ::GetLastError() : ERROR_SUCCESS;
  if (statusFromError(error) == IoStatus::kNotFound)
    return std::nullopt;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (handle != INVALID_HANDLE_VALUE) {
    error = ::GetSecurityInfo(handle, SE_FILE_OBJECT,
                              OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, nullptr,
                              nullptr, nullptr, nullptr, &descriptor);
    (void)::CloseHandle(handle);  // Only its access list was read.
  }
  RunAccount account = runAccount();
  AccessListVerdict verdict;
  verdict.elevated = account.elevated;
  // A place whose access list the run may not read is one it cannot vouch for.
  verdict.othersCanWrite = true;
  if (error == ERROR_SUCCESS)
    verdict.othersCanWrite = othersCanChange(descriptor, account.elevated, account.sid());
  (void)::LocalFree(descriptor);  // Nothing is lost if the descriptor's memory stays.
  return verdict;
}

std::optional<HostPath> WindowsHost::driveRoot(char letter) {
  std::wstring root = {static_cast<wchar_t>(letter), L':', L'\\'};
  UINT type = ::GetDriveTypeW(root.c_str());
  if (type == DRIVE_NO_ROOT_DIR || type == DRIVE_UNKNOWN)
    return std::nullopt;
  return HostPath(narrow(root));
}

HostPath WindowsHost::currentDirectory() {
  DWORD length = ::GetCurrentDirectoryW(0, nullptr);
  if (length == 0)
    return HostPath(".");
  std::wstring buffer(length, L'\0');
  length = ::GetCurrentDirectoryW(length, buffer.data());
  buffer.resize(length);
  return HostPath(narrow(buffer));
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

std::int64_t WindowsHost::preciseNow() {
  FILETIME time{};
  ::GetSystemTimePreciseAsFileTime(&time);
  return nanosecondsOf(time);
}

void WindowsHost::sleepMilliseconds(int milliseconds) {
  ::Sleep(static_cast<DWORD>(milliseconds > 0 ? milliseconds : 0));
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

unsigned WindowsHost::workThreads() {
  // More threads than this list no faster: the disk and the file system's locks are shared.
  constexpr unsigned kMostWorkThreads = 6;
  unsigned processors = std::thread::hardware_concurrency();
  return processors > 1 ? std::min(processors - 1, kMostWorkThreads) : 0;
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

IoResult<> WindowsHost::holdDirectory(const HostPath& path) {
  // A handle that does not share deletion keeps the folder, and every folder above it, from
  // being renamed or removed until the run ends; the run's calls by name then reach it still.
  HANDLE handle = ::CreateFileW(wide(path).c_str(), FILE_LIST_DIRECTORY,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE)
    return refuseLast(path.text());
  held_.push_back(handle);  // Closed by the system when the run ends.
  return {};
}

void WindowsHost::exit(int status) {
  (void)std::fflush(stdout);  // Nothing is left unwritten: every write flushed already.
  std::exit(status);
}

}  // namespace siftlist
