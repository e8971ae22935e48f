// The end of the new download file, as the entries that board nodes append to the old one
// after the replacement are carried to it.
#ifndef SIFTLIST_FILTER_LATE_ENTRY_SINK_H_
#define SIFTLIST_FILTER_LATE_ENTRY_SINK_H_

#include <string_view>

#include "dos/dos_files.h"
#include "dos/failure.h"
#include "host/host.h"

namespace siftlist {

/// What the pass over the download file hands to its replacement: the file it read and
/// the work file it wrote, as each was when opened.
struct ReadAndWritten {
  /// The download file, open since it was read, for a backup copied from it.
  ByteSource* read = nullptr;
  /// The download file as the run judged it when it opened it.
  BoardFile board;
  /// The work file as it was created.
  FileInfo written;
};

/// Appends carried entries to the end of the new download file, each run of them in one
/// write while, where the host can, no other process has the file open.
class LateEntrySink {
 public:
  /// `placed` is the file that took the place of the download file `file` (which outlives the
  /// sink), behind its name; nothing is written to any other file.
  LateEntrySink(DosFiles& files, const BoardFile& file, const FileInfo& placed);
  /// The download file's name.
  std::string_view name() const { return file_.name; }
  /// Appends `bytes`, synced to disk, to the file behind the download file's host path;
  /// succeeds when all of them are written, else the first failure.
  DosResult<> append(std::string_view bytes);

 private:
  DosFiles& files_;
  const BoardFile& file_;
  FileInfo placed_;
};

}  // namespace siftlist

#endif  // SIFTLIST_FILTER_LATE_ENTRY_SINK_H_
