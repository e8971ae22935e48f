// The one pass over the download file that drops old entries and entries for missing files.
#ifndef SIFTLIST_FILTER_LINE_FILTER_H_
#define SIFTLIST_FILTER_LINE_FILTER_H_

#include <cstdint>
#include <string_view>

#include "filelist/file_name_table.h"
#include "platform/dos_files.h"
#include "run/run_options.h"

namespace siftlist {

/// What one entry of the download file is: its date (field 3) and file name (field 5).
enum class Verdict { kKeep, kTooOld, kMissing };

/// True when the date field names a day before the cutoff. A date of fewer than three
/// parts cannot be judged and is not too old.
bool isTooOld(std::string_view dateField, const CutoffDate& cutoff);

/// Reads the download file, writes every entry that passes both tests to the output file
/// with CR LF line ends, synced to disk, and prints the counts. In slow mode with the scan
/// on, the names are looked up in the sorted list file. Ends the run when a file cannot be
/// opened, the download file cannot be read, or the output cannot be fully written.
void filterDownloadFile(DosFiles& files, const RunOptions& options, const CutoffDate& cutoff,
                        std::string_view listFileName, std::string_view downloadFileName,
                        std::string_view outputFileName, const FileNameTable* table,
                        std::uint32_t nameCount);

}  // namespace siftlist

#endif  // SIFTLIST_FILTER_LINE_FILTER_H_
