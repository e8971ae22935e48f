// A host whose files and directories live in memory, so benchmarks time Siftlist's own work.
#ifndef SIFTLIST_BENCH_MEMORY_HOST_H_
#define SIFTLIST_BENCH_MEMORY_HOST_H_

#include <map>
#include <string>
#include <vector>

#include "platform/host.h"

namespace siftlist {

/// Files are strings keyed by host path, directories lists of entries; the current
/// directory is /board, no drive is mapped, console output is counted and dropped.
class MemoryHost : public Host {
 public:
  std::map<std::string, std::string> files;
  std::map<std::string, std::vector<HostEntry>> directories;
  std::size_t consoleBytes = 0;

  IoStatus openRead(const std::string& path, std::unique_ptr<ByteSource>& source) override;
  IoStatus createNew(const std::string& path, std::unique_ptr<ByteSink>& sink) override;
  IoStatus openAppend(const std::string& path, std::unique_ptr<ByteSink>& sink) override;
  IoStatus readDirectory(const std::string& path, std::vector<HostEntry>& entries) override;
  FileInfo stat(const std::string& path) override;
  FileInfo entryInfo(const std::string& path) override { return stat(path); }
  bool exists(const std::string& path) override;
  std::optional<std::string> realPath(const std::string& path) override;
  IoStatus renameFile(const std::string& from, const std::string& to) override;
  IoStatus linkFile(const std::string& existing, const std::string& created) override;
  IoStatus removeFile(const std::string& path) override;
  IoStatus syncDirectory(const std::string&) override { return IoStatus::kOk; }
  LockResult lockDirectory(const std::string&) override { return LockResult::kLocked; }
  std::string currentDirectory() override { return "/board"; }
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
