// The pass over the download file that drops old entries and entries for missing files,
// keeping every entry that the board appends while it runs.
#ifndef SIFTLIST_FILTER_DOWNLOAD_FILTER_H_
#define SIFTLIST_FILTER_DOWNLOAD_FILTER_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "filelist/name_lookup.h"
#include "filter/cutoff_date.h"
#include "filter/download_reader.h"
#include "platform/dos_files.h"
#include "platform/file_replacement.h"
#include "platform/writer_wait.h"

namespace siftlist {

/// The tests that judge an entry, and how the filter takes the board's appends.
struct FilterSettings {
  bool dateFilter = false;    // Entries dated before the cutoff are dropped.
  bool existenceScan = true;  // Entries whose file is not in the name list are dropped.
  CutoffDate cutoff;
  /// Changes nothing: no output file is created, and each entry that would be dropped is
  /// printed on standard output instead, "old: " or "gone: " and the entry as read. The
  /// download file is read once to its end, and no writer is waited for, since nothing takes
  /// its place.
  bool dryRun = false;
};

/// Where no host can tell about writers, a file unchanged this long has none.
inline constexpr std::int64_t kStillNanoseconds = 200'000'000;
/// After the replacement, how long writers are held out of the old file before it is taken
/// as finished: a node that looked the download file's name up just before the rename and
/// opens the old file only now shows up meanwhile.
inline constexpr int kCarryHoldMilliseconds = 2;

/// True when the date field names a day before the cutoff. A date of fewer than three
/// parts cannot be judged and is not too old.
bool isTooOld(std::string_view dateField, const CutoffDate& cutoff);

/// Filters one download file into a new one. It keeps the download file open and locked
/// from the first open to the end of the run, so that the entries a board node appends at any
/// moment are taken: before the replacement into the new file, after it by carrying them.
class DownloadFilter : public LateEntries {
 public:
  /// `names` is searched by the existence scan; it may be null when the scan is off.
  DownloadFilter(DosFiles& files, const FilterSettings& settings, NameLookup* names);

  /// Reads the download file to its end, writes every entry that passes both tests to the
  /// output file with CR LF line ends, takes what the board appends until no process holds
  /// the file open for writing, prints the counts and syncs the output to disk. A dry run
  /// creates no output, prints the dropped entries before the counts and waits for nobody.
  /// Ends the run
  /// when a file cannot be opened, the download file is locked by another run or stays in use,
  /// cannot be read, or the output cannot be fully written.
  void filter(std::string_view downloadFileName, std::string_view outputFileName);

  /// After the new file took the download file's name: waits a while for nodes that still
  /// hold the old file open for writing, then appends what they added, judged by the same
  /// tests, through `sink` to the end of the new download file. Ends the run when the old
  /// file cannot be read (`backupName` is its name then) or the new one cannot be written.
  /// True when, after the wait, the host tells that a process still holds the old file open
  /// for writing: what it adds from then on stays in the backup.
  bool carry(std::string_view backupName, LateEntrySink& sink) override;

  /// Entries whose file is not in the name list, counted by `filter`.
  std::uint32_t filesMissing() const { return filesMissing_; }
  /// From now on an entry whose file is not in the name list is kept: the run found a
  /// download directory it could not see, so such a file is not known to be gone.
  void keepMissingFiles() { keepMissing_ = true; }

  /// The download file as it was read and the output as it was written, for their
  /// replacement; `read` stays open while this filter lives.
  const ReadAndWritten& handover() const { return handover_; }

 private:
  /// Counts the line and judges it by the fields it holds: why it is dropped, or none.
  const char* dropReason(std::string_view line);
  bool keeps(std::string_view line);
  /// In a dry run, adds the dropped entry (or a piece of a long one, its line end with the
  /// last) to what is printed before the counts.
  void showDropped(std::string_view why, std::string_view line, bool ends = true);
  /// Takes every complete line the file holds now: `keep` gets those that pass, as
  /// keep(bytes, ends), a long line in pieces of which only the last ends it.
  template <typename Keep>
  void takeLines(Keep&& keep, std::string_view name);
  /// A long line: judged by its head, which goes, with each piece after it, where that
  /// judgement sends it.
  template <typename Keep>
  void beginLongLine(Keep&& keep, std::string_view head);
  template <typename Keep>
  void passPiece(Keep&& keep, std::string_view piece, bool ends);
  /// Takes the unfinished last line as complete, where there is one.
  template <typename Keep>
  void takeLastLine(Keep&& keep);
  /// Reads what the file holds at a moment when no process holds it open for writing: true
  /// when everything read, an unfinished last line included, is then as its writers left it.
  /// Where the host can, writers are held out for `holdMilliseconds` and while the file is
  /// read, and one that tried to open it meanwhile makes the moment no quiet one.
  template <typename Keep>
  bool quietMoment(Keep&& keep, std::string_view name, int holdMilliseconds);
  /// What the host told of writers, or where it cannot tell, what the file's stillness shows.
  WriterState judgeWriters(WriterState told);
  /// True unless the last quiet moment was judged by stillness alone and an unfinished last
  /// line may still be in the middle of its write.
  bool lastLineSettled() const;
  [[noreturn]] void failRead(std::string_view name);

  DosFiles& files_;
  Host& host_;
  FilterSettings settings_;
  NameLookup* names_;
  std::size_t wantedFields_;
  std::unique_ptr<ByteSource> input_;
  std::unique_ptr<DownloadReader> reader_;
  ReadAndWritten handover_;
  std::uint32_t linesProcessed_ = 0;
  std::uint32_t filesMissing_ = 0;
  std::uint32_t deletedByAge_ = 0;
  bool keepMissing_ = false;
  std::string dropped_;  // The dry run's lines not yet printed.
  // Where the pieces of the long line being read go.
  enum class LongLine { kKept, kShown, kDropped };
  LongLine longLine_ = LongLine::kDropped;
  // What the host's stand-in for writers last saw: the size, the modification time and since
  // when both have stayed.
  std::uint64_t stillSize_ = 0;
  std::int64_t stillModified_ = -1;
  std::int64_t stillSince_ = 0;
  std::int64_t stillFor_ = 0;     // How long the file had been still at the last look.
  bool toldByStillness_ = false;  // The last quiet moment was judged by stillness alone.
};

}  // namespace siftlist

#endif  // SIFTLIST_FILTER_DOWNLOAD_FILTER_H_
