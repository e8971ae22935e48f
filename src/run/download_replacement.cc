// The replacement of the download file: its backup, the checks that the files are still
// the ones read and written, the rename or copy, and the carry of entries appended meanwhile.
#include "run/download_replacement.h"

#include <cassert>
#include <utility>
#include <vector>

#include "host/writer_wait.h"

namespace siftlist {
namespace {

constexpr std::size_t kCopyBlock = std::size_t{256} * 1024;

}  // namespace

DownloadReplacement::DownloadReplacement(DosFiles& files, std::string_view backup,
                                         std::string_view workFile, const ReadAndWritten& handed)
    : files_(files),
      host_(files.host()),
      style_(files.host().pathStyle()),
      backup_(backup),
      workFile_(workFile),
      handed_(handed),
      board_(handed.board),
      directory_(handed.board.directory) {}

DownloadReplacement::~DownloadReplacement() {
  // Every way out of a replacement says what becomes of the files it made.
  assert(finished_);
}

ReplaceStatus DownloadReplacement::failed(ReplaceStatus status, IoError error) {
  refusal_ = std::move(error.refusal);
  return status;
}

Outcome<ReplaceStatus> DownloadReplacement::failedOn(ReplaceStatus status, DosError error) {
  if (error.setup)
    return unexpected(std::move(*error.setup));
  refusal_ = std::move(error.refusal);
  return status;
}

ReplaceStatus DownloadReplacement::notReplaced(ReplaceStatus status) {
  refusal_.reset();
  return status;
}

DosResult<DownloadReplacement::BackupPlace> DownloadReplacement::backupPlace(
    DosFiles& files, std::string_view backup) {
  PathStyle style = files.host().pathStyle();
  // A directory on the way that cannot be read is the refusal; one that is not there, none.
  DosResult<HostPath> backupPath = files.hostPath(backup);
  if (!backupPath) {
    DosError error = std::move(backupPath).error();
    if (!error.setup)
      error.status = IoStatus::kFailed;
    return unexpected(std::move(error));
  }
  HostPath named = files.keptHostName(*backupPath);
  std::optional<HostPath> real = files.host().realPath(HostPath(hostParent(style, named.text())));
  if (!real)
    return ioFailure(IoStatus::kFailed);
  std::string_view name = hostLastComponent(style, named.text());
  BackupPlace place;
  place.entry = HostPath(joinHostPath(style, real->text(), name));
  place.kept = HostPath(joinHostPath(style, real->text(), "." + std::string(name) + ".new"));
  place.directory = std::move(*real);
  return place;
}

IoResult<> DownloadReplacement::copyInto(ByteSource& from, const HostPath& to,
                                         const FileInfo& access, FileInfo& written) {
  IoResult<std::unique_ptr<ByteSink>> created = files_.createHostFile(to);
  if (!created)
    return unexpected(IoError{IoStatus::kFailed, std::move(created).error().refusal});
  ByteSink& sink = **created;
  written = sink.describe();
  std::vector<char> block(kCopyBlock);
  IoResult<> copied;
  std::uint64_t offset = 0;
  for (;;) {
    IoResult<std::size_t> got = from.readAt(offset, block.data(), block.size());
    if (!got) {
      copied = unexpected(std::move(got).error());
      break;
    }
    if (*got == 0)
      break;
    offset += *got;
    if (IoResult<> wrote = sink.write(block.data(), *got); !wrote) {
      copied = std::move(wrote);
      break;
    }
  }
  // The board's programs keep the access they had. Only an owner may change these, so a run
  // by another user keeps its own and goes on.
  (void)sink.setAccess(access.owner, access.group, access.mode);
  if (copied)
    copied = sink.sync();
  // A full disk can show up only at the close, which is made whatever failed before it.
  if (IoResult<> closed = sink.close(); copied && !closed)
    copied = std::move(closed);
  if (!copied) {
    // A partial copy must not pass for a good one, nor keep a full disk full.
    if (host_.entryInfo(to).sameFile(written))
      (void)files_.removeHostEntry(to);
    return unexpected(IoError{IoStatus::kFailed, std::move(copied).error().refusal});
  }
  return {};
}

bool DownloadReplacement::leadsToRead() {
  // The host path that the name led to when the file was opened must still lead to the same
  // file: a link changed or a file or directory put in its place is noticed.
  if (board_.target.text().empty())
    return false;
  std::optional<HostPath> target = host_.realPath(board_.path);
  return target && *target == board_.target && host_.stat(*target).sameFile(board_.identity);
}

Outcome<ReplaceStatus> DownloadReplacement::prepare() {
  refusal_.reset();
  // The new content is taken here as the file held open since it was written, and reached
  // through it from then on.
  if (leadsToRead()) {
    DosResult<std::unique_ptr<ByteSource>> opened = files_.openRead(workFile_);
    if (opened)
      content_ = std::move(*opened);
    else if (opened.error().setup)
      return unexpected(std::move(*opened.error().setup));
  }
  if (!content_ || !content_->describe().sameFile(handed_.written)) {
    content_.reset();
    return notReplaced(ReplaceStatus::kNotInPlace);
  }
  Outcome<ReplaceStatus> status = keepOld();
  if (!status || *status != ReplaceStatus::kReplaced)
    return status;
  return placeBeside();
}

Outcome<ReplaceStatus> DownloadReplacement::keepOld() {
  DosResult<BackupPlace> place = backupPlace(files_, backup_);
  if (!place)
    return failedOn(ReplaceStatus::kNoBackup, std::move(place).error());
  backupDirectory_ = std::move(place->directory);
  backupEntry_ = std::move(place->entry);
  kept_ = std::move(place->kept);
  // A backup name that is the download file itself would leave no backup at all.
  if (backupEntry_ == board_.target)
    return notReplaced(ReplaceStatus::kNoBackup);
  // The backup name must be one a file can take: a directory there would refuse the last
  // rename, after the new file is in place. Opening it as a file gets the host's own words.
  if (host_.entryInfo(backupEntry_).kind == EntryKind::kDirectory) {
    IoResult<std::unique_ptr<ByteSource>> probe = host_.openRead(backupEntry_);
    if (probe)
      return notReplaced(ReplaceStatus::kNoBackup);
    return failed(ReplaceStatus::kNoBackup, std::move(probe).error());
  }
  // The replaced content waits under a hidden name beside the backup, so whatever the backup
  // name holds (a link, a file someone keeps open) is replaced, never written through, and
  // the earlier backup stays until the new download file is in its place.
  if (IoResult<> removed = files_.removeHostEntry(kept_); !removed)
    return failed(ReplaceStatus::kNoBackup, std::move(removed).error());
  keptMade_ = true;
  FileInfo old = handed_.read->describe();
  keptInfo_ = old;
  if (!files_.linkHostEntry(board_.target, kept_)) {
    if (IoResult<> copied = copyInto(*handed_.read, kept_, old, keptInfo_); !copied)
      return failed(ReplaceStatus::kNoBackup, std::move(copied).error());
  }
  // The link must be to the file that was read, not to one put under its name meanwhile.
  if (!host_.entryInfo(kept_).sameFile(keptInfo_))
    return notReplaced(ReplaceStatus::kNoBackup);
  return ReplaceStatus::kReplaced;
}

ReplaceStatus DownloadReplacement::placeBeside() {
  // The new content is reached through the open file, never again by its name in the working
  // directory: whoever may change names there cannot put a file of their own in its place,
  // not even between a check and the rename. It reaches the download file's directory under
  // the download file's name with the extension .$$$: as a second name of the open file, else
  // (another file system or mount, or one without hard links) as a copy of it.
  std::string_view base = withoutExtension(hostLastComponent(style_, board_.target.text()));
  IoResult<HostPath> beside = files_.matchHostEntry(directory_, std::string(base) + ".$$$");
  if (!beside)
    return failed(ReplaceStatus::kCopyFailed, std::move(beside).error());
  beside_ = std::move(*beside);
  std::optional<IoResult<>> linked = files_.nameOpenFile(*content_, beside_);
  if (!linked)
    return ReplaceStatus::kReplaced;  // The work file itself is renamed at the commit.
  return madeBeside(!*linked);
}

ReplaceStatus DownloadReplacement::madeBeside(bool copy) {
  besideMade_ = true;
  besideInfo_ = handed_.written;
  if (copy) {
    if (IoResult<> copied = copyInto(*content_, beside_, board_.identity, besideInfo_); !copied)
      return failed(ReplaceStatus::kCopyFailed, std::move(copied).error());
  }
  if (!host_.entryInfo(beside_).sameFile(besideInfo_))
    return notReplaced(ReplaceStatus::kNotReplaced);
  return ReplaceStatus::kReplaced;
}

Outcome<ReplaceStatus> DownloadReplacement::renameWorkFile(FileInfo& placed) {
  // A host that cannot name an open file renames the work file itself, checked just before
  // and no longer held open (Windows renames no file that is open). Whether that can be done
  // is learnt by trying: two mounts of one file system refuse it as a crossing, and then the
  // copy goes, from the work file opened again.
  content_.reset();
  DosResult<HostPath> newPath = files_.hostPath(workFile_);
  if (!newPath)
    return failedOn(ReplaceStatus::kNotReplaced, std::move(newPath).error());
  if (!host_.entryInfo(*newPath).sameFile(handed_.written))
    return notReplaced(ReplaceStatus::kNotReplaced);
  IoResult<> renamed = files_.renameHostEntry(*newPath, board_.target);
  if (renamed) {
    placed = handed_.written;
    return ReplaceStatus::kReplaced;
  }
  if (renamed.error().status != IoStatus::kCrossDevice)
    return failed(ReplaceStatus::kNotReplaced, std::move(renamed).error());
  IoResult<std::unique_ptr<ByteSource>> reopened = host_.openRead(*newPath);
  if (!reopened)
    return failed(ReplaceStatus::kNotReplaced, std::move(reopened).error());
  content_ = std::move(*reopened);
  if (!content_->describe().sameFile(handed_.written))
    return notReplaced(ReplaceStatus::kNotReplaced);
  return madeBeside(true);
}

Outcome<ReplaceStatus> DownloadReplacement::commit(FileInfo& placed) {
  refusal_.reset();
  Outcome<ReplaceStatus> status = ReplaceStatus::kReplaced;
  if (!leadsToRead()) {
    status = notReplaced(ReplaceStatus::kNotReplaced);
  } else if (!besideMade_) {
    status = renameWorkFile(placed);
  }
  if (status && *status == ReplaceStatus::kReplaced && besideMade_) {
    if (IoResult<> renamed = files_.renameHostEntry(beside_, board_.target); renamed) {
      placed = besideInfo_;
      besideMade_ = false;
    } else {
      status = failed(ReplaceStatus::kNotReplaced, std::move(renamed).error());
    }
  }
  if (!status || *status != ReplaceStatus::kReplaced) {
    discard();
    return status;
  }
  finished_ = true;
  content_.reset();
  // Some file systems cannot sync a directory; the rename itself is complete either way.
  (void)host_.syncDirectory(directory_);
  // The new download file is in place: only now does the earlier backup give way.
  if (!host_.entryInfo(kept_).sameFile(keptInfo_))
    return notReplaced(ReplaceStatus::kKeptAside);
  if (IoResult<> renamed = files_.renameHostEntry(kept_, backupEntry_); !renamed)
    return failed(ReplaceStatus::kKeptAside, std::move(renamed).error());
  // A backup name that already held the replaced file leaves the hidden name behind.
  if (host_.entryInfo(kept_).sameFile(keptInfo_))
    (void)files_.removeHostEntry(kept_);
  (void)host_.syncDirectory(backupDirectory_);
  return ReplaceStatus::kReplaced;
}

void DownloadReplacement::discard() {
  finished_ = true;
  content_.reset();
  // Only what this replacement made goes, and only while its name still holds it; a removal
  // that fails changes nothing of why the replacement failed.
  if (besideMade_ && host_.entryInfo(beside_).sameFile(besideInfo_))
    (void)files_.removeHostEntry(beside_);
  if (keptMade_ && host_.entryInfo(kept_).sameFile(keptInfo_))
    (void)files_.removeHostEntry(kept_);
  besideMade_ = false;
  keptMade_ = false;
}

DosResult<> DownloadReplacement::settle(DosFiles& files, const BoardFile& file,
                                        std::string_view backup, HostPath& kept) {
  Host& host = files.host();
  kept = HostPath();
  DosResult<BackupPlace> place = backupPlace(files, backup);
  if (!place)
    return unexpected(std::move(place).error());
  FileInfo left = host.entryInfo(place->kept);
  if (left.kind == EntryKind::kMissing) {
    kept = place->kept;
    return {};
  }
  // A run that ended before its new file took the download file's name left a second name of
  // the download file; one that ended after it left the file it replaced, which is the backup.
  kept = place->kept;
  bool own = left.sameFile(file.identity) ||
             (!file.target.text().empty() && host.entryInfo(file.target).sameFile(left));
  if (own || left.kind != EntryKind::kFile) {
    if (IoResult<> removed = files.removeHostEntry(kept); !removed)
      return unexpected(DosError(std::move(removed).error()));
    return {};
  }
  if (IoResult<> renamed = files.renameHostEntry(kept, place->entry); !renamed)
    return unexpected(DosError(IoError{IoStatus::kFailed, std::move(renamed).error().refusal}));
  (void)host.syncDirectory(place->directory);
  return {};
}

Outcome<ReplaceOutcome> replaceDownloadFile(DosFiles& files, std::string_view backupName,
                                            std::string_view workFileName,
                                            const ReadAndWritten& handed, DownloadFilter& filter) {
  // The replaced content is kept under a hidden name and the new content takes the download
  // file's place in one rename; then the hidden name takes the backup's. At no moment is the
  // download file missing or partial, and a failure before the last step keeps the earlier
  // backup.
  DownloadReplacement replacement(files, backupName, workFileName, handed);
  Outcome<ReplaceStatus> status = replacement.prepare();
  if (!status || *status != ReplaceStatus::kReplaced) {
    replacement.discard();
    if (!status)
      return unexpected(std::move(status).error());
    return ReplaceOutcome{*status, false, HostPath(), replacement.refusal()};
  }
  FileInfo placed;
  status = replacement.commit(placed);
  if (!status)
    return unexpected(std::move(status).error());
  if (*status != ReplaceStatus::kReplaced && *status != ReplaceStatus::kKeptAside)
    return ReplaceOutcome{*status, false, HostPath(), replacement.refusal()};
  // The new download file is the board's now, whatever became of the backup: what nodes
  // appended to the old file meanwhile goes to it.
  LateEntrySink sink(files, handed.board, placed);
  Outcome<bool> stillOpen = filter.carry(backupName, sink);
  if (!stillOpen)
    return unexpected(std::move(stillOpen).error());
  return ReplaceOutcome{*status, *stillOpen, replacement.keptAs(), replacement.refusal()};
}

}  // namespace siftlist
