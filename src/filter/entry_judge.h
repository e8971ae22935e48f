// The judging of one download entry by its date and file name fields, and the counts of
// what was judged.
#ifndef SIFTLIST_FILTER_ENTRY_JUDGE_H_
#define SIFTLIST_FILTER_ENTRY_JUDGE_H_

#include <cstddef>
#include <cstdint>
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

/// Judges entries by the tests the settings turn on, and counts them.
class EntryJudge {
 public:
  /// `names` is searched by the existence scan; it may be null when the scan is off.
  EntryJudge(const FilterSettings& settings, NameLookup* names);

  /// Counts the line and judges it by the fields it holds: why it is dropped ("old: " or
  /// "gone: "), or null when it is kept.
  const char* dropReason(std::string_view line);

  /// From now on an entry whose file is not in the name list is kept: the run found a
  /// download directory it could not see, so such a file is not known to be gone.
  void keepMissingFiles() { keepMissing_ = true; }

  /// A judge with the same tests and none of the counts, for a share of the lines judged on
  /// another thread.
  EntryJudge share() const;
  /// Adds the counts of a judge that took a share of the lines.
  void addCounts(const EntryJudge& share);

  std::uint32_t linesProcessed() const { return linesProcessed_; }
  std::uint32_t filesMissing() const { return filesMissing_; }
  std::uint32_t deletedByAge() const { return deletedByAge_; }

 private:
  FilterSettings settings_;
  NameLookup* names_;
  std::size_t wantedFields_;
  std::uint32_t linesProcessed_ = 0;
  std::uint32_t filesMissing_ = 0;
  std::uint32_t deletedByAge_ = 0;
  bool keepMissing_ = false;
};

}  // namespace siftlist

#endif  // SIFTLIST_FILTER_ENTRY_JUDGE_H_
