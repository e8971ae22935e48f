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

  IoStatus openRead(const std::string& path, std::unique_ptr<ByteSource>& source) override;
  IoStatus createNew(const std::string& path, std::unique_ptr<ByteSink>& sink) override;
  IoStatus openAppend(const std::string& path, std::unique_ptr<ByteSink>& sink) override;
  IoStatus readDirectory(const std::string& path, std::vector<HostEntry>& entries) override;
  FileInfo stat(const std::string& path) override;
  FileInfo entryInfo(const std::string& path) override;
  bool exists(const std::string& path) override;
  std::optional<std::string> realPath(const std::string& path) override;
  IoStatus renameFile(const std::string& from, const std::string& to) override;
  IoStatus linkFile(const std::string& existing, const std::string& created) override;
  IoStatus removeFile(const std::string& path) override;
  IoStatus syncDirectory(const std::string& path) override;
  LockResult lockDirectory(const std::string& path) override;
  PathStyle pathStyle() override { return kWindowsStyle; }
  std::optional<std::string> driveRoot(char letter) override;
  std::string currentDirectory() override;
  std::optional<std::string> environment(const std::string& name) override;
  std::int64_t now() override;
  std::int64_t preciseNow() override;
  void sleepMilliseconds(int milliseconds) override;
  CalendarDate localDate(std::int64_t seconds) override;
  std::uint32_t freeMemory() override;
  void write(Stream stream, std::string_view bytes) override;
  [[noreturn]] void exit(int status) override;
};

}  // namespace siftlist

#endif  // SIFTLIST_PLATFORM_WINDOWS_HOST_H_
