// The replacement of the download file: its backup, the checks that the files are still
// the ones read and written, the rename or copy, and the carry of entries appended meanwhile.
#ifndef SIFTLIST_PLATFORM_FILE_REPLACEMENT_H_
#define SIFTLIST_PLATFORM_FILE_REPLACEMENT_H_

#include <memory>
#include <string_view>

#include "platform/dos_files.h"
#include "platform/host.h"

namespace siftlist {

/// What the pass over the download file hands to its replacement: the file it read and
/// the work file it wrote, as each was when opened.
struct ReadAndWritten {
  /// The download file, open since it was read, for a backup copied from it.
  ByteSource* read = nullptr;
  /// The host path that the download file's name led to when it was opened.
  HostPath readTarget;
  /// The download file as it was opened.
  FileInfo readInfo;
  /// The work file as it was created.
  FileInfo written;
};

/// How a replacement ended: done, or the step that failed.
enum class ReplaceStatus {
  kReplaced,
  /// The download file's name no longer leads to the file read, or the work file is no
  /// longer the one written: nothing was touched.
  kNotInPlace,
  /// The backup could not be made: the download file is as it was.
  kNoBackup,
  /// The copy beside the download file could not be made: the download file is as it was.
  kCopyFailed,
  /// The new file could not take the download file's name: the download file is as it was.
  kNotReplaced,
};

/// The outcome of replaceDownloadFile.
struct ReplaceOutcome {
  ReplaceStatus status = ReplaceStatus::kReplaced;
  /// After the carry, a process still holds the old file open for writing: what it adds
  /// from then on stays in the backup.
  bool stillOpen = false;
};

/// Appends carried entries to the end of the new download file, each run of them in one
/// write while, where the host can, no other process has the file open.
class LateEntrySink {
 public:
  /// `placed` is the file that took `name` (which outlives the sink); nothing is written to
  /// any other file.
  LateEntrySink(DosFiles& files, std::string_view name, const FileInfo& placed);
  /// The download file's name.
  std::string_view name() const { return name_; }
  /// Appends `bytes`, synced to disk; kOk when all of them are written.
  IoStatus append(std::string_view bytes);

 private:
  DosFiles& files_;
  std::string_view name_;
  FileInfo placed_;
};

/// Takes what board nodes append to the old download file after the rename, judged as the
/// entries before it were.
class LateEntries {
 public:
  virtual ~LateEntries() = default;
  /// Waits a while for nodes that still hold the old file, now `backupName`, open for
  /// writing, and appends what they added through `sink`. True when, after the wait, a
  /// process still holds the old file open for writing.
  virtual bool carry(std::string_view backupName, LateEntrySink& sink) = 0;
};

/// The steps of the replacement, each checked by the next.
class FileReplacement {
 public:
  explicit FileReplacement(DosFiles& files);

  /// True when `file`'s name still leads to `readTarget` and that is still the file that was
  /// read, and `replacement`'s name is still the file that was written; `content` is then
  /// that file, opened, to be put in place through it whatever its name holds later.
  bool stillInPlace(std::string_view file, const HostPath& readTarget, const FileInfo& read,
                    std::string_view replacement, const FileInfo& written,
                    std::unique_ptr<ByteSource>& content);

  /// Makes `backup` hold the content of `read`, the file open under `file`'s name: a hard
  /// link where the file system allows one, else a copy synced to disk, either made under a
  /// hidden name and renamed over `backup`, so a link under that name is replaced, never
  /// written through. The backup must not be the file itself.
  IoStatus keepBackup(std::string_view file, std::string_view backup, ByteSource& read);

  /// Puts the work file `replacement` (complete and synced, open as `content` since
  /// stillInPlace) in place of the file `readTarget` that `file` leads to, in one rename,
  /// once `file` is checked to lead to the file read still. The new content goes through the
  /// open file: linked into the download file's directory and renamed there, or, where it
  /// cannot be linked there, copied there. A host that cannot link an open file renames the
  /// work file, checked to be `written` still, once `content` is closed, and copies when
  /// that rename crosses file systems. A symbolic link under `file`'s name stays; the file it
  /// points to is replaced. `placed` describes the file that took the name. Gives kReplaced,
  /// kCopyFailed or kNotReplaced.
  ReplaceStatus replaceWith(std::string_view file, const HostPath& readTarget, const FileInfo& read,
                            std::string_view replacement, const FileInfo& written,
                            std::unique_ptr<ByteSource>& content, FileInfo& placed);

 private:
  // A failure that no host call caused: no earlier refusal may pass for its reason.
  ReplaceStatus notReplaced();
  // True when `file`'s name still leads to `readTarget`, and that is still the file read.
  bool leadsToRead(std::string_view file, const HostPath& readTarget, const FileInfo& read);
  /// Copies all of `from` into a new file `to`, with the owner and mode of `access`, synced.
  IoStatus copyInto(ByteSource& from, const HostPath& to, const FileInfo& access,
                    FileInfo& written);

  DosFiles& files_;
  Host& host_;
  PathStyle style_;
};

/// Replaces the download file `downloadFileName` by the work file `workFileName`, keeping
/// the old content as `backupName`, then has `late` carry what nodes appended to the old file
/// meanwhile. Only the file read is replaced, and only by the file written; both are checked
/// before the backup is touched, so a replacement that fails keeps the earlier backup.
ReplaceOutcome replaceDownloadFile(DosFiles& files, std::string_view downloadFileName,
                                   std::string_view backupName, std::string_view workFileName,
                                   const ReadAndWritten& handed, LateEntries& late);

}  // namespace siftlist

#endif  // SIFTLIST_PLATFORM_FILE_REPLACEMENT_H_
