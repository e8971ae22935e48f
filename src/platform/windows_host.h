// The host services on Windows.
#ifndef SIFTLIST_PLATFORM_WINDOWS_HOST_H_
#define SIFTLIST_PLATFORM_WINDOWS_HOST_H_

#include <string>
#include <vector>

#include "platform/host.h"

namespace siftlist {

/// Host services from the wide-character Win32 calls. Names cross the seam as UTF-8 and
/// are UTF-16 only inside; maps GetLastError() to IoStatus and decides nothing else.
class WindowsHost : public Host {
 public:
  /// Ends the run with kStatusNoMemory and a message, instead of a crash, when any
  /// allocation fails. Nothing has been replaced then.
  WindowsHost();

  /// The command line as Windows holds it (UTF-16), split as the C runtime splits it and
  /// handed on as UTF-8, so a board folder with a name outside the ANSI code page is reached.
  static std::vector<std::string> arguments(int argc, char** argv);

  IoStatus openRead(const HostPath& path, std::unique_ptr<ByteSource>& source) override;
  IoStatus createNew(const HostPath& path, std::unique_ptr<ByteSink>& sink) override;
  IoStatus openAppend(const HostPath& path, std::unique_ptr<ByteSink>& sink) override;
  IoStatus listDirectory(const HostPath& path, std::vector<HostEntry>& entries,
                         std::optional<HostRefusal>& refusal) override;
  FileInfo stat(const HostPath& path) override;
  FileInfo entryInfo(const HostPath& path) override;
  bool exists(const HostPath& path) override;
  std::optional<HostPath> realPath(const HostPath& path) override;
  IoStatus renameFile(const HostPath& from, const HostPath& to) override;
  IoStatus linkFile(const HostPath& existing, const HostPath& created) override;
  IoStatus removeFile(const HostPath& path) override;
  IoStatus syncDirectory(const HostPath& path) override;
  LockResult lockDirectory(const HostPath& path) override;
  LockResult lockFile(const HostPath& path, ByteSource& source) override;
  IoStatus holdDirectory(const HostPath& path) override;
  std::optional<std::uint32_t> account() override;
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

#endif  // SIFTLIST_PLATFORM_WINDOWS_HOST_H_
