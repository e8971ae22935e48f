// The judging of the download file's entries by their date and file name fields, and the
// counts of what was judged.
#ifndef SIFTLIST_FILTER_ENTRY_JUDGE_H_
#define SIFTLIST_FILTER_ENTRY_JUDGE_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "filelist/name_lookup.h"
#include "filter/cutoff_date.h"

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

/// True when the date field names a day before the cutoff. A date of fewer than three
/// parts cannot be judged and is not too old.
bool isTooOld(std::string_view dateField, const CutoffDate& cutoff);

/// How many entries were judged, and how many each test dropped.
struct EntryCounts {
  std::uint32_t linesProcessed = 0;
  std::uint32_t filesMissing = 0;
  std::uint32_t deletedByAge = 0;

  void add(const EntryCounts& more) {
    linesProcessed += more.linesProcessed;
    filesMissing += more.filesMissing;
    deletedByAge += more.deletedByAge;
  }
};

/// What a span of the download file holds, as the download reader hands it out.
enum class SpanKind {
  kLines,      // Whole lines, each ended by its LF, as they stand in the file (nextSpan).
  kLine,       // One line, its CRs dropped, without its LF (next, takePending).
  kLongHead,   // The head of a line longer than kLineHeadBytes, its CRs dropped (next).
  kPiece,      // A piece of the long line whose head came last, not its end (nextPiece).
  kLastPiece,  // The piece that ends that line (nextPiece, takePending).
};

/// What judging a span gave: all that the filter writes, prints and counts of it.
struct Judged {
  /// The kept entries as the new file holds them, each line ended by CR LF; none in a dry run.
  std::string kept;
  /// In a dry run, each dropped entry as it is printed: "old: " or "gone: ", the entry as
  /// read, LF.
  std::string shown;
  EntryCounts counts;
  /// The span ends inside a long line whose end is still to come.
  bool lineOpen = false;
};

/// Judges entries by the tests the settings turn on.
class EntryJudge {
 public:
  /// `names` is searched by the existence scan; it may be null when the scan is off.
  EntryJudge(const FilterSettings& settings, NameLookup* names);

  /// Judges the entries of `span`, which holds what `kind` says, and counts them. An entry is
  /// judged by the fields it holds; a long line by the fields that end within its head, and
  /// its pieces, which are not judged, go where its head went. A run of whole lines gives the
  /// same result on a work thread as on the run's own. `room` lends its buffers, emptied first, so
  /// that judging run after run asks the host for no new memory.
  Judged judge(std::string_view span, SpanKind kind, Judged room = {});

  /// From now on an entry whose file is not in the name list is kept: the run found a
  /// download directory it could not see, so such a file is not known to be gone.
  void keepMissingFiles() { keepMissing_ = true; }

 private:
  /// Where a judged line goes.
  enum class Verdict { kKept, kShown, kDropped };

  /// Why the entry whose fields `fields` holds is dropped ("old: " or "gone: "), or null when
  /// it is kept; counted in `counts`.
  const char* dropReason(std::string_view fields, EntryCounts& counts) const;
  /// Judges `line` by `fields` and adds it where that sends it, its line end with it when
  /// `ends`.
  Verdict judgeLine(std::string_view line, std::string_view fields, bool ends,
                    Judged& judged) const;

  FilterSettings settings_;
  NameLookup* names_;
  std::size_t wantedFields_;
  bool keepMissing_ = false;
  Verdict longLine_ = Verdict::kDropped;  // Where the pieces of the long line being read go.
};

}  // namespace siftlist

#endif  // SIFTLIST_FILTER_ENTRY_JUDGE_H_
