// The one door between Siftlist and the operating system.
#ifndef SIFTLIST_PLATFORM_HOST_H_
#define SIFTLIST_PLATFORM_HOST_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host_path.h"

namespace siftlist {

/// Outcome of one host operation.
enum class IoStatus {
  kOk,
  kNotFound,  // No such entry, or not the kind of entry asked for.
  kDenied,    // The entry exists but may not be read or written.
  kFailed,    // Any other failure: an I/O error, a full disk, a cross-device link.
};

enum class Stream { kOut, kErr };

/// What a host path names, after following symbolic links.
enum class EntryKind { kMissing, kFile, kDirectory, kOther };

struct FileInfo {
  EntryKind kind = EntryKind::kMissing;
  std::uint64_t size = 0;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint32_t mode = 0;  // Permission bits.
  std::uint32_t owner = 0;
  std::uint32_t group = 0;
  bool hidden = false;  // Hidden or system, where the file system keeps such bits (Windows).
};

/// One entry of a host directory, as the directory itself names it.
struct HostEntry {
  std::string name;
  EntryKind kind = EntryKind::kMissing;  // After following links; kMissing for a dangling one.
  /// The entry's 8.3 alias where the file system keeps one (Windows); else empty.
  std::string shortName;
  /// The entry's DOS attribute bits (read-only 1, hidden 2, system 4, directory 16,
  /// archive 32) where the file system keeps them (Windows); none elsewhere.
  std::optional<std::uint8_t> attributes;
};

struct CalendarDate {
  int year = 0;   // Full year, 1993.
  int month = 0;  // 1 for January.
  int day = 0;
};

/// A file open for reading.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  /// Reads up to `capacity` bytes at the reader's position; `got` is 0 at the end.
  virtual IoStatus read(char* buffer, std::size_t capacity, std::size_t& got) = 0;
  /// Reads up to `capacity` bytes at `offset` without moving the reader's position.
  virtual IoStatus readAt(std::uint64_t offset, char* buffer, std::size_t capacity,
                          std::size_t& got) = 0;
  /// Moves the reader's position to `offset` bytes from the start.
  virtual IoStatus seek(std::uint64_t offset) = 0;
};

/// A file open for writing.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual IoStatus write(const char* bytes, std::size_t count) = 0;
  /// Makes everything written so far durable on disk.
  virtual IoStatus sync() = 0;
  /// Closes the file; a full disk can show up only here.
  virtual IoStatus close() = 0;
};

/// The host's services, on host paths. Holds no policy: no case folding, no sorting and no
/// message text. Each operation reports what happened and leaves the decision to its caller.
class Host {
 public:
  virtual ~Host() = default;

  /// Opens a regular file (after following links) for reading.
  virtual IoStatus openRead(const std::string& path, std::unique_ptr<ByteSource>& source) = 0;
  /// Creates or empties a file for writing.
  virtual IoStatus createWrite(const std::string& path, std::unique_ptr<ByteSink>& sink) = 0;
  /// Lists a directory's entries, "." and ".." left out, in no particular order.
  /// kNotFound when the path does not exist or is not a directory.
  virtual IoStatus readDirectory(const std::string& path, std::vector<HostEntry>& entries) = 0;
  /// Describes what `path` names after following links; kMissing when nothing.
  virtual FileInfo stat(const std::string& path) = 0;
  /// True when an entry of that name exists, a dangling link included.
  virtual bool exists(const std::string& path) = 0;
  /// The path with every symbolic link resolved, as realpath() gives it.
  virtual std::optional<std::string> realPath(const std::string& path) = 0;
  virtual IoStatus renameFile(const std::string& from, const std::string& to) = 0;
  virtual IoStatus linkFile(const std::string& existing, const std::string& created) = 0;
  /// Deletes a file; deleting a missing file succeeds.
  virtual IoStatus removeFile(const std::string& path) = 0;
  virtual IoStatus setMode(const std::string& path, std::uint32_t mode) = 0;
  virtual IoStatus setOwner(const std::string& path, std::uint32_t owner, std::uint32_t group) = 0;
  /// Makes the directory's entries (a rename into it) durable on disk.
  virtual IoStatus syncDirectory(const std::string& path) = 0;

  /// How this host writes its paths.
  virtual PathStyle pathStyle() { return kPosixStyle; }
  /// The root of the host's own drive `letter` (upper case), "C:\" say, when the host has
  /// drives and that one exists; none on a host without drives.
  virtual std::optional<std::string> driveRoot(char /*letter*/) { return std::nullopt; }

  virtual std::string currentDirectory() = 0;
  virtual std::optional<std::string> environment(const std::string& name) = 0;

  virtual std::int64_t now() = 0;  // Seconds since the epoch.
  virtual CalendarDate localDate(std::int64_t seconds) = 0;
  /// Bytes the process may still allocate, clamped at 4294967295.
  virtual std::uint32_t freeMemory() = 0;

  virtual void write(Stream stream, std::string_view bytes) = 0;
  [[noreturn]] virtual void exit(int status) = 0;
};

}  // namespace siftlist

#endif  // SIFTLIST_PLATFORM_HOST_H_
