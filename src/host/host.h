// The one door between Siftlist and the operating system.
#ifndef SIFTLIST_HOST_HOST_H_
#define SIFTLIST_HOST_HOST_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/host_path.h"
#include "host/result.h"

namespace siftlist {

/// Outcome of one host operation.
enum class IoStatus {
  kOk,
  kNotFound,  // No such entry, or not the kind of entry asked for.
  kDenied,    // The entry exists but may not be read or written.
  kFailed,    // Any other failure: an I/O error, a full disk.
  /// A rename or link between two file systems, or two mounts of one.
  kCrossDevice,
};

enum class Stream { kOut, kErr };

/// Outcome of taking an exclusive lock without waiting.
enum class LockResult {
  kLocked,       // Held until the file or directory is closed, at the latest when the run ends.
  kBusy,         // Another process holds it.
  kUnsupported,  // The file system offers no such lock.
};

/// Whether any process holds a file open for writing.
enum class WriterState { kNone, kWriting, kUnknown };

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
  std::int64_t modified = 0;  // Last change of the content, nanoseconds since the epoch.
  bool hidden = false;        // Hidden or system, where the host keeps such bits (Windows).

  /// True when both describe one file: the same device and inode.
  bool sameFile(const FileInfo& other) const {
    return kind != EntryKind::kMissing && device == other.device && inode == other.inode;
  }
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

/// A call on a file or directory that the host refused, in the host's own terms: the host
/// path the call was given and the host's description of its error ("Permission denied").
struct HostRefusal {
  HostPath path;
  std::string reason;
};

/// Why an operation failed: its kind, and the host's refusal where a host call was refused.
/// A failure that no host call caused (a file found not to be the one written, say) has no
/// refusal, so no earlier one can pass for its reason.
struct IoError {
  IoStatus status = IoStatus::kFailed;
  std::optional<HostRefusal> refusal;
};

/// The outcome of an operation on files: its value, or why it failed.
template <typename T = void>
using IoResult = Result<T, IoError>;

/// A failure of kind `status` that no host call caused.
inline unexpected<IoError> ioFailure(IoStatus status) {
  return unexpected(IoError{status, std::nullopt});
}

/// A file open for reading.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  /// Reads up to `capacity` bytes at the reader's position: how many it read, 0 at the end.
  virtual IoResult<std::size_t> read(char* buffer, std::size_t capacity) = 0;
  /// Reads up to `capacity` bytes at `offset` without moving the reader's position.
  virtual IoResult<std::size_t> readAt(std::uint64_t offset, char* buffer,
                                       std::size_t capacity) = 0;
  /// Moves the reader's position to `offset` bytes from the start.
  virtual IoResult<> seek(std::uint64_t offset) = 0;
  // A source that is no host file (a test's, a benchmark's) has no identity, no lock and no
  // writers to tell of: these say so unless it says more.

  /// What the open file is now: its size, identity, access and modification time.
  virtual FileInfo describe() { return FileInfo{}; }
  /// Locks the open file exclusively against other processes that lock it, without waiting.
  virtual LockResult lockExclusive() { return LockResult::kUnsupported; }
  /// Whether any process, this one included, holds the open file open for writing.
  virtual WriterState writers() { return WriterState::kUnknown; }
  /// Keeps every process from opening the file for writing until `admitWriters`, without
  /// waiting: locked while none holds it open for writing, busy while one does. A process
  /// that opens it for writing meanwhile waits in its open.
  virtual LockResult holdOutWriters() { return LockResult::kUnsupported; }
  /// True when, while writers are held out, a process waits to open the file for writing.
  virtual bool writerWaiting() { return false; }
  /// Ends `holdOutWriters`: a process waiting to open the file goes on.
  virtual void admitWriters() {}
  /// Gives the open file one more name, `created` (which must be free), whatever names it
  /// has meanwhile: kCrossDevice when `created` lies on another file system or mount. None
  /// where the host cannot name an open file.
  virtual std::optional<IoResult<>> linkAs(const HostPath& /*created*/) { return std::nullopt; }
};

/// A file open for writing.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual IoResult<> write(const char* bytes, std::size_t count) = 0;
  /// Makes everything written so far durable on disk.
  virtual IoResult<> sync() = 0;
  /// Closes the file; a full disk can show up only here.
  virtual IoResult<> close() = 0;
  /// What the open file is: its identity above all, to tell it from one put in its place.
  virtual FileInfo describe() { return FileInfo{}; }
  /// Gives the open file this owner and these permission bits. An account that may not give
  /// it away still sets the group where it can and the bits (set-id bits aside), and fails.
  virtual IoResult<> setAccess(std::uint32_t, std::uint32_t, std::uint32_t) {
    return ioFailure(IoStatus::kFailed);
  }
  /// Keeps every other process from opening the file until released, without waiting:
  /// busy while another process has it open.
  virtual LockResult holdExclusive() { return LockResult::kUnsupported; }
  virtual void releaseExclusive() {}
  /// The same file open for reading, through this open file, never its name; it stays open
  /// when this one is closed, and may share its position until then. None where the host
  /// cannot.
  virtual std::unique_ptr<ByteSource> readBack() { return nullptr; }
};

/// A host's judgement of a place by its access list, where the host keeps access lists in
/// place of owners and modes (Windows).
struct AccessListVerdict {
  bool othersCanWrite = false;  // An account the run does not trust could change the place.
  bool elevated = false;        // The run acts as an administrator (or SYSTEM).
};

/// The host's services, on host paths. Holds no policy: no case folding, no sorting and no
/// message text. Each operation reports what happened and leaves the decision to its caller;
/// a refused call hands back the host path it was given and the host's reason, and nothing
/// is kept aside.
class Host {
 public:
  virtual ~Host() = default;

  /// Opens a regular file (after following links) for reading.
  virtual IoResult<std::unique_ptr<ByteSource>> openRead(const HostPath& path) = 0;
  /// Creates a new file for writing, readable and writable by its owner only. Fails when any
  /// entry already holds the name; never follows a link.
  virtual IoResult<std::unique_ptr<ByteSink>> createNew(const HostPath& path) = 0;
  /// Opens an existing regular file to write at its end; a link as the last component is
  /// not followed.
  virtual IoResult<std::unique_ptr<ByteSink>> openAppend(const HostPath& path) = 0;
  /// Lists a directory's entries, "." and ".." left out, in no particular order. kNotFound
  /// when the path does not exist or is not a directory. Several threads may list at once.
  virtual IoResult<std::vector<HostEntry>> listDirectory(const HostPath& path) = 0;
  /// Describes what `path` names after following links; kMissing when nothing.
  virtual FileInfo stat(const HostPath& path) = 0;
  /// Describes the entry itself, a link not followed; kMissing when nothing.
  virtual FileInfo entryInfo(const HostPath& path) = 0;
  /// True when an entry of that name exists, a dangling link included.
  virtual bool exists(const HostPath& path) = 0;
  /// The path with every symbolic link resolved, as realpath() gives it.
  virtual std::optional<HostPath> realPath(const HostPath& path) = 0;
  virtual IoResult<> renameFile(const HostPath& from, const HostPath& to) = 0;
  virtual IoResult<> linkFile(const HostPath& existing, const HostPath& created) = 0;
  /// Deletes any entry but a directory (a link itself, not its target); deleting a missing
  /// entry succeeds.
  virtual IoResult<> removeFile(const HostPath& path) = 0;
  /// Makes the directory's entries (a rename into it) durable on disk.
  virtual IoResult<> syncDirectory(const HostPath& path) = 0;

  /// Succeeds when the account running may create and remove entries in the directory, as
  /// the host's own access check for that account says; a refusal names the directory. A
  /// host that keeps no access rights lets it, and the attempt itself decides.
  virtual IoResult<> mayCreateIn(const HostPath& /*directory*/) { return {}; }

  /// Locks a directory exclusively against other runs, without waiting, until the run ends.
  /// A process that can merely read the directory cannot hold it: on POSIX the lock is on
  /// the lock file ".siftlist.lock" in it (see lockFile for how that file is made).
  virtual LockResult lockDirectory(const HostPath& path) = 0;
  /// Locks the file open as `source`, which is the file `path` (links resolved), exclusively
  /// against other runs, without waiting, until the run ends; every name of one file so
  /// shares one lock. A process that can merely read the file cannot hold it: on POSIX the
  /// lock is on the lock file "." + the file's name + ".lock" beside `path`, created when
  /// missing (mode 0600, or 0660 where the directory is writable by its group), never through
  /// a link. An existing lock file is used only when it is a plain file with a single link,
  /// and its mode and owner are never changed; any other entry of that name is removed
  /// first. kUnsupported when the lock file cannot be created or opened, or the file system
  /// has no such lock.
  virtual LockResult lockFile(const HostPath& path, ByteSource& source) = 0;
  /// Holds the directory `path` open until the run ends: from now on every call on `path` or
  /// on an entry in it (a path whose directory part is `path`) is made in that directory,
  /// wherever it has been moved or whatever has been put in its place since. Nothing to do on
  /// a host that cannot (it keeps the names as they are).
  virtual IoResult<> holdDirectory(const HostPath& /*path*/) { return {}; }
  /// holdDirectory for the process's own current directory, whatever its name `path` (as
  /// currentDirectory gave it) leads to by now.
  virtual IoResult<> holdCurrentDirectory(const HostPath& path) { return holdDirectory(path); }
  /// What the directories above the directory `path` are, its parent first, up to the root:
  /// reached through ".." from the directory itself (the held one where it is held), never by
  /// the path's text. Empty where the host cannot tell, or a step up could not be made.
  virtual std::vector<FileInfo> directoriesAbove(const HostPath& /*directory*/) { return {}; }
  /// The account the run acts as, to judge who else can change a file; none on a host that
  /// keeps no owners and modes (Windows).
  virtual std::optional<std::uint32_t> account() = 0;
  /// Judges what `path` names (links followed) by its access list, on a host that keeps
  /// access lists in place of owners and modes; none for a path that names nothing, and none
  /// on a host where account() and the entry's owner and mode decide.
  virtual std::optional<AccessListVerdict> judgeAccessList(const HostPath& /*path*/) {
    return std::nullopt;
  }
  /// True when `group` is one of the groups the run acts with (its own or a supplementary
  /// one); never on a host without owners and modes.
  virtual bool memberOf(std::uint32_t /*group*/) { return false; }

  /// How this host writes its paths.
  virtual PathStyle pathStyle() { return kPosixStyle; }
  /// The root of the host's own drive `letter` (upper case), "C:\" say, when the host has
  /// drives and that one exists; none on a host without drives.
  virtual std::optional<HostPath> driveRoot(char /*letter*/) { return std::nullopt; }

  virtual HostPath currentDirectory() = 0;
  virtual std::optional<std::string> environment(const std::string& name) = 0;

  virtual std::int64_t now() = 0;  // Seconds since the epoch.
  /// The same clock in nanoseconds, to compare with a file's modification time.
  virtual std::int64_t preciseNow() = 0;
  virtual void sleepMilliseconds(int milliseconds) = 0;
  virtual CalendarDate localDate(std::int64_t seconds) = 0;
  /// Bytes the process may still allocate, clamped at 4294967295.
  virtual std::uint32_t freeMemory() = 0;
  /// How many threads a run may start beside its own for the work it can share (listing
  /// directories, judging entries): none where the host cannot give them, and then the run
  /// does that work itself, with the same result. Several threads may then list directories
  /// (listDirectory) at once.
  virtual unsigned workThreads() { return 0; }

  virtual void write(Stream stream, std::string_view bytes) = 0;
  /// Ends the process with `status`; only the run calls it.
  [[noreturn]] virtual void exit(int status) = 0;
  /// From now on an allocation that fails ends the process at once, as `exit` would not
  /// manage: what was printed first, then `message` on standard error, then `status`. The
  /// run gives the words and the status; nothing to do on a host whose allocations cannot
  /// fail so.
  virtual void exitWhenOutOfMemory(std::string_view /*message*/, int /*status*/) {}
};

}  // namespace siftlist

#endif  // SIFTLIST_HOST_HOST_H_
