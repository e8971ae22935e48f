// A test-only library, loaded with LD_PRELOAD ahead of the C library, that holds a run at the
// first sync of its new download file (a descriptor opened for writing on DOWNLOAD.$$$, in any
// letter case): by then the run has read the download file, and it has not yet put the new
// content in its place. The test changes the board in that moment and then lets it go on.
//
//   SIFTLIST_PAUSE_DIR  the shim creates "paused" in it when it holds the run, then waits
//                       (ten seconds at most) until "go" appears there
#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr int kMostDescriptors = 1024;

bool watched[kMostDescriptors];
bool paused = false;

template <typename Function>
Function real(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

using OpenFunction = int (*)(const char*, int, ...);
using OpenAtFunction = int (*)(int, const char*, int, ...);
using FdFunction = int (*)(int);

bool isNewDownloadFile(const char* path) {
  const char* base = std::strrchr(path, '/');
  base = base == nullptr ? path : base + 1;
  return strcasecmp(base, "DOWNLOAD.$$$") == 0;
}

int remember(int fd, const char* path, int flags) {
  if (fd >= 0 && fd < kMostDescriptors)
    watched[fd] = (flags & O_ACCMODE) != O_RDONLY && isNewDownloadFile(path);
  return fd;
}

mode_t modeArgument(int flags, va_list arguments) {
  return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE
             ? static_cast<mode_t>(va_arg(arguments, int))
             : 0;
}

void holdHere(int fd) {
  if (paused || fd < 0 || fd >= kMostDescriptors || !watched[fd])
    return;
  const char* directory = std::getenv("SIFTLIST_PAUSE_DIR");
  if (directory == nullptr)
    return;
  paused = true;
  static OpenFunction realOpen = real<OpenFunction>("open");
  static FdFunction realClose = real<FdFunction>("close");
  std::string mark = std::string(directory) + "/paused";
  std::string go = std::string(directory) + "/go";
  int made = realOpen(mark.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (made >= 0)
    (void)realClose(made);
  timespec step{0, 1000000};
  for (int waited = 0; waited < 10000; ++waited) {
    struct stat status {};
    if (::stat(go.c_str(), &status) == 0)
      return;
    (void)nanosleep(&step, nullptr);
  }
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
  static OpenFunction realOpen = real<OpenFunction>("open");
  va_list arguments;
  va_start(arguments, flags);
  mode_t mode = modeArgument(flags, arguments);
  va_end(arguments);
  return remember(realOpen(path, flags, mode), path, flags);
}

int open64(const char* path, int flags, ...) {
  static OpenFunction realOpen = real<OpenFunction>("open64");
  va_list arguments;
  va_start(arguments, flags);
  mode_t mode = modeArgument(flags, arguments);
  va_end(arguments);
  return remember(realOpen(path, flags, mode), path, flags);
}

int openat(int dirfd, const char* path, int flags, ...) {
  static OpenAtFunction realOpen = real<OpenAtFunction>("openat");
  va_list arguments;
  va_start(arguments, flags);
  mode_t mode = modeArgument(flags, arguments);
  va_end(arguments);
  return remember(realOpen(dirfd, path, flags, mode), path, flags);
}

int openat64(int dirfd, const char* path, int flags, ...) {
  static OpenAtFunction realOpen = real<OpenAtFunction>("openat64");
  va_list arguments;
  va_start(arguments, flags);
  mode_t mode = modeArgument(flags, arguments);
  va_end(arguments);
  return remember(realOpen(dirfd, path, flags, mode), path, flags);
}

int creat(const char* path, mode_t mode) { return open(path, O_WRONLY | O_CREAT | O_TRUNC, mode); }

int fsync(int fd) {
  static FdFunction realSync = real<FdFunction>("fsync");
  holdHere(fd);
  return realSync(fd);
}

int fdatasync(int fd) {
  static FdFunction realSync = real<FdFunction>("fdatasync");
  holdHere(fd);
  return realSync(fd);
}

int close(int fd) {
  static FdFunction realClose = real<FdFunction>("close");
  if (fd >= 0 && fd < kMostDescriptors)
    watched[fd] = false;
  return realClose(fd);
}

}  // extern "C"
