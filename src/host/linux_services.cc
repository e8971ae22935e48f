// The services of a POSIX host that only Linux gives. Like the POSIX host, this file calls
// the system directly.
#include "host/linux_services.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace siftlist::linux_services {
namespace {

std::string readWholeFile(const char* path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The number after `label` in a /proc text, or none when the label is missing.
std::optional<std::uint64_t> numberAfter(const std::string& text, const std::string& label) {
  std::size_t at = text.find(label);
  if (at == std::string::npos)
    return std::nullopt;
  return std::strtoull(text.c_str() + at + label.size(), nullptr, 10);
}

}  // namespace

void ignoreLeaseBreaks() { (void)std::signal(SIGIO, SIG_IGN); }

LockResult takeLease(int fd, bool exclusive) {
  if (::fcntl(fd, F_SETLEASE, exclusive ? F_WRLCK : F_RDLCK) == 0)
    return LockResult::kLocked;
  if (errno == EAGAIN)
    return LockResult::kBusy;
  return LockResult::kUnsupported;
}

bool leaseBroken(int fd) {
  // A lease whose break is under way reports the lease it is being broken to: none.
  return ::fcntl(fd, F_GETLEASE) != F_RDLCK;
}

void releaseLease(int fd) {
  (void)::fcntl(fd, F_SETLEASE, F_UNLCK);  // Giving back a lease held cannot fail.
}

void startWriteback(int fd, std::uint64_t offset, std::uint64_t count) {
  (void)::sync_file_range(fd, static_cast<off_t>(offset), static_cast<off_t>(count),
                          SYNC_FILE_RANGE_WRITE);
}

std::optional<int> linkOpenFile(int fd, int directory, const char* created) {
  // The descriptor itself is linked where the account may (root may); anyone may link it
  // through its entry under /proc, which leads to the open file, not to a name.
  if (::linkat(fd, "", directory, created, AT_EMPTY_PATH) == 0)
    return 0;
  if (errno == EXDEV)
    return errno;
  std::string self = "/proc/self/fd/" + std::to_string(fd);
  if (::linkat(AT_FDCWD, self.c_str(), directory, created, AT_SYMLINK_FOLLOW) == 0)
    return 0;
  return errno;
}

std::optional<std::string> pathOfEntry(int directory, const char* name) {
  int fd = ::openat(directory, name, O_PATH | O_CLOEXEC);
  if (fd < 0)
    return std::nullopt;
  std::string self = "/proc/self/fd/" + std::to_string(fd);
  std::string path(4096, '\0');
  ssize_t length = ::readlink(self.c_str(), path.data(), path.size());
  (void)::close(fd);  // Opened only to be named.
  if (length <= 0 || static_cast<std::size_t>(length) >= path.size() || path[0] != '/')
    return std::nullopt;
  path.resize(static_cast<std::size_t>(length));
  return path;
}

std::optional<std::uint64_t> availableMemory() {
  std::optional<std::uint64_t> kilobytes =
      numberAfter(readWholeFile("/proc/meminfo"), "MemAvailable:");
  if (!kilobytes)
    return std::nullopt;
  return *kilobytes * 1024;
}

std::uint64_t addressSpaceInUse() {
  return numberAfter(readWholeFile("/proc/self/status"), "VmSize:").value_or(0) * 1024;
}

std::optional<unsigned> usableProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) != 0)
    return std::nullopt;
  return static_cast<unsigned>(CPU_COUNT(&set));
}

}  // namespace siftlist::linux_services
