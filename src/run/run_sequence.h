// The run from start to end: every phase once, in order, then the replacement and report.
#ifndef SIFTLIST_RUN_RUN_SEQUENCE_H_
#define SIFTLIST_RUN_RUN_SEQUENCE_H_

#include <string>
#include <string_view>
#include <vector>

#include "dos/failure.h"
#include "host/host.h"

namespace siftlist {

/// The name the previous download file is kept under: the file-name part cut at its first
/// '.' after any leading dots, then ".OLD".
std::string backupName(std::string_view downloadFileName);

/// The name of the copy made beside the download file when the new content lies on another
/// file system: the file-name part cut as for the backup, then ".$$$".
std::string copyName(std::string_view downloadFileName);

/// Prunes the board's download file once. Succeeds after a complete run; otherwise gives
/// what ended the run (--help and --version included), everything printed before it
/// printed already and nothing of its own text printed yet.
Outcome<> runSiftlist(Host& host, const std::vector<std::string>& arguments);

/// The run's one door out: prints what ended it, the text of its failure on its stream, and
/// gives the status the process ends with, 0 after a complete run.
int finishRun(Host& host, const Outcome<>& outcome);

}  // namespace siftlist

#endif  // SIFTLIST_RUN_RUN_SEQUENCE_H_
