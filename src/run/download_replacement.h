// The replacement of the download file: its backup, the checks that the files are still
// the ones read and written, the rename or copy, and the carry of entries appended meanwhile.
#ifndef SIFTLIST_RUN_DOWNLOAD_REPLACEMENT_H_
#define SIFTLIST_RUN_DOWNLOAD_REPLACEMENT_H_

#include <memory>
#include <optional>
#include <string_view>

#include "dos/dos_files.h"
#include "filter/download_filter.h"
#include "host/host.h"

namespace siftlist {

/// How a replacement ended: done, or the step that failed.
enum class ReplaceStatus {
  kReplaced,
  /// The download file's name no longer leads to the file read, or the work file is no
  /// longer the one written: nothing was touched.
  kNotInPlace,
  /// The old content could not be kept under the hidden name: the download file and the
  /// earlier backup are as they were.
  kNoBackup,
  /// The copy beside the download file could not be made: the download file and the earlier
  /// backup are as they were.
  kCopyFailed,
  /// The new file could not take the download file's name: the download file and the earlier
  /// backup are as they were.
  kNotReplaced,
  /// The new file took the download file's name, but the replaced file could not take the
  /// backup's: the earlier backup stays, and the replaced file is kept under the hidden name.
  kKeptAside,
};

/// The outcome of replaceDownloadFile.
struct ReplaceOutcome {
  ReplaceStatus status = ReplaceStatus::kReplaced;
  /// After the carry, a process still holds the old file open for writing: what it adds
  /// from then on stays in the backup.
  bool stillOpen = false;
  /// Where the replaced file is kept, when it could not take the backup's name.
  HostPath keptAs;
  /// The host's refusal of the step that failed; none when no host call caused the failure.
  std::optional<HostRefusal> refusal;
};

/// The replacement of the download file as one transaction, which owns its steps and their
/// undoing. `prepare` makes every check and every file that can fail while nothing the board
/// sees has changed: the replaced content kept under a hidden name beside the backup ("." +
/// the backup's host name + ".new"), and the new content beside the download file. `commit`
/// then renames the new file over the download file, and only then the hidden name over the
/// backup. `discard` removes what `prepare` made. Whatever step fails, or wherever the run is
/// killed, one of three states holds: (a) the download file and the earlier backup as they
/// were; (b) the new download file and a backup holding the file it replaced; (c) the new
/// download file, the earlier backup, and the replaced file under the hidden name. Never is
/// the download file under two names.
///
/// A step that fails says so by its ReplaceStatus, the host's refusal kept beside it. Only a
/// name on a drive that cannot be used (the setup's failure from DosFiles, which ends the run
/// whatever the step) is handed up as the Failure of the Outcome, unchanged.
class DownloadReplacement {
 public:
  /// `backup` is the backup's name, `workFile` the file the filter wrote; `handed` says what
  /// the download file and the work file were when opened (the download file as the run
  /// judged it, resolved once).
  DownloadReplacement(DosFiles& files, std::string_view backup, std::string_view workFile,
                      const ReadAndWritten& handed);
  /// Asserts that the replacement was committed or discarded.
  ~DownloadReplacement();
  DownloadReplacement(const DownloadReplacement&) = delete;
  DownloadReplacement& operator=(const DownloadReplacement&) = delete;

  /// The checks and the files made before anything changes: kReplaced when ready to commit,
  /// else the failed step, or the setup's failure (the caller then discards).
  Outcome<ReplaceStatus> prepare();
  /// Puts the new file in place, then the replaced file under the backup's name: kReplaced,
  /// kCopyFailed or kNotReplaced (state (a), what prepare made removed), or kKeptAside (state
  /// (c)); or the setup's failure, with what prepare made removed. `placed` describes the
  /// file that took the download file's name.
  Outcome<ReplaceStatus> commit(FileInfo& placed);
  /// Removes whatever prepare made; the refusal stays the one the failure was.
  void discard();
  /// The hidden name that holds the replaced file, for the message of state (c).
  const HostPath& keptAs() const { return kept_; }
  /// The host's refusal of the step that failed (prepare's or commit's); none when no host
  /// call caused the failure, or nothing failed.
  const std::optional<HostRefusal>& refusal() const { return refusal_; }

  /// Settles what a run that ended between the last two renames left, before anything else
  /// changes: the hidden name beside the backup of the download file `file` (as the run
  /// judged it) is removed when it is the download file's own file, and otherwise takes the
  /// backup's name. Succeeds when nothing is left; else fails with the refused call, and
  /// `kept` names the hidden name (empty when the backup's own name could not be resolved, or
  /// it is on a drive that cannot be used: then the error's `setup` is the failure that ends
  /// the run).
  static DosResult<> settle(DosFiles& files, const BoardFile& file, std::string_view backup,
                            HostPath& kept);

 private:
  // Where the backup lies: its own directory (links resolved), its entry there, and the
  // hidden name beside it.
  struct BackupPlace {
    HostPath directory;
    HostPath entry;
    HostPath kept;
  };
  // Fails when the backup's name cannot be resolved.
  static DosResult<BackupPlace> backupPlace(DosFiles& files, std::string_view backup);
  // A step that failed as `error` says: its refusal is the replacement's.
  ReplaceStatus failed(ReplaceStatus status, IoError error);
  // A step on a DOS name that failed as `error` says: the setup's failure where its drive
  // cannot be used, else `status` with the refusal.
  Outcome<ReplaceStatus> failedOn(ReplaceStatus status, DosError error);
  // A failure that no host call caused: no earlier refusal may pass for its reason.
  ReplaceStatus notReplaced(ReplaceStatus status);
  // True when the download file's host path still leads to the file read.
  bool leadsToRead();
  // Keeps the replaced content under the hidden name: a link, else a copy synced to disk.
  Outcome<ReplaceStatus> keepOld();
  // Makes the new content a file beside the download file, where the host links open files.
  ReplaceStatus placeBeside();
  // Records the second name beside the download file as made, a copy of the new content
  // where `copy` (the open file could not be named there), and checks that it holds it.
  ReplaceStatus madeBeside(bool copy);
  // The work file renamed into place (a host that cannot link an open file), else its copy.
  Outcome<ReplaceStatus> renameWorkFile(FileInfo& placed);
  /// Copies all of `from` into a new file `to`, with the owner and mode of `access`, synced;
  /// a failure is the first call that failed.
  IoResult<> copyInto(ByteSource& from, const HostPath& to, const FileInfo& access,
                      FileInfo& written);

  DosFiles& files_;
  Host& host_;
  PathStyle style_;
  std::string_view backup_;
  std::string_view workFile_;
  const ReadAndWritten& handed_;
  const BoardFile& board_;  // The download file, as the run judged it.
  HostPath directory_;      // The download file's directory, where the new file is put.
  HostPath backupDirectory_;
  HostPath backupEntry_;
  HostPath kept_;  // The hidden name beside the backup.
  FileInfo keptInfo_;
  bool keptMade_ = false;
  std::unique_ptr<ByteSource> content_;  // The work file, open since the check.
  HostPath beside_;                      // The new content beside the download file.
  FileInfo besideInfo_;
  bool besideMade_ = false;
  std::optional<HostRefusal> refusal_;  // Why the step that failed failed, where the host said.
  bool finished_ = false;
};

/// Replaces the download file (`handed.board`) by the work file `workFileName`, keeping
/// the old content as `backupName`, then has `filter` carry what nodes appended to the old file
/// meanwhile. Only the file read is replaced, and only by the file written; both are checked
/// before the earlier backup is touched, and the earlier backup gives way only once the new
/// file is in place. Fails, with the failure that ends the run as it stands, where a name is
/// on a drive that cannot be used or the carry fails; every other failure is the outcome's
/// status, whose message the run gives.
Outcome<ReplaceOutcome> replaceDownloadFile(DosFiles& files, std::string_view backupName,
                                            std::string_view workFileName,
                                            const ReadAndWritten& handed, DownloadFilter& filter);

}  // namespace siftlist

#endif  // SIFTLIST_RUN_DOWNLOAD_REPLACEMENT_H_
