// The run from start to end: every phase once, in order, then the replacement and report.
#include "run/run_sequence.h"

#include <cstdint>
#include <optional>
#include <utility>

#include "discovery/bbs_configuration.h"
#include "discovery/download_paths.h"
#include "discovery/name_list.h"
#include "discovery/named_directories.h"
#include "discovery/path_list.h"
#include "dos/dos_files.h"
#include "dos/failure.h"
#include "dos/messages.h"
#include "filelist/alias_candidates.h"
#include "filelist/file_name_table.h"
#include "filelist/sorted_name_file.h"
#include "filter/download_filter.h"
#include "host/host_path.h"
#include "run/command_line.h"
#include "run/download_replacement.h"
#include "run/run_options.h"

namespace siftlist {
namespace {

constexpr std::string_view kOutputFileName = "DOWNLOAD.$$$";
constexpr std::string_view kListFileName = "DLX.$$$";
constexpr std::string_view kBanner =
    "\n\nSiftlist - Version 1.0.\n"
    "Copyright (c) 2026 The Siftlist Authors. MIT License.\n\n";

std::string kilobytes(std::int64_t size) {
  return std::to_string(size < 0 ? size : (size + 1023) / 1024);
}

// Puts the replaced file that an earlier run kept under a hidden name in the backup's place.
Outcome<> settleEarlierRun(DosFiles& files, const BoardFile& downloadFile) {
  std::string backup = backupName(downloadFile.name);
  HostPath kept;
  if (DosResult<> settled = DownloadReplacement::settle(files, downloadFile, backup, kept);
      !settled) {
    if (kept.text().empty())
      return failOn(settled.error(), couldNotMakeBackupMessage(backup));
    return failKeptAside(backup, kept.text(), std::move(settled).error().refusal);
  }
  return {};
}

// The backup keeps the old content and the new content takes the download file's place in
// one rename; what board nodes add to the old file meanwhile is carried over, then the sizes
// are shown. A replacement that fails leaves the download file and the earlier backup.
Outcome<> replaceAndReport(DosFiles& files, DownloadFilter& filter,
                           const std::string& downloadFileName) {
  Host& host = files.host();
  std::string backup = backupName(downloadFileName);
  FileInfo written = filter.handover().written;
  Outcome<ReplaceOutcome> replaced =
      replaceDownloadFile(files, backup, kOutputFileName, filter.handover(), filter);
  if (!replaced)
    return unexpected(std::move(replaced).error());
  ReplaceOutcome& outcome = *replaced;
  switch (outcome.status) {
    case ReplaceStatus::kReplaced:
      break;
    case ReplaceStatus::kNotInPlace:
      return fail(couldNotReplaceFileMessage(downloadFileName), kStatusCannotOpen);
    case ReplaceStatus::kNoBackup:
      return failRefused(couldNotMakeBackupMessage(backup), kStatusCannotOpen,
                         std::move(outcome.refusal));
    case ReplaceStatus::kCopyFailed:
      return failUnwritableFile(copyName(downloadFileName), std::move(outcome.refusal));
    case ReplaceStatus::kNotReplaced:
      return failRefused(couldNotReplaceFileMessage(downloadFileName), kStatusCannotOpen,
                         std::move(outcome.refusal));
    case ReplaceStatus::kKeptAside:
      // The board has its new file and the earlier backup; the file it replaced waits under
      // the hidden name, which the next run puts in the backup's place.
      files.removeWritten(kOutputFileName, written);
      return failKeptAside(backup, outcome.keptAs.text(), std::move(outcome.refusal));
  }

  Outcome<std::int64_t> initialSize = files.fileSize(backup);
  if (!initialSize)
    return unexpected(std::move(initialSize).error());
  std::int64_t finalSize = files.fileSize(filter.handover().board);
  host.write(Stream::kOut, "\nInitial file size: " + kilobytes(*initialSize) +
                               "k\nFinal file size:   " + kilobytes(finalSize) + "k\n");
  // A node that keeps the old file open goes on writing into the backup: said, not lost
  // silently, since the next run replaces the backup.
  if (outcome.stillOpen)
    host.write(Stream::kErr, stillOpenWarning(backup));
  // What is left of the work file no longer matters once the board has its new file; a file
  // that someone else put under its name is theirs.
  files.removeWritten(kOutputFileName, written);
  return {};
}

// What the operator needs to find a directory that could not be seen: the host directory
// that the build listed for it and why it saw nothing there, then the board file that named
// it, so that a line that went to another place than meant shows where it went.
std::string unseenDirectoryReport(DosFiles& files, const UnseenDirectory& unseen) {
  Host& host = files.host();
  std::string report = directoryNotAvailableMessage(unseen.entry);
  ListingPlace place = files.listingPlace(unseen.entry + "*.*");
  if (place.state == ListingPlace::State::kReady) {
    std::string reason = unseen.reason;
    // Looked at again: the build kept only whether the directory was seen.
    if (reason.empty()) {
      DosListing listing = listPlace(host, place, ListFilter::kPlainFiles);
      reason = listing.refusal ? listing.refusal->reason : std::string(kHoldsNoEntryReason);
    }
    report += refusalLine(normalizeHostPath(host.pathStyle(), place.directory.text()), reason);
  } else if (place.refusal) {
    report += refusalLine(place.refusal->path.text(), place.refusal->reason);
  }
  return report + namedInLine(unseen.namedIn);
}

// A directory that could not be seen may hold every file its entries name: when the filter
// dropped any entry as gone, the run ends before anything is replaced, so those entries
// stay and the backup keeps the night before.
unexpected<Failure> failUnseenDirectories(DosFiles& files,
                                          const std::vector<UnseenDirectory>& unseen,
                                          bool wroteOutput, const FileInfo& written,
                                          std::optional<AliasCandidates>& candidates) {
  if (wroteOutput)
    files.removeWritten(kOutputFileName, written);
  (void)files.remove(kListFileName);  // Work files only: the board is untouched either way.
  (void)files.remove(kSortFileName);
  if (candidates)
    candidates->removeWorkFile();
  std::string message;
  for (const UnseenDirectory& directory : unseen)
    message += unseenDirectoryReport(files, directory);
  message += kNothingChangedMessage;
  return fail(std::move(message), kStatusCannotOpen);
}

// A dry run stops where the real run would: where this account could not make the backup
// or put the new file in the download file's place. The backup is made beside the name,
// under its hidden name first; the new file reaches the directory of the file that the name
// leads to under that file's name with the extension .$$$. The reason given is the one the
// real run's create there would meet.
Outcome<> checkReplaceable(DosFiles& files, const std::string& downloadFileName,
                           const HostPath& readTarget, std::optional<AliasCandidates>& candidates) {
  std::string backup = backupName(downloadFileName);
  Host& host = files.host();
  const PathStyle style = host.pathStyle();
  HostPath targetDirectory(hostParent(style, readTarget.text()));
  std::optional<HostRefusal> refusal;
  if (DosResult<> may = files.mayCreate(backup); !may) {
    // A drive that cannot be used ends the run with its own failure, as the real run's would.
    if (may.error().setup)
      return unexpected(std::move(*may.error().setup));
    refusal = std::move(may.error().refusal);
    if (refusal) {
      HostPath directory(hostParent(style, refusal->path.text()));
      refusal->path = HostPath(
          joinHostPath(style, host.realPath(directory).value_or(directory).text(),
                       "." + std::string(hostLastComponent(style, refusal->path.text())) + ".new"));
    }
  } else if (IoResult<> mayIn = host.mayCreateIn(targetDirectory); !mayIn) {
    refusal = std::move(mayIn.error().refusal);
    if (refusal) {
      std::string_view base = withoutExtension(hostLastComponent(style, readTarget.text()));
      refusal->path =
          HostPath(joinHostPath(style, targetDirectory.text(), std::string(base) + ".$$$"));
    }
  } else {
    return {};
  }
  (void)files.remove(kListFileName);  // A dry run leaves no work file behind.
  if (candidates)
    candidates->removeWorkFile();
  return failRefused(couldNotMakeBackupMessage(backup), kStatusCannotOpen, std::move(refusal));
}

// Lists the download directories and every file in them, into the quick mode's table or
// the slow mode's sorted list file, with the names the board sees only under aliases.
Outcome<> listNames(DosFiles& files, const RunOptions& options, const std::string& areaFileName,
                    const HostPath& configurationFile, AliasCandidates& candidates,
                    std::optional<FileNameTable>& table, NameList& directoryList,
                    NamedDirectories& namedDirectories, std::uint32_t& nameCount) {
  Host& host = files.host();
  if (options.usePathList) {
    if (Outcome<> collected = collectPathListDirectories(files, directoryList, options.pathListFile,
                                                         &namedDirectories);
        !collected)
      return collected;
  } else {
    // An empty name would open the working directory: the reason is PCBOARD.DAT's line.
    if (areaFileName.empty())
      return failNameNotGiven(errorOpeningMessage(areaFileName), configurationFile, kAreaFileLine);
    NameList downloadPathFileList;
    if (Outcome<> collected = collectDownloadPathFiles(files, areaFileName, downloadPathFileList);
        !collected)
      return collected;
    if (Outcome<> collected = collectDownloadDirectories(files, directoryList, downloadPathFileList,
                                                         &namedDirectories);
        !collected)
      return collected;
  }
  host.write(Stream::kOut, "Building system file list.\n");
  Outcome<> built =
      options.quickMode
          ? table->build(files, directoryList, nameCount, &namedDirectories, &candidates)
          : SortedNameFile::build(files, directoryList, kListFileName, nameCount, &namedDirectories,
                                  &candidates);
  if (!built)
    return built;
  host.write(Stream::kOut, "Sorting system file list.\n");
  if (options.quickMode) {
    table->sort(nameCount);
  } else if (Outcome<> sorted = SortedNameFile::sort(files, kListFileName, nameCount); !sorted) {
    return sorted;
  }
  if (Outcome<> finished = candidates.finish(); !finished)
    return finished;
  // Download directories that hold no file at all are disks that are not there, not a
  // board without files: every entry would be dropped as gone.
  if (nameCount == 0)
    return fail(std::string(kNoFilesFoundMessage), kStatusNoDirectories);
  return {};
}

}  // namespace

std::string backupName(std::string_view downloadFileName) {
  std::size_t part = downloadFileName.find_last_of("\\/:");
  part = part == std::string_view::npos ? 0 : part + 1;
  return std::string(downloadFileName.substr(0, part)) +
         std::string(withoutExtension(downloadFileName.substr(part))) + ".OLD";
}

std::string copyName(std::string_view downloadFileName) {
  std::string backup = backupName(downloadFileName);
  return backup.substr(0, backup.size() - 4) + ".$$$";
}

Outcome<> runSiftlist(Host& host, const std::vector<std::string>& arguments) {
  if (Outcome<> answered = answerInformationOption(arguments); !answered)
    return answered;
  std::int64_t startTime = host.now();
  std::uint32_t nameCount = 0;
  NameList directoryList;
  NamedDirectories namedDirectories;

  host.write(Stream::kOut, kBanner);
  DosFiles files(host);
  RunOptions options;
  CutoffDate cutoff;
  if (Outcome<> read = readCommandLine(files, arguments, options, cutoff); !read)
    return read;
  // DOWNLOAD.$$$ and the work files are made here: a directory that others can write is no
  // place for them.
  if (Outcome<> held = files.holdCurrentDirectory(); !held)
    return held;
  // Two runs in one directory would share the work files: one would empty the file that
  // the other is about to put in the download file's place.
  if (host.lockDirectory(files.currentDirectory()) == LockResult::kBusy)
    return fail(std::string(kAlreadyRunningMessage), kStatusCannotOpen);

  // The table is set up before anything is read, so a short memory shows at once.
  std::optional<FileNameTable> table;
  if (options.quickMode) {
    Outcome<FileNameTable> created = FileNameTable::create(host);
    if (!created)
      return unexpected(std::move(created).error());
    table.emplace(std::move(*created));
  }

  host.write(Stream::kOut, "Reading BBS Information.\n");
  std::string areaFileName;
  std::string downloadFileName;
  Outcome<HostPath> configuration = readBbsConfiguration(files, areaFileName, downloadFileName);
  if (!configuration)
    return unexpected(std::move(configuration).error());
  const HostPath& configurationFile = *configuration;

  // The files that the board sees only under aliases: in memory with quick mode's list, and
  // past a fixed bound in a work file of their own with slow mode's.
  std::optional<AliasCandidates> candidates;
  if (options.existenceScan && options.quickMode)
    candidates.emplace(files);
  else if (options.existenceScan)
    candidates.emplace(files, kAliasMemoryBound);
  if (options.existenceScan) {
    if (Outcome<> listed = listNames(files, options, areaFileName, configurationFile, *candidates,
                                     table, directoryList, namedDirectories, nameCount);
        !listed)
      return listed;
  }

  FilterSettings settings;
  settings.dateFilter = options.dateFilter;
  settings.existenceScan = options.existenceScan;
  settings.cutoff = cutoff;
  settings.dryRun = options.dryRun;
  std::optional<SortedNameFile> sortedList;
  std::optional<AliasFittingLookup> withAliases;
  NameLookup* names = nullptr;
  if (options.existenceScan && options.quickMode) {
    names = &withAliases.emplace(*table, *candidates);
  } else if (options.existenceScan) {
    sortedList.emplace(files, kListFileName, nameCount);
    names = &withAliases.emplace(*sortedList, *candidates);
  }
  if (downloadFileName.empty())
    return failNameNotGiven(couldNotOpenFileMessage(downloadFileName), configurationFile,
                            kDownloadFileLine);
  DownloadFilter filter(files, settings, names);
  if (Outcome<> opened = filter.open(downloadFileName); !opened)
    return opened;
  // A run that ended between its last two renames left the file it replaced under a hidden
  // name: it becomes the backup before this run changes anything.
  if (!options.dryRun) {
    if (Outcome<> settled = settleEarlierRun(files, filter.handover().board); !settled)
      return settled;
  }
  if (Outcome<> filtered = filter.filter(downloadFileName, kOutputFileName); !filtered)
    return filtered;
  if (namedDirectories.anyUnseen() && !options.allowMissing) {
    if (filter.filesMissing() > 0)
      return failUnseenDirectories(files, namedDirectories.unseen(directoryList), !options.dryRun,
                                   filter.handover().written, candidates);
    // What nodes append from now on is judged without the unseen directory's files.
    filter.keepMissingFiles();
  }
  if (options.dryRun) {
    if (Outcome<> replaceable =
            checkReplaceable(files, downloadFileName, filter.handover().board.target, candidates);
        !replaceable)
      return replaceable;
    // Nothing was written, so nothing is backed up or replaced, and a DOWNLOAD.$$$ left by
    // an earlier run stays as it is.
    host.write(Stream::kOut, "\nDry run: nothing was changed.\n");
  } else if (Outcome<> replaced = replaceAndReport(files, filter, downloadFileName); !replaced) {
    return replaced;
  }
  // The slow mode's list goes after every run, a dry one too.
  (void)files.remove(kListFileName);
  if (candidates)
    candidates->removeWorkFile();

  host.write(Stream::kOut,
             "Time Elapsed:  " + std::to_string(host.now() - startTime) + " seconds.\n\n");
  return {};
}

int finishRun(Host& host, const Outcome<>& outcome) {
  if (outcome)
    return kStatusComplete;
  const Failure& failure = outcome.error();
  host.write(failure.stream, failureText(failure));
  return failure.status;
}

}  // namespace siftlist
