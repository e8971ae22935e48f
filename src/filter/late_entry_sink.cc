// The end of the new download file, as carried entries are appended to it.
#include "filter/late_entry_sink.h"

#include <memory>

#include "host/writer_wait.h"

namespace siftlist {

LateEntrySink::LateEntrySink(DosFiles& files, std::string_view name, const FileInfo& placed)
    : files_(files), name_(name), placed_(placed) {}

IoStatus LateEntrySink::append(std::string_view bytes) {
  // A node may be writing an entry here in two parts: the write waits (a while) until no
  // other process has the file open, and keeps them out while it lasts, so no entry is cut
  // in two.
  std::unique_ptr<ByteSink> appender;
  if (files_.openAppend(name_, placed_, appender) != IoStatus::kOk)
    return IoStatus::kFailed;
  LockResult held = LockResult::kBusy;
  (void)waitForWriters(files_.host(), [&] {
    held = appender->holdExclusive();
    return held != LockResult::kBusy;
  });
  bool written = appender->write(bytes.data(), bytes.size()) == IoStatus::kOk;
  if (held == LockResult::kLocked)
    appender->releaseExclusive();
  if (!written || appender->sync() != IoStatus::kOk || appender->close() != IoStatus::kOk)
    return IoStatus::kFailed;
  return IoStatus::kOk;
}

}  // namespace siftlist
