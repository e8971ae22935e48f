// The pass over the download file that drops old entries and entries for missing files,
// keeping every entry that the board appends while it runs.
#ifndef SIFTLIST_FILTER_DOWNLOAD_FILTER_H_
#define SIFTLIST_FILTER_DOWNLOAD_FILTER_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dos/dos_files.h"
#include "dos/failure.h"
#include "filelist/name_lookup.h"
#include "filter/cutoff_date.h"
#include "filter/download_reader.h"
#include "filter/entry_judge.h"
#include "filter/late_entry_sink.h"
#include "filter/writer_watch.h"
#include "host/work_pool.h"
#include "host/writer_wait.h"

namespace siftlist {

/// Filters one download file into a new one. It keeps the download file open and locked
/// from the first open to the end of the run, so that the entries a board node appends at any
/// moment are taken: before the replacement into the new file, after it by carrying them.
class DownloadFilter {
 public:
  /// `names` is searched by the existence scan; it may be null when the scan is off.
  DownloadFilter(DosFiles& files, const FilterSettings& settings, NameLookup* names);

  /// Opens the download file for the pass: one host file must answer to its name, its
  /// directories and owner must be the board's own, and it is locked against other runs. Fails
  /// when it cannot be opened, is another run's, or the checks fail.
  Outcome<> open(std::string_view downloadFileName);

  /// Reads the download file (opened first, where `open` was not called) to its end, writes
  /// every entry that passes both tests to the output file with CR LF line ends, takes what
  /// the board appends until no process holds the file open for writing, prints the counts
  /// and syncs the output to disk. A dry run creates no output, prints the dropped entries
  /// before the counts and waits for nobody. Fails when a file cannot be opened, the
  /// download file stays in use, cannot be read, or the output cannot be fully written; what
  /// was printed before stays printed, and an output already made stays behind as written.
  Outcome<> filter(std::string_view downloadFileName, std::string_view outputFileName);

  /// After the new file took the download file's name: waits a while for nodes that still
  /// hold the old file open for writing, then appends what they added, judged by the same
  /// tests, through `sink` to the end of the new download file. Fails when the old file
  /// cannot be read (`backupName` is its name then) or the new one cannot be written.
  /// True when, after the wait, the host tells that a process still holds the old file open
  /// for writing: what it adds from then on stays in the backup.
  Outcome<bool> carry(std::string_view backupName, LateEntrySink& sink);

  /// Entries whose file is not in the name list, counted by `filter`.
  std::uint32_t filesMissing() const { return counts_.filesMissing; }
  /// From now on an entry whose file is not in the name list is kept: the run found a
  /// download directory it could not see, so such a file is not known to be gone.
  void keepMissingFiles() { judge_.keepMissingFiles(); }

  /// The download file as it was read and the output as it was written, for their
  /// replacement; `read` stays open while this filter lives.
  const ReadAndWritten& handover() const { return handover_; }

 private:
  /// A run of whole lines handed to a work thread, and what judging it gave.
  struct SharedSpan {
    std::string text;  // The lines as read.
    Judged judged;
  };

  /// Takes every complete line the file holds now, judged, to `write`: while the work is
  /// shared, runs of whole lines are judged on the work threads. Fails when a read failed.
  template <typename Write>
  Outcome<> takeLines(Write&& write, std::string_view name);
  /// Judges a span: on a work thread where it is a run of whole lines and the lookups allow,
  /// else here once every earlier run is taken. Fails when a search of the list could not be
  /// answered; nothing of the span is taken then.
  template <typename Write>
  Outcome<> judge(Write&& write, std::string_view span, SpanKind kind);
  /// True when runs of lines may be judged on the work threads now.
  bool shared() const;
  /// Takes the runs judged on the work threads, oldest first, until at most `left` are still
  /// being judged.
  template <typename Write>
  void takeJudged(Write&& write, std::size_t left);
  /// Takes what judging a span gave, in the file's order: its counts are added, its kept
  /// entries go to `write`, and a dry run's dropped ones to what is printed before the counts.
  template <typename Write>
  void take(Write&& write, const Judged& judged);
  /// Adds dropped entries, each with its line end, to what is printed before the counts.
  void addShown(std::string_view shown);
  /// An empty buffer, one of a run taken where there is one.
  std::string spareBuffer();
  /// Keeps the buffer of a run taken for the next.
  void spare(std::string& buffer);
  /// Takes the unfinished last line as complete, where there is one.
  template <typename Write>
  Outcome<> takeLastLine(Write&& write);
  /// The counts printed after the pass, a line for each test that ran.
  std::string countsReport() const;
  /// The failure for the file `name` whose reading failed with `error`.
  unexpected<Failure> failRead(std::string_view name, const IoError& error);

  DosFiles& files_;
  Host& host_;
  FilterSettings settings_;
  NameLookup* names_;
  EntryJudge judge_;
  EntryCounts counts_;  // Of the spans taken.
  std::unique_ptr<ByteSource> input_;
  std::unique_ptr<DownloadReader> reader_;
  std::optional<WriterWatch> watch_;  // Once the download file is open.
  ReadAndWritten handover_;
  std::string dropped_;  // The dry run's lines not yet printed.
  // While the download file is first read: the threads that judge runs of its lines, and the
  // runs handed to them, taken back in the file's order.
  std::unique_ptr<WorkPool> pool_;
  std::unique_ptr<InOrder<SharedSpan>> judging_;
  // Buffers of runs taken, used again: fresh ones would cost the host new zeroed pages.
  std::vector<std::string> spare_;
  Judged here_;  // The buffers of the spans judged on this thread, used again.
};

}  // namespace siftlist

#endif  // SIFTLIST_FILTER_DOWNLOAD_FILTER_H_
