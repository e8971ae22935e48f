// The host services on a POSIX system.
#ifndef SIFTLIST_HOST_POSIX_HOST_H_
#define SIFTLIST_HOST_POSIX_HOST_H_

#include <string>
#include <vector>

#include "host/host.h"

namespace siftlist {

/// Host services from POSIX system calls; maps errno to an IoError and decides nothing else.
class PosixHost : public Host {
 public:
  /// A closed standard output (a pipe whose reader went away) is no reason to stop.
  PosixHost();
  ~PosixHost() override;
  PosixHost(const PosixHost&) = delete;
  PosixHost& operator=(const PosixHost&) = delete;

  void exitWhenOutOfMemory(std::string_view message, int status) override;

  /// Where a call on `path` is made: in a held directory, by its descriptor and the last
  /// component (valid until the next call of at); elsewhere, by the path itself.
  struct At {
    int directory;
    const char* name;
  };
  At at(const std::string& path);

  IoResult<std::unique_ptr<ByteSource>> openRead(const HostPath& path) override;
  IoResult<std::unique_ptr<ByteSink>> createNew(const HostPath& path) override;
  IoResult<std::unique_ptr<ByteSink>> openAppend(const HostPath& path) override;
  IoResult<std::vector<HostEntry>> listDirectory(const HostPath& path) override;
  FileInfo stat(const HostPath& path) override;
  FileInfo entryInfo(const HostPath& path) override;
  bool exists(const HostPath& path) override;
  std::optional<HostPath> realPath(const HostPath& path) override;
  IoResult<> renameFile(const HostPath& from, const HostPath& to) override;
  IoResult<> linkFile(const HostPath& existing, const HostPath& created) override;
  IoResult<> removeFile(const HostPath& path) override;
  IoResult<> syncDirectory(const HostPath& path) override;
  IoResult<> mayCreateIn(const HostPath& directory) override;
  LockResult lockDirectory(const HostPath& path) override;
  LockResult lockFile(const HostPath& path, ByteSource& source) override;
  IoResult<> holdDirectory(const HostPath& path) override;
  IoResult<> holdCurrentDirectory(const HostPath& path) override;
  std::vector<FileInfo> directoriesAbove(const HostPath& directory) override;
  std::optional<std::uint32_t> account() override;
  bool memberOf(std::uint32_t group) override;
  HostPath currentDirectory() override;
  std::optional<std::string> environment(const std::string& name) override;
  std::int64_t now() override;
  std::int64_t preciseNow() override;
  void sleepMilliseconds(int milliseconds) override;
  CalendarDate localDate(std::int64_t seconds) override;
  std::uint32_t freeMemory() override;
  unsigned workThreads() override;
  void write(Stream stream, std::string_view bytes) override;
  [[noreturn]] void exit(int status) override;

 private:
  struct HeldDirectory {
    std::string path;  // A name it is known by, normalised: as judged, or its real path.
    std::string real;  // Its real path when it was held.
    int fd;
    bool owned;  // The entry whose descriptor this is, closed with the host.
  };
  // The held directory `path`; none when it is not held.
  const HeldDirectory* heldAt(const std::string& path) const;
  // The descriptor of the held directory `path`; -1 when it is not held.
  int heldFd(const std::string& path) const;
  // Holds the directory open as `where` (relative to the current directory) under `path`.
  IoResult<> hold(const HostPath& path, const char* where);
  // Locks through the lock file `name` in `directory`, held or not.
  LockResult lockIn(const std::string& directory, const std::string& name);

  std::vector<HeldDirectory> held_;
  std::string lastName_;
};

}  // namespace siftlist

#endif  // SIFTLIST_HOST_POSIX_HOST_H_
