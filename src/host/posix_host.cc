// The host services on a POSIX system, in calls that every POSIX system has; what only Linux
// gives is in linux_services.cc. These files alone include the system's headers.
#include "host/posix_host.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <new>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "host/linux_services.h"
#include "host/writer_wait.h"

namespace siftlist {
namespace {

// More threads than this list no faster: the disk and the kernel's directory locks are shared.
// On an ext4 board of 1,000 directories, six listed them in 11 ms (median), seven in 15 to
// 24 ms with a long tail, four in 16 ms.
constexpr unsigned kMostWorkThreads = 6;

IoStatus statusFromErrno(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
    case ELOOP:
      return IoStatus::kNotFound;
    case EACCES:
    case EPERM:
      return IoStatus::kDenied;
    case EXDEV:
      return IoStatus::kCrossDevice;
    default:
      return IoStatus::kFailed;
  }
}

// strerror_r comes in two forms: GNU's gives the text, POSIX's fills the buffer.
[[maybe_unused]] const char* errorText(const char* text, const char* /*buffer*/) { return text; }
[[maybe_unused]] const char* errorText(int failed, const char* buffer) {
  return failed == 0 ? buffer : "Unknown error";
}

// The system's own description of `error`; work threads ask for it too, so not strerror's
// shared buffer.
std::string describeErrno(int error) {
  std::array<char, 256> buffer{};
  return errorText(::strerror_r(error, buffer.data(), buffer.size()), buffer.data());
}

// The call on `path` that the system refused with `error`: the status for it, and the
// system's own description, for the message that reports it.
unexpected<IoError> refuse(const std::string& path, int error) {
  return unexpected(
      IoError{statusFromErrno(error), HostRefusal{HostPath(path), describeErrno(error)}});
}

// As refuse, reported as `status` whatever the error was.
unexpected<IoError> refuseAs(IoStatus status, const std::string& path, int error) {
  unexpected<IoError> refused = refuse(path, error);
  refused.error().status = status;
  return refused;
}

EntryKind kindOf(mode_t mode) {
  if (S_ISREG(mode))
    return EntryKind::kFile;
  if (S_ISDIR(mode))
    return EntryKind::kDirectory;
  return EntryKind::kOther;
}

FileInfo infoFrom(const struct stat& info) {
  FileInfo result;
  result.kind = kindOf(info.st_mode);
  result.size = static_cast<std::uint64_t>(info.st_size);
  result.device = static_cast<std::uint64_t>(info.st_dev);
  result.inode = static_cast<std::uint64_t>(info.st_ino);
  result.mode = static_cast<std::uint32_t>(info.st_mode & 07777);
  result.owner = static_cast<std::uint32_t>(info.st_uid);
  result.group = static_cast<std::uint32_t>(info.st_gid);
  result.modified = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 +
                    static_cast<std::int64_t>(info.st_mtim.tv_nsec);
  return result;
}

FileInfo describeOpen(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0)
    return FileInfo{};
  return infoFrom(info);
}

// The longest path that one call takes, its NUL not counted.
constexpr std::size_t kLongestPath = PATH_MAX - 1;

// Opens the directory that `path` names (links followed) as opendir() would. A path longer
// than one call takes, in a tree deeper than that, is opened a part at a time, each part
// relative to the directory opened before it, so a directory at any depth is reached; the
// kernel resolves every component, "..", and links as it would in one call. -1 with errno
// when it cannot be opened: ENAMETOOLONG then only for one component longer than a call takes.
int openDirectoryPath(const std::string& path) {
  constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
  int fd = ::open(path.c_str(), kFlags);
  if (fd >= 0 || errno != ENAMETOOLONG)
    return fd;
  std::string_view rest = path;
  int at = AT_FDCWD;
  for (;;) {
    std::size_t cut = rest.size();
    if (cut > kLongestPath) {
      cut = rest.rfind('/', kLongestPath);
      if (cut == std::string_view::npos || cut == 0) {
        if (at != AT_FDCWD)
          (void)::close(at);  // Only opened to look up the next part.
        errno = ENAMETOOLONG;
        return -1;
      }
    }
    int next = ::openat(at, std::string(rest.substr(0, cut)).c_str(), kFlags);
    int error = errno;
    if (at != AT_FDCWD)
      (void)::close(at);  // Only opened to look up the next part.
    if (next < 0) {
      errno = error;
      return -1;
    }
    at = next;
    rest = rest.substr(cut);
    while (!rest.empty() && rest[0] == '/')
      rest.remove_prefix(1);
    if (rest.empty())
      return at;
  }
}

// stat(), or lstat() where `flags` is AT_SYMLINK_NOFOLLOW, of a path of any length: one
// longer than a call takes is looked up in its directory, opened as openDirectoryPath does.
int statPath(const std::string& path, struct stat& info, int flags) {
  int whole = ::fstatat(AT_FDCWD, path.c_str(), &info, flags);
  if (whole == 0 || errno != ENAMETOOLONG)
    return whole;
  std::string_view name = path;
  while (name.size() > 1 && name.back() == '/')
    name.remove_suffix(1);
  std::size_t slash = name.rfind('/');
  if (slash == std::string_view::npos || slash == 0) {
    errno = ENAMETOOLONG;
    return -1;
  }
  int directory = openDirectoryPath(std::string(name.substr(0, slash)));
  if (directory < 0)
    return -1;
  int result = ::fstatat(directory, std::string(name.substr(slash + 1)).c_str(), &info, flags);
  int error = errno;
  (void)::close(directory);  // Only opened to look the entry up.
  errno = error;
  return result;
}

LockResult lockOpen(int fd) {
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
      return LockResult::kLocked;
    if (errno == EWOULDBLOCK)
      return LockResult::kBusy;
    if (errno != EINTR)
      return LockResult::kUnsupported;
  }
}

// Opens the lock file `path` in `directory`, making it when missing: mode 0600, or 0660 and
// the directory's group where the directory is writable by its group, so that the board's
// group shares it and nobody else can open it to hold a run off. An existing lock file is used
// only when it is a plain file with a single link, and its mode and owner are never changed:
// a hard link planted under the name would otherwise make the run narrow another file. Any
// other entry of that name (a link, a FIFO, a device, an empty directory, a plain file with
// more than one link) is removed first; removing a hard link's name leaves the file it shares
// as it was. -1 when no lock file can be had.
int openLockFile(int directory, const char* name) {
  struct stat place {};
  if (::fstat(directory, &place) != 0)
    return -1;
  bool shared = (place.st_mode & S_IWGRP) != 0;
  mode_t mode = shared ? 0660 : 0600;
  // Each turn either finds the lock file or clears the name of something else; a name that
  // keeps changing under the run after that is given up.
  for (int turn = 0; turn < 3; ++turn) {
    struct stat entry {};
    if (::fstatat(directory, name, &entry, AT_SYMLINK_NOFOLLOW) == 0 &&
        (!S_ISREG(entry.st_mode) || entry.st_nlink != 1)) {
      int removed = ::unlinkat(directory, name, S_ISDIR(entry.st_mode) ? AT_REMOVEDIR : 0);
      if (removed != 0 && errno != ENOENT)
        return -1;
    }
    int fd = ::openat(directory, name, O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd >= 0) {
      // Neither the umask nor the account's own group may decide who shares the file this run
      // made. Where the host refuses either, the file is still the account's own and no wider
      // than asked.
      if (shared)
        (void)::fchown(fd, static_cast<uid_t>(-1), place.st_gid);
      (void)::fchmod(fd, mode);
      return fd;
    }
    if (errno != EEXIST)
      return -1;
    fd = ::openat(directory, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
      if (errno == ELOOP || errno == ENOENT)
        continue;  // A link, or nothing, took the name meanwhile.
      return -1;
    }
    struct stat opened {};
    if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_nlink == 1)
      return fd;
    (void)::close(fd);  // Not a lock file after all: nothing was read from it or changed.
  }
  return -1;
}

// Locks through the lock file `name` in the open directory `directory`. The descriptor stays
// open, and the lock held, until the process ends.
LockResult lockThroughFile(int directory, const char* name) {
  int fd = openLockFile(directory, name);
  if (fd < 0)
    return LockResult::kUnsupported;
  LockResult result = lockOpen(fd);
  if (result != LockResult::kLocked)
    (void)::close(fd);  // Nothing is held through it.
  return result;
}

// Opens a regular file with `flags` and gives its descriptor; a FIFO or device under the
// name is refused, and O_NONBLOCK keeps one from hanging the run meanwhile.
IoResult<int> openRegular(const PosixHost::At& at, const std::string& path, int flags) {
  int fd = ::openat(at.directory, at.name, flags | O_CLOEXEC | O_NONBLOCK);
  // A process that appends to the file may keep every other open out for the moment of its
  // write (another run carrying late entries does): the open that meets it fails at once.
  // It is tried again, every few milliseconds, for as long as the run waits for a writer.
  for (int waited = 0; fd < 0 && errno == EWOULDBLOCK && waited < kWriterWaitMilliseconds;
       waited += kWriterPollMilliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(kWriterPollMilliseconds));
    fd = ::openat(at.directory, at.name, flags | O_CLOEXEC | O_NONBLOCK);
  }
  if (fd < 0)
    return refuse(path, errno);
  struct stat info {};
  bool described = ::fstat(fd, &info) == 0;
  if (!described || !S_ISREG(info.st_mode)) {
    // Told as the system tells a directory, or a device that holds no file.
    int error = !described ? errno : S_ISDIR(info.st_mode) ? EISDIR : ENXIO;
    (void)::close(fd);  // Not a regular file: nothing was read from or written to it.
    return refuseAs(IoStatus::kNotFound, path, error);
  }
  int current = ::fcntl(fd, F_GETFL);
  if (current >= 0)
    (void)::fcntl(fd, F_SETFL, current & ~O_NONBLOCK);  // Regular files never block anyway.
  return fd;
}

class FileSource : public ByteSource {
 public:
  FileSource(PosixHost& host, std::string path, int fd)
      : host_(host), path_(std::move(path)), fd_(fd) {}
  ~FileSource() override { (void)::close(fd_); }  // A reader has nothing left to lose.
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;

  IoResult<std::size_t> read(char* buffer, std::size_t capacity) override {
    for (;;) {
      ssize_t n = ::read(fd_, buffer, capacity);
      if (n >= 0)
        return static_cast<std::size_t>(n);
      if (errno != EINTR)
        return refuseAs(IoStatus::kFailed, path_, errno);
    }
  }

  IoResult<std::size_t> readAt(std::uint64_t offset, char* buffer, std::size_t capacity) override {
    std::size_t got = 0;
    while (got < capacity) {
      ssize_t n = ::pread(fd_, buffer + got, capacity - got, static_cast<off_t>(offset + got));
      if (n == 0)
        break;
      if (n < 0) {
        if (errno == EINTR)
          continue;
        return refuseAs(IoStatus::kFailed, path_, errno);
      }
      got += static_cast<std::size_t>(n);
    }
    return got;
  }

  IoResult<> seek(std::uint64_t offset) override {
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()))
      return refuse(path_, EOVERFLOW);
    if (::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0)
      return refuseAs(IoStatus::kFailed, path_, errno);
    return {};
  }

  FileInfo describe() override { return describeOpen(fd_); }

  WriterState writers() override {
    // The lease is given back at once. A process whose open for writing came in while it was
    // held is as good as a writer: its open goes on as soon as the lease is given back.
    switch (holdOutWriters()) {
      case LockResult::kLocked: {
        bool waiting = writerWaiting();
        admitWriters();
        return waiting ? WriterState::kWriting : WriterState::kNone;
      }
      case LockResult::kBusy:
        return WriterState::kWriting;
      case LockResult::kUnsupported:
        break;
    }
    return WriterState::kUnknown;  // Neither the owner nor allowed to take leases.
  }

  // A read lease, where the system gives one: while it is held, an open for writing waits
  // for it to be given back.
  LockResult holdOutWriters() override { return linux_services::takeLease(fd_, false); }

  bool writerWaiting() override { return linux_services::leaseBroken(fd_); }

  void admitWriters() override { linux_services::releaseLease(fd_); }

  std::optional<IoResult<>> linkAs(const HostPath& created) override {
    PosixHost::At at = host_.at(created.text());
    std::optional<int> error = linux_services::linkOpenFile(fd_, at.directory, at.name);
    if (!error)
      return std::nullopt;
    if (*error == 0)
      return IoResult<>{};
    return IoResult<>{refuse(created.text(), *error)};
  }

 private:
  PosixHost& host_;
  std::string path_;
  int fd_;
};

class FileSink : public ByteSink {
 public:
  FileSink(PosixHost& host, std::string path, int fd)
      : host_(host), path_(std::move(path)), fd_(fd) {}
  ~FileSink() override {
    if (fd_ >= 0)
      (void)::close(fd_);  // Only when the writer was abandoned after a failure.
  }
  FileSink(const FileSink&) = delete;
  FileSink& operator=(const FileSink&) = delete;

  IoResult<> write(const char* bytes, std::size_t count) override {
    while (count > 0) {
      ssize_t n = ::write(fd_, bytes, count);
      if (n < 0) {
        if (errno == EINTR)
          continue;
        return refuseAs(IoStatus::kFailed, path_, errno);
      }
      bytes += n;
      count -= static_cast<std::size_t>(n);
      written_ += static_cast<std::uint64_t>(n);
    }
    startWriteback();
    return {};
  }

  IoResult<> sync() override {
    if (::fsync(fd_) == 0)
      return {};
    return refuseAs(IoStatus::kFailed, path_, errno);
  }

  IoResult<> close() override {
    int fd = fd_;
    fd_ = -1;
    if (::close(fd) == 0)
      return {};
    return refuseAs(IoStatus::kFailed, path_, errno);
  }

  FileInfo describe() override { return describeOpen(fd_); }

  IoResult<> setAccess(std::uint32_t owner, std::uint32_t group, std::uint32_t mode) override {
    // The owner first: a change of owner clears the set-user bits that the mode may hold.
    // An account that may not give the file away still gives it the group where it can and
    // the permission bits, set-id bits aside, so the board's nodes can go on writing it.
    IoStatus status = IoStatus::kOk;
    if (::fchown(fd_, static_cast<uid_t>(owner), static_cast<gid_t>(group)) != 0) {
      status = statusFromErrno(errno);
      (void)::fchown(fd_, static_cast<uid_t>(-1), static_cast<gid_t>(group));
      mode &= 0777u;
    }
    if (::fchmod(fd_, static_cast<mode_t>(mode)) != 0)
      return ioFailure(statusFromErrno(errno));
    if (status != IoStatus::kOk)
      return ioFailure(status);
    return {};
  }

  // A write lease, where the system gives one: until it is given back, another process's
  // open waits. Closing the file would give it back anyway.
  LockResult holdExclusive() override { return linux_services::takeLease(fd_, true); }

  void releaseExclusive() override { linux_services::releaseLease(fd_); }

  std::unique_ptr<ByteSource> readBack() override;

 private:
  // A pruned download file is synced before it takes the download file's place. Handing
  // each few megabytes to the disk as soon as they are written lets the disk work while
  // the rest is filtered, so the sync at the end waits only for the last of them. Only a
  // start: the sync still decides, and reports any error.
  void startWriteback() {
    constexpr std::uint64_t kWritebackStep = std::uint64_t{8} * 1024 * 1024;
    if (written_ - handedOver_ < kWritebackStep)
      return;
    linux_services::startWriteback(fd_, handedOver_, written_ - handedOver_);
    handedOver_ = written_;
  }

  PosixHost& host_;
  std::string path_;
  int fd_;
  std::uint64_t written_ = 0;
  std::uint64_t handedOver_ = 0;
};

std::unique_ptr<ByteSource> FileSink::readBack() {
  // A file created for reading and writing: a second descriptor of the same open file.
  if ((::fcntl(fd_, F_GETFL) & O_ACCMODE) != O_RDWR)
    return nullptr;
  int fd = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
  if (fd < 0)
    return nullptr;
  return std::make_unique<FileSource>(host_, path_, fd);
}

// What a failed allocation writes and the status it ends with, as the run set them.
std::string_view outOfMemoryMessage;
int outOfMemoryStatus = 1;

void outOfMemory() {
  (void)std::fflush(stdout);  // What was printed comes first; nothing more can be done.
  (void)!::write(STDERR_FILENO, outOfMemoryMessage.data(), outOfMemoryMessage.size());
  ::_exit(outOfMemoryStatus);
}

}  // namespace

void PosixHost::exitWhenOutOfMemory(std::string_view message, int status) {
  outOfMemoryMessage = message;
  outOfMemoryStatus = status;
  std::set_new_handler(outOfMemory);
}

PosixHost::PosixHost() {
  // Writes to a closed pipe then fail, and the run goes on; a broken lease never ends it.
  (void)std::signal(SIGPIPE, SIG_IGN);
  linux_services::ignoreLeaseBreaks();
}

PosixHost::~PosixHost() {
  for (const HeldDirectory& held : held_) {
    if (held.owned)
      (void)::close(held.fd);  // Only read through: nothing to lose.
  }
}

PosixHost::At PosixHost::at(const std::string& path) {
  if (!held_.empty() && !path.empty()) {
    std::string parent = normalizeHostPath(kPosixStyle, hostParent(kPosixStyle, path));
    std::string_view name = hostLastComponent(kPosixStyle, path);
    if (!name.empty() && name != "." && name != "..") {
      for (const HeldDirectory& held : held_) {
        if (held.path == parent) {
          lastName_.assign(name);
          return At{held.fd, lastName_.c_str()};
        }
      }
    }
  }
  return At{AT_FDCWD, path.c_str()};
}

const PosixHost::HeldDirectory* PosixHost::heldAt(const std::string& path) const {
  if (held_.empty())
    return nullptr;
  std::string normal = normalizeHostPath(kPosixStyle, path);
  for (const HeldDirectory& held : held_) {
    if (held.path == normal)
      return &held;
  }
  return nullptr;
}

int PosixHost::heldFd(const std::string& path) const {
  const HeldDirectory* held = heldAt(path);
  return held != nullptr ? held->fd : -1;
}

IoResult<> PosixHost::holdDirectory(const HostPath& path) {
  return hold(path, path.text().c_str());
}

IoResult<> PosixHost::holdCurrentDirectory(const HostPath& path) {
  // The directory the process is in, never what its name leads to by now: a directory
  // renamed above it meanwhile would put another in its place.
  return hold(path, ".");
}

IoResult<> PosixHost::hold(const HostPath& path, const char* where) {
  std::string normal = normalizeHostPath(kPosixStyle, path.text());
  if (heldFd(normal) >= 0)
    return {};
  int fd = ::open(where, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0)
    return refuse(path.text(), errno);
  // Known by its name as given and by its real path as it is now, the one realPath gives.
  std::string real = linux_services::pathOfEntry(fd, ".").value_or(normal);
  held_.push_back(HeldDirectory{normal, real, fd, true});
  if (real != normal && heldAt(real) == nullptr)
    held_.push_back(HeldDirectory{real, real, fd, false});
  return {};
}

std::vector<FileInfo> PosixHost::directoriesAbove(const HostPath& directory) {
  std::vector<FileInfo> above;
  int held = heldFd(directory.text());
  int fd = held >= 0 ? ::fcntl(held, F_DUPFD_CLOEXEC, 0)
                     : ::open(directory.text().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0)
    return above;
  struct stat current {};
  if (::fstat(fd, &current) != 0) {
    (void)::close(fd);
    return above;
  }
  // Up through "..", never by the path's text, until the root, which is its own parent.
  for (;;) {
    int parent = ::openat(fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    (void)::close(fd);  // A directory only looked at.
    if (parent < 0)
      return above;
    struct stat info {};
    if (::fstat(parent, &info) != 0) {
      (void)::close(parent);
      return above;
    }
    if (info.st_dev == current.st_dev && info.st_ino == current.st_ino) {
      (void)::close(parent);
      return above;
    }
    above.push_back(infoFrom(info));
    current = info;
    fd = parent;
  }
}

IoResult<std::unique_ptr<ByteSource>> PosixHost::openRead(const HostPath& path) {
  IoResult<int> fd = openRegular(at(path.text()), path.text(), O_RDONLY);
  if (!fd)
    return unexpected(std::move(fd).error());
  return std::unique_ptr<ByteSource>(std::make_unique<FileSource>(*this, path.text(), *fd));
}

IoResult<std::unique_ptr<ByteSink>> PosixHost::createNew(const HostPath& path) {
  // Readable too, so that a work file can be read back through the open file itself.
  At where = at(path.text());
  int fd = ::openat(where.directory, where.name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                    0600);
  if (fd < 0)
    return refuse(path.text(), errno);
  return std::unique_ptr<ByteSink>(std::make_unique<FileSink>(*this, path.text(), fd));
}

IoResult<std::unique_ptr<ByteSink>> PosixHost::openAppend(const HostPath& path) {
  IoResult<int> fd = openRegular(at(path.text()), path.text(), O_WRONLY | O_APPEND | O_NOFOLLOW);
  if (!fd)
    return unexpected(std::move(fd).error());
  return std::unique_ptr<ByteSink>(std::make_unique<FileSink>(*this, path.text(), *fd));
}

IoResult<std::vector<HostEntry>> PosixHost::listDirectory(const HostPath& path) {
  DIR* directory = ::opendir(path.text().c_str());
  if (directory == nullptr && errno == ENAMETOOLONG) {
    int opened = openDirectoryPath(path.text());
    directory = opened < 0 ? nullptr : ::fdopendir(opened);
    if (directory == nullptr && opened >= 0) {
      int error = errno;
      (void)::close(opened);  // Nothing was read through it.
      errno = error;
    }
  }
  if (directory == nullptr)
    return refuse(path.text(), errno);
  int fd = ::dirfd(directory);
  std::vector<HostEntry> entries;
  std::optional<IoError> failure;
  for (;;) {
    errno = 0;
    struct dirent* entry = ::readdir(directory);
    if (entry == nullptr) {
      if (errno != 0)
        failure = refuseAs(IoStatus::kFailed, path.text(), errno).error();
      break;
    }
    std::string name = entry->d_name;
    if (name == "." || name == "..")
      continue;
    HostEntry item;
    item.name = std::move(name);
    switch (entry->d_type) {
      case DT_REG:
        item.kind = EntryKind::kFile;
        break;
      case DT_DIR:
        item.kind = EntryKind::kDirectory;
        break;
      case DT_LNK:
      case DT_UNKNOWN: {
        // Only links and file systems without entry types cost a stat.
        struct stat info {};
        item.kind = ::fstatat(fd, entry->d_name, &info, 0) == 0 ? kindOf(info.st_mode)
                                                                : EntryKind::kMissing;
        break;
      }
      default:
        item.kind = EntryKind::kOther;
        break;
    }
    entries.push_back(std::move(item));
  }
  (void)::closedir(directory);  // Closing a directory that was read cannot lose anything.
  if (failure)
    return unexpected(std::move(*failure));
  return entries;
}

FileInfo PosixHost::stat(const HostPath& path) {
  struct stat info {};
  if (int held = heldFd(path.text()); held >= 0)
    return describeOpen(held);
  At where = at(path.text());
  if ((where.directory == AT_FDCWD ? statPath(path.text(), info, 0)
                                   : ::fstatat(where.directory, where.name, &info, 0)) != 0)
    return FileInfo{};
  return infoFrom(info);
}

FileInfo PosixHost::entryInfo(const HostPath& path) {
  struct stat info {};
  if (int held = heldFd(path.text()); held >= 0)
    return describeOpen(held);
  At where = at(path.text());
  if ((where.directory == AT_FDCWD
           ? statPath(path.text(), info, AT_SYMLINK_NOFOLLOW)
           : ::fstatat(where.directory, where.name, &info, AT_SYMLINK_NOFOLLOW)) != 0)
    return FileInfo{};
  return infoFrom(info);
}

bool PosixHost::exists(const HostPath& path) { return entryInfo(path).kind != EntryKind::kMissing; }

std::optional<HostPath> PosixHost::realPath(const HostPath& path) {
  // A held directory, and an entry in one that is no link, are where they were judged,
  // whatever has been renamed above them since.
  if (const HeldDirectory* held = heldAt(path.text()))
    return HostPath(held->real);
  if (At where = at(path.text()); where.directory != AT_FDCWD) {
    struct stat info {};
    if (::fstatat(where.directory, where.name, &info, AT_SYMLINK_NOFOLLOW) != 0)
      return std::nullopt;
    if (!S_ISLNK(info.st_mode))
      return HostPath(joinHostPath(kPosixStyle, heldAt(hostParent(kPosixStyle, path.text()))->real,
                                   where.name));
    // A link is read through the held directory, so a relative one leads from there.
    if (std::optional<std::string> resolved =
            linux_services::pathOfEntry(where.directory, where.name))
      return HostPath(*resolved);
  }
  char* resolved = ::realpath(path.text().c_str(), nullptr);
  if (resolved == nullptr)
    return std::nullopt;
  HostPath result(resolved);
  std::free(resolved);
  return result;
}

IoResult<> PosixHost::renameFile(const HostPath& from, const HostPath& to) {
  At source = at(from.text());
  std::string sourceName = source.name;  // The next at() reuses its buffer.
  At target = at(to.text());
  // The name that was to be made speaks for the call: the one the run's message names.
  if (::renameat(source.directory, sourceName.c_str(), target.directory, target.name) != 0)
    return refuse(to.text(), errno);
  return {};
}

IoResult<> PosixHost::linkFile(const HostPath& existing, const HostPath& created) {
  At source = at(existing.text());
  std::string sourceName = source.name;
  At target = at(created.text());
  if (::linkat(source.directory, sourceName.c_str(), target.directory, target.name, 0) != 0)
    return refuse(created.text(), errno);
  return {};
}

IoResult<> PosixHost::removeFile(const HostPath& path) {
  At where = at(path.text());
  if (::unlinkat(where.directory, where.name, 0) == 0 || errno == ENOENT)
    return {};
  return refuse(path.text(), errno);
}

IoResult<> PosixHost::syncDirectory(const HostPath& path) {
  int held = heldFd(path.text());
  int fd = held >= 0 ? ::fcntl(held, F_DUPFD_CLOEXEC, 0)
                     : ::open(path.text().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0)
    return refuse(path.text(), errno);
  bool synced = ::fsync(fd) == 0;
  int error = errno;
  bool closed = ::close(fd) == 0;
  if (synced && closed)
    return {};
  return refuseAs(IoStatus::kFailed, path.text(), synced ? errno : error);
}

IoResult<> PosixHost::mayCreateIn(const HostPath& directory) {
  // The effective account's rights, as an open by this process would be judged; a
  // read-only mount refuses root too.
  int held = heldFd(directory.text());
  if ((held >= 0 ? ::faccessat(held, ".", W_OK | X_OK, AT_EACCESS)
                 : ::faccessat(AT_FDCWD, directory.text().c_str(), W_OK | X_OK, AT_EACCESS)) == 0)
    return {};
  return refuse(directory.text(), errno);
}

LockResult PosixHost::lockIn(const std::string& directory, const std::string& name) {
  int held = heldFd(directory);
  int fd = held >= 0 ? held : ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0)
    return LockResult::kUnsupported;
  LockResult result = lockThroughFile(fd, name.c_str());
  if (held < 0)
    (void)::close(fd);  // The lock file stays open; the directory was only looked in.
  return result;
}

LockResult PosixHost::lockDirectory(const HostPath& path) {
  return lockIn(path.text(), ".siftlist.lock");
}

LockResult PosixHost::lockFile(const HostPath& path, ByteSource& /*source*/) {
  return lockIn(hostParent(kPosixStyle, path.text()),
                "." + std::string(hostLastComponent(kPosixStyle, path.text())) + ".lock");
}

std::optional<std::uint32_t> PosixHost::account() {
  return static_cast<std::uint32_t>(::geteuid());
}

bool PosixHost::memberOf(std::uint32_t group) {
  if (static_cast<std::uint32_t>(::getegid()) == group)
    return true;
  int count = ::getgroups(0, nullptr);
  if (count <= 0)
    return false;
  std::vector<gid_t> groups(static_cast<std::size_t>(count));
  count = ::getgroups(count, groups.data());
  for (int i = 0; i < count; ++i) {
    if (static_cast<std::uint32_t>(groups[static_cast<std::size_t>(i)]) == group)
      return true;
  }
  return false;
}

HostPath PosixHost::currentDirectory() {
  char* path = ::getcwd(nullptr, 0);
  if (path == nullptr)
    return HostPath(".");
  HostPath result(path);
  std::free(path);
  return result;
}

std::optional<std::string> PosixHost::environment(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (value == nullptr)
    return std::nullopt;
  return std::string(value);
}

std::int64_t PosixHost::now() { return static_cast<std::int64_t>(std::time(nullptr)); }

std::int64_t PosixHost::preciseNow() {
  struct timespec instant {};
  (void)::clock_gettime(CLOCK_REALTIME, &instant);  // The real-time clock is always there.
  return static_cast<std::int64_t>(instant.tv_sec) * 1000000000 +
         static_cast<std::int64_t>(instant.tv_nsec);
}

void PosixHost::sleepMilliseconds(int milliseconds) {
  struct timespec left {};
  left.tv_sec = milliseconds / 1000;
  left.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000;
  while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

CalendarDate PosixHost::localDate(std::int64_t seconds) {
  std::time_t instant = static_cast<std::time_t>(seconds);
  struct tm local {};
  CalendarDate date;
  if (::localtime_r(&instant, &local) == nullptr)
    return date;
  date.year = local.tm_year + 1900;
  date.month = local.tm_mon + 1;
  date.day = local.tm_mday;
  return date;
}

namespace {

// The memory the system can still hand out: as Linux counts it, else (a host that does not
// tell) the free physical pages as the system counts them.
std::uint64_t availableMemory() {
  if (std::optional<std::uint64_t> available = linux_services::availableMemory())
    return *available;
#ifdef _SC_AVPHYS_PAGES
  long pages = ::sysconf(_SC_AVPHYS_PAGES);
  long pageSize = ::sysconf(_SC_PAGESIZE);
  if (pages > 0 && pageSize > 0)
    return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize);
#endif
  return 0;
}

}  // namespace

std::uint32_t PosixHost::freeMemory() {
  std::uint64_t available = availableMemory();
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    // Under `ulimit -v` only what is left of the address space can still be allocated.
    std::uint64_t present = linux_services::addressSpaceInUse();
    std::uint64_t cap = static_cast<std::uint64_t>(limit.rlim_cur);
    std::uint64_t left = cap > present ? cap - present : 0;
    if (left < available)
      available = left;
  }
  constexpr std::uint64_t kMost = std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(available < kMost ? available : kMost);
}

unsigned PosixHost::workThreads() {
  // Under `ulimit -v` every thread's stack takes address space that the run sized its memory
  // by: such a run shares no work.
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
    return 0;
  unsigned processors =
      linux_services::usableProcessors().value_or(std::thread::hardware_concurrency());
  return processors > 1 ? std::min(processors - 1, kMostWorkThreads) : 0;
}

void PosixHost::write(Stream stream, std::string_view bytes) {
  // Standard output is flushed at once, so a message on standard error always follows
  // what was printed before it, and a log of a cron run keeps that order.
  std::FILE* file = stream == Stream::kOut ? stdout : stderr;
  if (std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() || std::fflush(file) != 0) {
    // A console that cannot be written is no reason to stop pruning the board.
    std::clearerr(file);
  }
}

void PosixHost::exit(int status) {
  (void)std::fflush(stdout);  // Nothing is left unwritten: every write flushed already.
  std::exit(status);
}

}  // namespace siftlist
