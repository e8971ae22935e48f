// The end of the new download file, as carried entries are appended to it.
#include "filter/late_entry_sink.h"

#include <memory>
#include <utility>

#include "host/writer_wait.h"

namespace siftlist {

LateEntrySink::LateEntrySink(DosFiles& files, const BoardFile& file, const FileInfo& placed)
    : files_(files), file_(file), placed_(placed) {}

DosResult<> LateEntrySink::append(std::string_view bytes) {
  // A node may be writing an entry here in two parts: the write waits (a while) until no
  // other process has the file open, and keeps them out while it lasts, so no entry is cut
  // in two.
  DosResult<std::unique_ptr<ByteSink>> opened = files_.openAppend(file_, placed_);
  if (!opened)
    return unexpected(std::move(opened).error());
  ByteSink& appender = **opened;
  LockResult held = LockResult::kBusy;
  (void)waitForWriters(files_.host(), [&] {
    held = appender.holdExclusive();
    return held != LockResult::kBusy;
  });
  IoResult<> written = appender.write(bytes.data(), bytes.size());
  if (held == LockResult::kLocked)
    appender.releaseExclusive();
  if (!written)
    return unexpected(std::move(written).error());
  if (IoResult<> synced = appender.sync(); !synced)
    return unexpected(std::move(synced).error());
  if (IoResult<> closed = appender.close(); !closed)
    return unexpected(std::move(closed).error());
  return {};
}

}  // namespace siftlist
