// A test-only library, loaded with LD_PRELOAD ahead of the C library, that makes the Nth call
// of one file operation fail with a chosen errno, or kills the process at that call. It can
// also log every call of the operations it watches, so that a test counts a run's calls and
// then faults each in turn.
//
//   SIFTLIST_FAULT_OP      open-write, write, fsync, close, rename, link, unlink, read,
//                          pread, readdir, opendir or calloc
//   SIFTLIST_FAULT_AT      N: the Nth call of that operation, counted from 1, is faulted
//   SIFTLIST_FAULT_PATH    when set, only calls whose path ends with it count for the
//                          fault ("/DOWNLOAD.$$$"; a rename's or a link's first path)
//   SIFTLIST_FAULT_ACTION  ENOSPC, EIO, EACCES (the call fails with it) or SIGKILL
//   SIFTLIST_FAULT_LOG     a file that gets a line per call, "op<TAB>path[<TAB>path]", and
//                          "fault<TAB>op<TAB>N" when the fault is made (before a kill)
//
// Watched: opens for writing; write and close on descriptors opened for writing; fsync and
// fdatasync on any descriptor; rename, link and unlink in all their forms; read and pread on
// descriptors opened for reading outside /proc; readdir on every directory; opendir; calloc of
// 64 KiB or more (a faulted one gives no memory, whatever the action).
//
// The run lists directories on several threads: the counts are atomic, so exactly one call
// is the Nth, and each log line is one write, so lines never mix.
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

enum Operation {
  kOpenWrite,
  kWrite,
  kFsync,
  kClose,
  kRename,
  kLink,
  kUnlink,
  kRead,
  kPread,
  kReaddir,
  kCalloc,
  kOpendir,
  kOperations
};
constexpr const char* kNames[kOperations] = {"open-write", "write",   "fsync",  "close",
                                             "rename",     "link",    "unlink", "read",
                                             "pread",      "readdir", "calloc", "opendir"};
constexpr int kMostDescriptors = 1024;
constexpr std::size_t kPathBytes = 1024;

struct Descriptor {
  bool writable = false;
  bool readable = false;  // Opened for reading, outside /proc.
  char path[kPathBytes] = {};
};

struct State {
  // 0 before the set-up, 1 while one thread makes it, 2 once it is made.
  std::atomic<int> ready{0};
  int faultOperation = -1;
  long faultAt = 0;
  int faultErrno = 0;  // 0: kill instead.
  const char* faultPath = nullptr;
  std::atomic<long> matchedCalls{0};  // Calls of the faulted operation on a path that ends so.
  int logFd = -1;
  std::atomic<long> calls[kOperations] = {};
  Descriptor descriptors[kMostDescriptors];
};

State state;

template <typename Function>
Function real(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

using OpenFunction = int (*)(const char*, int, ...);
using OpenAtFunction = int (*)(int, const char*, int, ...);
using WriteFunction = ssize_t (*)(int, const void*, size_t);
using FdFunction = int (*)(int);
using PathFunction = int (*)(const char*);
using TwoPathFunction = int (*)(const char*, const char*);
using AtTwoPathFunction = int (*)(int, const char*, int, const char*);
using LinkAtFunction = int (*)(int, const char*, int, const char*, int);
using RenameAt2Function = int (*)(int, const char*, int, const char*, unsigned);
using UnlinkAtFunction = int (*)(int, const char*, int);

void setUp() {
  if (state.ready.load(std::memory_order_acquire) == 2)
    return;
  // A call that the set-up makes itself (dlsym may allocate) goes on without it.
  static thread_local bool settingUp = false;
  if (settingUp)
    return;
  int expected = 0;
  if (!state.ready.compare_exchange_strong(expected, 1, std::memory_order_acq_rel)) {
    while (state.ready.load(std::memory_order_acquire) != 2) {
      // Another thread reads the settings; it takes a moment.
    }
    return;
  }
  settingUp = true;
  const char* operation = std::getenv("SIFTLIST_FAULT_OP");
  const char* at = std::getenv("SIFTLIST_FAULT_AT");
  const char* action = std::getenv("SIFTLIST_FAULT_ACTION");
  if (operation != nullptr && at != nullptr && action != nullptr) {
    for (int i = 0; i < kOperations; ++i) {
      if (std::strcmp(operation, kNames[i]) == 0)
        state.faultOperation = i;
    }
    state.faultAt = std::strtol(at, nullptr, 10);
    state.faultPath = std::getenv("SIFTLIST_FAULT_PATH");
    if (std::strcmp(action, "ENOSPC") == 0)
      state.faultErrno = ENOSPC;
    else if (std::strcmp(action, "EIO") == 0)
      state.faultErrno = EIO;
    else if (std::strcmp(action, "EACCES") == 0)
      state.faultErrno = EACCES;
  }
  if (const char* log = std::getenv("SIFTLIST_FAULT_LOG")) {
    static OpenFunction realOpen = real<OpenFunction>("open");
    state.logFd = realOpen(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  }
  settingUp = false;
  state.ready.store(2, std::memory_order_release);
}

void logLine(const char* first, const char* second = nullptr, const char* third = nullptr) {
  if (state.logFd < 0)
    return;
  char line[3 * kPathBytes + 8];
  int length = third != nullptr
                   ? std::snprintf(line, sizeof line, "%s\t%s\t%s\n", first, second, third)
               : second != nullptr ? std::snprintf(line, sizeof line, "%s\t%s\n", first, second)
                                   : std::snprintf(line, sizeof line, "%s\n", first);
  // One write per line: an append of a few hundred bytes to a file is not split.
  static WriteFunction realWrite = real<WriteFunction>("write");
  if (length > 0)
    (void)realWrite(state.logFd, line,
                    std::min<std::size_t>(static_cast<std::size_t>(length), sizeof line - 1));
}

// Counts one call; true when it is the one to fail, with errno set. A kill never returns.
bool faulted(Operation operation, const char* path, const char* other = nullptr) {
  setUp();
  long call = ++state.calls[operation];
  logLine(kNames[operation], path, other);
  if (operation != state.faultOperation)
    return false;
  if (state.faultPath != nullptr) {
    if (path == nullptr)
      return false;
    std::size_t length = std::strlen(path);
    std::size_t suffix = std::strlen(state.faultPath);
    if (length < suffix || std::strcmp(path + length - suffix, state.faultPath) != 0)
      return false;
    call = ++state.matchedCalls;
  }
  if (call != state.faultAt)
    return false;
  char number[32];
  (void)std::snprintf(number, sizeof number, "%ld", call);  // Fits: a long has 20 digits.
  logLine("fault", kNames[operation], number);
  if (state.faultErrno == 0) {
    (void)kill(getpid(), SIGKILL);
    _exit(137);  // Not reached: SIGKILL cannot be caught.
  }
  errno = state.faultErrno;
  return true;
}

Descriptor* descriptor(int fd) {
  return fd >= 0 && fd < kMostDescriptors ? &state.descriptors[fd] : nullptr;
}

bool isWritable(int flags) { return (flags & O_ACCMODE) != O_RDONLY; }

// The path a call of the *at forms names: a relative one in a directory descriptor is given
// as that directory's path and the name, so the log and SIFTLIST_FAULT_PATH see whole paths
// whichever form the program uses. The buffer is the caller's.
const char* wholePath(int dirfd, const char* path, char* buffer, std::size_t size) {
  if (dirfd == AT_FDCWD || path == nullptr || path[0] == '/' || path[0] == '\0')
    return path;
  char link[64];
  (void)std::snprintf(link, sizeof link, "/proc/self/fd/%d", dirfd);
  char directory[kPathBytes];
  ssize_t length = readlink(link, directory, sizeof directory - 1);
  if (length <= 0)
    return path;
  directory[length] = '\0';
  (void)std::snprintf(buffer, size, "%s/%s", directory, path);
  return buffer;
}

void remember(int fd, const char* path, int flags) {
  if (Descriptor* entry = descriptor(fd)) {
    entry->writable = isWritable(flags);
    entry->readable = (flags & O_ACCMODE) != O_WRONLY && std::strncmp(path, "/proc/", 6) != 0;
    // A longer path is cut short, which only names it less fully in the log.
    (void)std::snprintf(entry->path, sizeof entry->path, "%s", path);
  }
}

mode_t modeArgument(int flags, va_list arguments) {
  return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE
             ? static_cast<mode_t>(va_arg(arguments, int))
             : 0;
}

// `at` for the openat forms, which take a directory descriptor first.
int openPath(const char* name, bool at, int dirfd, const char* path, int flags, mode_t mode) {
  setUp();
  char buffer[2 * kPathBytes];
  const char* whole = at ? wholePath(dirfd, path, buffer, sizeof buffer) : path;
  if (isWritable(flags) && faulted(kOpenWrite, whole))
    return -1;
  int fd = at ? real<OpenAtFunction>(name)(dirfd, path, flags, mode)
              : real<OpenFunction>(name)(path, flags, mode);
  if (fd >= 0)
    remember(fd, whole, flags);
  return fd;
}

bool watchedWrite(int fd) {
  setUp();
  Descriptor* entry = descriptor(fd);
  return entry != nullptr && entry->writable && faulted(kWrite, entry->path);
}

bool watchedRead(int fd, Operation operation) {
  setUp();
  Descriptor* entry = descriptor(fd);
  return entry != nullptr && entry->readable && faulted(operation, entry->path);
}

// While the next calloc is looked up, dlsym may itself ask for a little zeroed memory.
bool lookingUpCalloc = false;
alignas(16) char lookupArena[4096];
std::size_t lookupUsed = 0;

}  // namespace

extern "C" {

void* calloc(size_t count, size_t size) {
  using CallocFunction = void* (*)(size_t, size_t);
  static CallocFunction realCalloc = nullptr;
  if (realCalloc == nullptr) {
    if (lookingUpCalloc) {
      std::size_t bytes = (count * size + 15) / 16 * 16;
      if (lookupUsed + bytes > sizeof lookupArena)
        return nullptr;
      void* memory = lookupArena + lookupUsed;
      lookupUsed += bytes;
      return memory;  // Already zero: the arena is static.
    }
    lookingUpCalloc = true;
    realCalloc = real<CallocFunction>("calloc");
    lookingUpCalloc = false;
  }
  constexpr std::size_t kWatchedBytes = std::size_t{64} * 1024;
  if (size != 0 && count >= kWatchedBytes / size && faulted(kCalloc, "?")) {
    errno = ENOMEM;
    return nullptr;
  }
  return realCalloc(count, size);
}

ssize_t read(int fd, void* buffer, size_t count) {
  if (watchedRead(fd, kRead))
    return -1;
  static auto realRead = real<ssize_t (*)(int, void*, size_t)>("read");
  return realRead(fd, buffer, count);
}

ssize_t pread(int fd, void* buffer, size_t count, off_t offset) {
  if (watchedRead(fd, kPread))
    return -1;
  static auto realPread = real<ssize_t (*)(int, void*, size_t, off_t)>("pread");
  return realPread(fd, buffer, count, offset);
}

ssize_t pread64(int fd, void* buffer, size_t count, off64_t offset) {
  if (watchedRead(fd, kPread))
    return -1;
  static auto realPread64 = real<ssize_t (*)(int, void*, size_t, off64_t)>("pread64");
  return realPread64(fd, buffer, count, offset);
}

// A directory that cannot be opened for listing.
DIR* opendir(const char* path) {
  if (faulted(kOpendir, path))
    return nullptr;
  static auto realOpendir = real<DIR* (*)(const char*)>("opendir");
  return realOpendir(path);
}

// A directory read that fails part-way: readdir gives no entry and sets errno.
struct dirent* readdir(DIR* directory) {
  if (faulted(kReaddir, "?"))
    return nullptr;
  static auto realReaddir = real<struct dirent* (*)(DIR*)>("readdir");
  return realReaddir(directory);
}

struct dirent64* readdir64(DIR* directory) {
  if (faulted(kReaddir, "?"))
    return nullptr;
  static auto realReaddir64 = real<struct dirent64* (*)(DIR*)>("readdir64");
  return realReaddir64(directory);
}

int open(const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  mode_t mode = modeArgument(flags, arguments);
  va_end(arguments);
  return openPath("open", false, AT_FDCWD, path, flags, mode);
}

int open64(const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  mode_t mode = modeArgument(flags, arguments);
  va_end(arguments);
  return openPath("open64", false, AT_FDCWD, path, flags, mode);
}

int openat(int dirfd, const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  mode_t mode = modeArgument(flags, arguments);
  va_end(arguments);
  return openPath("openat", true, dirfd, path, flags, mode);
}

int openat64(int dirfd, const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  mode_t mode = modeArgument(flags, arguments);
  va_end(arguments);
  return openPath("openat64", true, dirfd, path, flags, mode);
}

int creat(const char* path, mode_t mode) {
  return openPath("open", false, AT_FDCWD, path, O_WRONLY | O_CREAT | O_TRUNC, mode);
}

ssize_t write(int fd, const void* bytes, size_t count) {
  if (watchedWrite(fd))
    return -1;
  static WriteFunction realWrite = real<WriteFunction>("write");
  return realWrite(fd, bytes, count);
}

int fsync(int fd) {
  Descriptor* entry = descriptor(fd);
  if (faulted(kFsync, entry != nullptr ? entry->path : "?"))
    return -1;
  static FdFunction realFsync = real<FdFunction>("fsync");
  return realFsync(fd);
}

int fdatasync(int fd) {
  Descriptor* entry = descriptor(fd);
  if (faulted(kFsync, entry != nullptr ? entry->path : "?"))
    return -1;
  static FdFunction realFdatasync = real<FdFunction>("fdatasync");
  return realFdatasync(fd);
}

int close(int fd) {
  setUp();
  Descriptor* entry = descriptor(fd);
  bool watched = entry != nullptr && entry->writable;
  if (watched && faulted(kClose, entry->path)) {
    // A failed close still releases the descriptor, as Linux's does.
    static FdFunction realClose = real<FdFunction>("close");
    (void)realClose(fd);
    *entry = Descriptor{};
    errno = state.faultErrno;
    return -1;
  }
  if (entry != nullptr)
    *entry = Descriptor{};
  static FdFunction realClose = real<FdFunction>("close");
  return realClose(fd);
}

int rename(const char* from, const char* to) {
  if (faulted(kRename, from, to))
    return -1;
  static TwoPathFunction realRename = real<TwoPathFunction>("rename");
  return realRename(from, to);
}

int renameat(int fromDir, const char* from, int toDir, const char* to) {
  char fromBuffer[2 * kPathBytes];
  char toBuffer[2 * kPathBytes];
  if (faulted(kRename, wholePath(fromDir, from, fromBuffer, sizeof fromBuffer),
              wholePath(toDir, to, toBuffer, sizeof toBuffer)))
    return -1;
  static AtTwoPathFunction realRenameAt = real<AtTwoPathFunction>("renameat");
  return realRenameAt(fromDir, from, toDir, to);
}

int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned flags) {
  char fromBuffer[2 * kPathBytes];
  char toBuffer[2 * kPathBytes];
  if (faulted(kRename, wholePath(fromDir, from, fromBuffer, sizeof fromBuffer),
              wholePath(toDir, to, toBuffer, sizeof toBuffer)))
    return -1;
  static RenameAt2Function realRenameAt2 = real<RenameAt2Function>("renameat2");
  return realRenameAt2(fromDir, from, toDir, to, flags);
}

int link(const char* existing, const char* created) {
  if (faulted(kLink, existing, created))
    return -1;
  static TwoPathFunction realLink = real<TwoPathFunction>("link");
  return realLink(existing, created);
}

int linkat(int fromDir, const char* existing, int toDir, const char* created, int flags) {
  char fromBuffer[2 * kPathBytes];
  char toBuffer[2 * kPathBytes];
  if (faulted(kLink, wholePath(fromDir, existing, fromBuffer, sizeof fromBuffer),
              wholePath(toDir, created, toBuffer, sizeof toBuffer)))
    return -1;
  static LinkAtFunction realLinkAt = real<LinkAtFunction>("linkat");
  return realLinkAt(fromDir, existing, toDir, created, flags);
}

int unlink(const char* path) {
  if (faulted(kUnlink, path))
    return -1;
  static PathFunction realUnlink = real<PathFunction>("unlink");
  return realUnlink(path);
}

int unlinkat(int dirfd, const char* path, int flags) {
  char buffer[2 * kPathBytes];
  if (faulted(kUnlink, wholePath(dirfd, path, buffer, sizeof buffer)))
    return -1;
  static UnlinkAtFunction realUnlinkAt = real<UnlinkAtFunction>("unlinkat");
  return realUnlinkAt(dirfd, path, flags);
}

}  // extern "C"
