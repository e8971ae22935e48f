// The replacement of the download file: its backup, the checks that the files are still
// the ones read and written, the rename or copy, and the carry of entries appended meanwhile.
#include "platform/file_replacement.h"

#include <vector>

#include "platform/writer_wait.h"

namespace siftlist {
namespace {

constexpr std::size_t kCopyBlock = std::size_t{256} * 1024;

}  // namespace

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

FileReplacement::FileReplacement(DosFiles& files)
    : files_(files), host_(files.host()), style_(files.host().pathStyle()) {}

ReplaceStatus FileReplacement::notReplaced() {
  (void)files_.notRefused();
  return ReplaceStatus::kNotReplaced;
}

IoStatus FileReplacement::copyInto(ByteSource& from, const HostPath& to, const FileInfo& access,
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

bool FileReplacement::stillInPlace(std::string_view file, const HostPath& readTarget,
                                   const FileInfo& read, std::string_view replacement,
                                   const FileInfo& written, std::unique_ptr<ByteSource>& content) {
  // The new content is taken here as the file held open since it was written, and reached
  // through it from then on.
  if (!leadsToRead(file, readTarget, read) ||
      files_.openRead(replacement, content) != IoStatus::kOk ||
      !content->describe().sameFile(written)) {
    content.reset();
    host_.forgetRefusal();  // A check that fails refuses nothing: it has no host reason.
    return false;
  }
  return true;
}

bool FileReplacement::leadsToRead(std::string_view file, const HostPath& readTarget,
                                  const FileInfo& read) {
  std::optional<HostPath> target = files_.fileBehind(file);
  return target && *target == readTarget && host_.stat(*target).sameFile(read);
}

IoStatus FileReplacement::keepBackup(std::string_view file, std::string_view backup,
                                     ByteSource& read) {
  host_.forgetRefusal();
  std::optional<HostPath> target = files_.fileBehind(file);
  if (!target)
    return files_.notRefused();
  std::optional<HostPath> backupPath = files_.hostPath(backup);
  if (!backupPath)
    return IoStatus::kFailed;
  backupPath = files_.keptHostName(*backupPath);
  std::optional<HostPath> backupDirectory =
      host_.realPath(HostPath(hostParent(style_, backupPath->text())));
  if (!backupDirectory)
    return files_.notRefused();
  HostPath backupEntry(
      joinHostPath(style_, backupDirectory->text(), hostLastComponent(style_, backupPath->text())));
  // A backup name that is the download file itself would leave no backup at all.
  if (backupEntry == *target)
    return files_.notRefused();
  FileInfo old = read.describe();

  // The backup is made under a hidden name beside it and renamed over the backup name, so
  // whatever that name holds (a link, a file someone keeps open) is replaced, never
  // written through, and the earlier backup stays until the new one is complete.
  HostPath fresh(
      joinHostPath(style_, backupDirectory->text(),
                   "." + std::string(hostLastComponent(style_, backupEntry.text())) + ".new"));
  if (files_.changing().removeFile(fresh) != IoStatus::kOk)
    return IoStatus::kFailed;
  FileInfo made = old;
  if (files_.changing().linkFile(*target, fresh) != IoStatus::kOk &&
      copyInto(read, fresh, old, made) != IoStatus::kOk)
    return IoStatus::kFailed;
  // The link must be to the file that was read, not to one put under its name meanwhile.
  if (!host_.entryInfo(fresh).sameFile(made))
    return files_.notRefused();
  if (files_.changing().renameFile(fresh, backupEntry) != IoStatus::kOk) {
    KeepRefusal keep(host_);
    if (host_.entryInfo(fresh).sameFile(made))
      (void)files_.changing().removeFile(fresh);
    return IoStatus::kFailed;
  }
  // A backup name that already held the read file leaves the hidden name behind.
  if (host_.entryInfo(fresh).sameFile(made))
    (void)files_.changing().removeFile(fresh);
  // Some file systems cannot sync a directory; the backup's content is safe either way.
  (void)host_.syncDirectory(*backupDirectory);
  host_.forgetRefusal();
  return IoStatus::kOk;
}

ReplaceStatus FileReplacement::replaceWith(std::string_view file, const HostPath& readTarget,
                                           const FileInfo& read, std::string_view replacement,
                                           const FileInfo& written,
                                           std::unique_ptr<ByteSource>& content, FileInfo& placed) {
  host_.forgetRefusal();
  if (!leadsToRead(file, readTarget, read))
    return notReplaced();
  HostPath directory(hostParent(style_, readTarget.text()));

  // The new content is reached through the open file, never again by its name in the working
  // directory: whoever may change names there cannot put a file of their own in its place,
  // not even between a check and the rename. It reaches the download file's directory under the
  // download file's name with the extension .$$$: as a second name of the open file, else (another
  // file system or mount, or one without hard links) as a copy of it.
  auto besideName = [&](HostPath& beside) {
    std::string_view base = withoutExtension(hostLastComponent(style_, readTarget.text()));
    std::string copyName;
    if (files_.matchComponent(directory, std::string(base) + ".$$$", copyName) != IoStatus::kOk)
      return false;
    beside = HostPath(joinHostPath(style_, directory.text(), copyName));
    return true;
  };
  HostPath moved;
  if (!besideName(moved))
    return ReplaceStatus::kCopyFailed;
  (void)files_.changing();  // The link below adds a name in the directory.
  std::optional<IoStatus> linked = content->linkAs(moved);
  if (!linked) {
    // A host that cannot name an open file renames the work file itself, checked just before
    // and no longer held open (Windows renames no file that is open). Whether that can be
    // done is learnt by trying: two mounts of one file system refuse it as a crossing, and
    // then the copy goes, from the work file opened again.
    content.reset();
    std::optional<HostPath> newPath = files_.hostPath(replacement);
    if (!newPath)
      return ReplaceStatus::kNotReplaced;
    if (!host_.entryInfo(*newPath).sameFile(written))
      return notReplaced();
    IoStatus renamed = files_.changing().renameFile(*newPath, readTarget);
    if (renamed == IoStatus::kOk) {
      placed = written;
      (void)host_.syncDirectory(directory);  // The rename is complete either way.
      host_.forgetRefusal();
      return ReplaceStatus::kReplaced;
    }
    if (renamed != IoStatus::kCrossDevice || host_.openRead(*newPath, content) != IoStatus::kOk)
      return ReplaceStatus::kNotReplaced;
    if (!content->describe().sameFile(written))
      return notReplaced();
  }
  FileInfo movedInfo = written;
  if (!linked || *linked != IoStatus::kOk) {
    if (copyInto(*content, moved, read, movedInfo) != IoStatus::kOk)
      return ReplaceStatus::kCopyFailed;
  }
  if (!host_.entryInfo(moved).sameFile(movedInfo))
    return notReplaced();
  if (files_.changing().renameFile(moved, readTarget) != IoStatus::kOk) {
    KeepRefusal keep(host_);
    if (host_.entryInfo(moved).sameFile(movedInfo))
      (void)files_.changing().removeFile(
          moved);  // The second name is of no use once the rename failed.
    return ReplaceStatus::kNotReplaced;
  }
  placed = movedInfo;
  // Some file systems cannot sync a directory; the rename itself is complete either way.
  (void)host_.syncDirectory(directory);
  host_.forgetRefusal();  // A crossing that the copy made good is no failure.
  return ReplaceStatus::kReplaced;
}

ReplaceOutcome replaceDownloadFile(DosFiles& files, std::string_view downloadFileName,
                                   std::string_view backupName, std::string_view workFileName,
                                   const ReadAndWritten& handed, LateEntries& late) {
  // The backup holds the old content before the download file changes, and the new content
  // takes its place in one rename: at no moment is the download file missing or partial.
  FileReplacement replacement(files);
  std::unique_ptr<ByteSource> content;
  if (!replacement.stillInPlace(downloadFileName, handed.readTarget, handed.readInfo, workFileName,
                                handed.written, content))
    return {ReplaceStatus::kNotInPlace};
  if (replacement.keepBackup(downloadFileName, backupName, *handed.read) != IoStatus::kOk)
    return {ReplaceStatus::kNoBackup};
  FileInfo placed;
  ReplaceStatus status = replacement.replaceWith(downloadFileName, handed.readTarget,
                                                 handed.readInfo, workFileName, handed.written,
                                                 content, placed);
  if (status != ReplaceStatus::kReplaced)
    return {status};
  // The new download file is the board's now: this run holds it open no longer, so that what
  // is carried can keep every other process out of it while it is written.
  content.reset();
  LateEntrySink sink(files, downloadFileName, placed);
  return {ReplaceStatus::kReplaced, late.carry(backupName, sink)};
}

}  // namespace siftlist
