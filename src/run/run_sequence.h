// The run from start to end: every phase once, in order, then the replacement and report.
#ifndef SIFTLIST_RUN_RUN_SEQUENCE_H_
#define SIFTLIST_RUN_RUN_SEQUENCE_H_

#include <string>
#include <string_view>
#include <vector>

#include "host/host.h"

namespace siftlist {

/// The name the previous download file is kept under: the file-name part cut at its first
/// '.' after any leading dots, then ".OLD".
std::string backupName(std::string_view downloadFileName);

/// The name of the copy made beside the download file when the new content lies on another
/// file system: the file-name part cut as for the backup, then ".$$$".
std::string copyName(std::string_view downloadFileName);

/// Prunes the board's download file once. Returns after a complete run, whose exit status
/// is 0; every failure ends the run through the host with its own message and status.
void runSiftlist(Host& host, const std::vector<std::string>& arguments);

}  // namespace siftlist

#endif  // SIFTLIST_RUN_RUN_SEQUENCE_H_
