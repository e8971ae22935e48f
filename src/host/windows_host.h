// The host services on Windows.
#ifndef SIFTLIST_HOST_WINDOWS_HOST_H_
#define SIFTLIST_HOST_WINDOWS_HOST_H_

#include <string>
#include <vector>

#include "host/host.h"

namespace siftlist {

/// True when an account that the run does not trust could change a place whose security
/// descriptor is `descriptor` (a SECURITY_DESCRIPTOR): write to it (for a folder: add files
/// or folders), delete it or the entries of a folder, or change its permissions or owner.
/// An elevated run (an administrator, or SYSTEM) trusts only SYSTEM, the Administrators and
/// its own `account` (its user SID); every other account counts, Everyone, Authenticated
/// Users, Users and Guests among them. A run that is not elevated acts as the board's own
/// user, who may share the board with whom it likes: only Everyone counts then. A
/// descriptor without an access list lets everyone do anything.
bool othersCanChange(void* descriptor, bool elevated, void* account);

/// Host services from the wide-character Win32 calls. Names cross the seam as UTF-8 and
/// are UTF-16 only inside; maps GetLastError() to an IoError, judges a place by its access
/// list (othersCanChange), and decides nothing else.
class WindowsHost : public Host {
 public:
  WindowsHost();
  void exitWhenOutOfMemory(std::string_view message, int status) override;

  /// The command line as Windows holds it (UTF-16), split as the C runtime splits it and
  /// handed on as UTF-8, so a board folder with a name outside the ANSI code page is reached.
  static std::vector<std::string> arguments(int argc, char** argv);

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
  LockResult lockDirectory(const HostPath& path) override;
  LockResult lockFile(const HostPath& path, ByteSource& source) override;
  IoResult<> holdDirectory(const HostPath& path) override;
  std::optional<std::uint32_t> account() override;
  std::optional<AccessListVerdict> judgeAccessList(const HostPath& path) override;
  PathStyle pathStyle() override { return kWindowsStyle; }
  std::optional<HostPath> driveRoot(char letter) override;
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
  std::vector<void*> held_;  // The handles of the folders held open.
};

}  // namespace siftlist

#endif  // SIFTLIST_HOST_WINDOWS_HOST_H_
