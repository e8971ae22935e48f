// A host whose files and directories live in memory, so benchmarks time Siftlist's own work.
#ifndef SIFTLIST_BENCH_MEMORY_HOST_H_
#define SIFTLIST_BENCH_MEMORY_HOST_H_

#include <map>
#include <string>
#include <vector>

#include "host/host.h"

namespace siftlist {

/// Files are strings keyed by host path, directories lists of entries; the current
/// directory is /board, no drive is mapped, console output is counted and dropped.
class MemoryHost : public Host {
 public:
  std::map<std::string, std::string> files;
  std::map<std::string, std::vector<HostEntry>> directories;
  std::size_t consoleBytes = 0;

  IoResult<std::unique_ptr<ByteSource>> openRead(const HostPath& path) override;
  IoResult<std::unique_ptr<ByteSink>> createNew(const HostPath& path) override;
  IoResult<std::unique_ptr<ByteSink>> openAppend(const HostPath& path) override;
  IoResult<std::vector<HostEntry>> listDirectory(const HostPath& path) override;
  FileInfo stat(const HostPath& path) override;
  FileInfo entryInfo(const HostPath& path) override { return stat(path); }
  bool exists(const HostPath& path) override;
  std::optional<HostPath> realPath(const HostPath& path) override;
  IoResult<> renameFile(const HostPath& from, const HostPath& to) override;
  IoResult<> linkFile(const HostPath& existing, const HostPath& created) override;
  IoResult<> removeFile(const HostPath& path) override;
  IoResult<> syncDirectory(const HostPath&) override { return {}; }
  LockResult lockDirectory(const HostPath&) override { return LockResult::kLocked; }
  LockResult lockFile(const HostPath&, ByteSource&) override { return LockResult::kLocked; }
  /// Every file here is root's own and writable by its owner only, so a run is trusted.
  std::optional<std::uint32_t> account() override { return 0; }
  HostPath currentDirectory() override { return HostPath("/board"); }
  std::optional<std::string> environment(const std::string&) override { return std::nullopt; }
  std::int64_t now() override { return 946684800; }  // 2000-01-01, whatever the clock says.
  std::int64_t preciseNow() override { return 946684800LL * 1000000000LL; }
  void sleepMilliseconds(int) override {}
  CalendarDate localDate(std::int64_t) override { return CalendarDate{2000, 1, 1}; }
  std::uint32_t freeMemory() override { return 1u << 30; }
  void write(Stream, std::string_view bytes) override { consoleBytes += bytes.size(); }
  /// A benchmark never ends a run: this one stops the benchmark with a message.
  [[noreturn]] void exit(int status) override;

 private:
  std::string spare_;
};

}  // namespace siftlist

#endif  // SIFTLIST_BENCH_MEMORY_HOST_H_
