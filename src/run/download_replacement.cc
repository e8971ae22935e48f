// The replacement of the download file: its backup, the checks that the files are still
// the ones read and written, the rename or copy, and the carry of entries appended meanwhile.
#include "run/download_replacement.h"

#include <cassert>
#include <vector>

#include "host/writer_wait.h"

namespace siftlist {
namespace {

constexpr std::size_t kCopyBlock = std::size_t{256} * 1024;

}  // namespace

DownloadReplacement::DownloadReplacement(DosFiles& files, std::string_view file,
                                         std::string_view backup, std::string_view workFile,
                                         const ReadAndWritten& handed)
    : files_(files),
      host_(files.host()),
      style_(files.host().pathStyle()),
      file_(file),
      backup_(backup),
      workFile_(workFile),
      handed_(handed),
      directory_(hostParent(style_, handed.readTarget.text())) {}

DownloadReplacement::~DownloadReplacement() {
  // Every way out of a replacement says what becomes of the files it made.
  assert(finished_);
}

ReplaceStatus DownloadReplacement::notReplaced(ReplaceStatus status) {
  (void)files_.notRefused();
  return status;
}

IoStatus DownloadReplacement::backupPlace(DosFiles& files, std::string_view backup,
                                          HostPath& directory, HostPath& entry, HostPath& kept) {
  Host& host = files.host();
  PathStyle style = host.pathStyle();
  // A directory on the way that cannot be read is the refusal; one that is not there, none.
  std::optional<HostPath> backupPath = files.hostPath(backup);
  if (!backupPath)
    return IoStatus::kFailed;
  backupPath = files.keptHostName(*backupPath);
  std::optional<HostPath> real = host.realPath(HostPath(hostParent(style, backupPath->text())));
  if (!real)
    return files.notRefused();
  directory = *real;
  std::string_view name = hostLastComponent(style, backupPath->text());
  entry = HostPath(joinHostPath(style, directory.text(), name));
  kept = HostPath(joinHostPath(style, directory.text(), "." + std::string(name) + ".new"));
  return IoStatus::kOk;
}

IoStatus DownloadReplacement::copyInto(ByteSource& from, const HostPath& to, const FileInfo& access,
                                       FileInfo& written) {
  std::unique_ptr<ByteSink> sink;
  if (files_.createAfresh(to, sink) != IoStatus::kOk)
    return IoStatus::kFailed;
  written = sink->describe();
  std::vector<char> block(kCopyBlock);
  bool copied = true;
  std::uint64_t offset = 0;
  for (;;) {
    std::size_t got = 0;
    if (from.readAt(offset, block.data(), block.size(), got) != IoStatus::kOk) {
      copied = false;
      break;
    }
    if (got == 0)
      break;
    offset += got;
    if (sink->write(block.data(), got) != IoStatus::kOk) {
      copied = false;
      break;
    }
  }
  // The board's programs keep the access they had. Only an owner may change these, so a run
  // by another user keeps its own and goes on.
  (void)sink->setAccess(access.owner, access.group, access.mode);
  copied = copied && sink->sync() == IoStatus::kOk;
  copied = sink->close() == IoStatus::kOk && copied;
  if (!copied) {
    // A partial copy must not pass for a good one, nor keep a full disk full.
    KeepRefusal keep(host_);
    if (host_.entryInfo(to).sameFile(written))
      (void)files_.changing().removeFile(to);
    return IoStatus::kFailed;
  }
  return IoStatus::kOk;
}

bool DownloadReplacement::leadsToRead() {
  std::optional<HostPath> target = files_.fileBehind(file_);
  return target && *target == handed_.readTarget && host_.stat(*target).sameFile(handed_.readInfo);
}

ReplaceStatus DownloadReplacement::prepare() {
  host_.forgetRefusal();
  // The new content is taken here as the file held open since it was written, and reached
  // through it from then on.
  if (!leadsToRead() || files_.openRead(workFile_, content_) != IoStatus::kOk ||
      !content_->describe().sameFile(handed_.written)) {
    content_.reset();
    return notReplaced(ReplaceStatus::kNotInPlace);
  }
  ReplaceStatus status = keepOld();
  if (status != ReplaceStatus::kReplaced)
    return status;
  return placeBeside();
}

ReplaceStatus DownloadReplacement::keepOld() {
  if (backupPlace(files_, backup_, backupDirectory_, backupEntry_, kept_) != IoStatus::kOk)
    return ReplaceStatus::kNoBackup;
  // A backup name that is the download file itself would leave no backup at all.
  if (backupEntry_ == handed_.readTarget)
    return notReplaced(ReplaceStatus::kNoBackup);
  // The backup name must be one a file can take: a directory there would refuse the last
  // rename, after the new file is in place. Opening it as a file gets the host's own words.
  if (host_.entryInfo(backupEntry_).kind == EntryKind::kDirectory) {
    std::unique_ptr<ByteSource> probe;
    (void)host_.openRead(backupEntry_, probe);
    return ReplaceStatus::kNoBackup;
  }
  // The replaced content waits under a hidden name beside the backup, so whatever the backup
  // name holds (a link, a file someone keeps open) is replaced, never written through, and
  // the earlier backup stays until the new download file is in its place.
  if (files_.changing().removeFile(kept_) != IoStatus::kOk)
    return ReplaceStatus::kNoBackup;
  keptMade_ = true;
  FileInfo old = handed_.read->describe();
  keptInfo_ = old;
  if (files_.changing().linkFile(handed_.readTarget, kept_) != IoStatus::kOk &&
      copyInto(*handed_.read, kept_, old, keptInfo_) != IoStatus::kOk)
    return ReplaceStatus::kNoBackup;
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
  std::string_view base = withoutExtension(hostLastComponent(style_, handed_.readTarget.text()));
  std::string copyName;
  if (files_.matchComponent(directory_, std::string(base) + ".$$$", copyName) != IoStatus::kOk)
    return ReplaceStatus::kCopyFailed;
  beside_ = HostPath(joinHostPath(style_, directory_.text(), copyName));
  (void)files_.changing();  // The link below adds a name in the directory.
  std::optional<IoStatus> linked = content_->linkAs(beside_);
  if (!linked)
    return ReplaceStatus::kReplaced;  // The work file itself is renamed at the commit.
  return madeBeside(*linked != IoStatus::kOk);
}

ReplaceStatus DownloadReplacement::madeBeside(bool copy) {
  besideMade_ = true;
  besideInfo_ = handed_.written;
  if (copy && copyInto(*content_, beside_, handed_.readInfo, besideInfo_) != IoStatus::kOk)
    return ReplaceStatus::kCopyFailed;
  if (!host_.entryInfo(beside_).sameFile(besideInfo_))
    return notReplaced(ReplaceStatus::kNotReplaced);
  return ReplaceStatus::kReplaced;
}

ReplaceStatus DownloadReplacement::renameWorkFile(FileInfo& placed) {
  // A host that cannot name an open file renames the work file itself, checked just before
  // and no longer held open (Windows renames no file that is open). Whether that can be done
  // is learnt by trying: two mounts of one file system refuse it as a crossing, and then the
  // copy goes, from the work file opened again.
  content_.reset();
  std::optional<HostPath> newPath = files_.hostPath(workFile_);
  if (!newPath)
    return ReplaceStatus::kNotReplaced;
  if (!host_.entryInfo(*newPath).sameFile(handed_.written))
    return notReplaced(ReplaceStatus::kNotReplaced);
  IoStatus renamed = files_.changing().renameFile(*newPath, handed_.readTarget);
  if (renamed == IoStatus::kOk) {
    placed = handed_.written;
    return ReplaceStatus::kReplaced;
  }
  if (renamed != IoStatus::kCrossDevice || host_.openRead(*newPath, content_) != IoStatus::kOk)
    return ReplaceStatus::kNotReplaced;
  if (!content_->describe().sameFile(handed_.written))
    return notReplaced(ReplaceStatus::kNotReplaced);
  return madeBeside(true);
}

ReplaceStatus DownloadReplacement::commit(FileInfo& placed) {
  host_.forgetRefusal();
  ReplaceStatus status = ReplaceStatus::kReplaced;
  if (!leadsToRead()) {
    status = notReplaced(ReplaceStatus::kNotReplaced);
  } else if (!besideMade_) {
    status = renameWorkFile(placed);
  }
  if (status == ReplaceStatus::kReplaced && besideMade_) {
    if (files_.changing().renameFile(beside_, handed_.readTarget) == IoStatus::kOk) {
      placed = besideInfo_;
      besideMade_ = false;
    } else {
      status = ReplaceStatus::kNotReplaced;
    }
  }
  if (status != ReplaceStatus::kReplaced) {
    discard();
    return status;
  }
  finished_ = true;
  content_.reset();
  // Some file systems cannot sync a directory; the rename itself is complete either way.
  (void)host_.syncDirectory(directory_);
  // The new download file is in place: only now does the earlier backup give way.
  if (!host_.entryInfo(kept_).sameFile(keptInfo_)) {
    (void)files_.notRefused();
    return ReplaceStatus::kKeptAside;
  }
  if (files_.changing().renameFile(kept_, backupEntry_) != IoStatus::kOk)
    return ReplaceStatus::kKeptAside;
  // A backup name that already held the replaced file leaves the hidden name behind.
  if (host_.entryInfo(kept_).sameFile(keptInfo_))
    (void)files_.changing().removeFile(kept_);
  (void)host_.syncDirectory(backupDirectory_);
  host_.forgetRefusal();  // A crossing that the copy made good is no failure.
  return ReplaceStatus::kReplaced;
}

void DownloadReplacement::discard() {
  finished_ = true;
  content_.reset();
  KeepRefusal keep(host_);
  // Only what this replacement made goes, and only while its name still holds it.
  if (besideMade_ && host_.entryInfo(beside_).sameFile(besideInfo_))
    (void)files_.changing().removeFile(beside_);
  if (keptMade_ && host_.entryInfo(kept_).sameFile(keptInfo_))
    (void)files_.changing().removeFile(kept_);
  besideMade_ = false;
  keptMade_ = false;
}

IoStatus DownloadReplacement::settle(DosFiles& files, std::string_view file,
                                     std::string_view backup, const FileInfo& read,
                                     HostPath& kept) {
  Host& host = files.host();
  host.forgetRefusal();
  HostPath directory;
  HostPath entry;
  if (backupPlace(files, backup, directory, entry, kept) != IoStatus::kOk) {
    kept = HostPath();
    return IoStatus::kFailed;
  }
  FileInfo left = host.entryInfo(kept);
  if (left.kind == EntryKind::kMissing)
    return IoStatus::kOk;
  // A run that ended before its new file took the download file's name left a second name of
  // the download file; one that ended after it left the file it replaced, which is the backup.
  std::optional<HostPath> target = files.fileBehind(file);
  bool own = left.sameFile(read) || (target && host.entryInfo(*target).sameFile(left));
  if (own || left.kind != EntryKind::kFile)
    return files.changing().removeFile(kept);
  if (files.changing().renameFile(kept, entry) != IoStatus::kOk)
    return IoStatus::kFailed;
  (void)host.syncDirectory(directory);
  host.forgetRefusal();
  return IoStatus::kOk;
}

ReplaceOutcome replaceDownloadFile(DosFiles& files, std::string_view downloadFileName,
                                   std::string_view backupName, std::string_view workFileName,
                                   const ReadAndWritten& handed, DownloadFilter& filter) {
  // The replaced content is kept under a hidden name and the new content takes the download
  // file's place in one rename; then the hidden name takes the backup's. At no moment is the
  // download file missing or partial, and a failure before the last step keeps the earlier
  // backup.
  DownloadReplacement replacement(files, downloadFileName, backupName, workFileName, handed);
  ReplaceStatus status = replacement.prepare();
  if (status != ReplaceStatus::kReplaced) {
    replacement.discard();
    return {status, false, HostPath()};
  }
  FileInfo placed;
  status = replacement.commit(placed);
  if (status != ReplaceStatus::kReplaced && status != ReplaceStatus::kKeptAside)
    return {status, false, HostPath()};
  // The new download file is the board's now, whatever became of the backup: what nodes
  // appended to the old file meanwhile goes to it.
  KeepRefusal keep(files.host());
  LateEntrySink sink(files, downloadFileName, placed);
  bool stillOpen = filter.carry(backupName, sink);
  return {status, stillOpen, replacement.keptAs()};
}

}  // namespace siftlist
