// The switches and the age cutoff that the command line sets and every phase reads.
#ifndef SIFTLIST_RUN_RUN_OPTIONS_H_
#define SIFTLIST_RUN_RUN_OPTIONS_H_

#include <string>

#include "filter/cutoff_date.h"
#include "host/host_path.h"

namespace siftlist {

struct RunOptions {
  bool quickMode = true;      // Off with -s: the system file list is kept on disk.
  bool dateFilter = false;    // On with -o or -p: entries before the cutoff are dropped.
  bool usePathList = false;   // On with -l: directories come from the path list file.
  bool existenceScan = true;  // Off with -n: no entry is dropped for a missing file.
  bool dryRun = false;        // On with --dry-run: the dropped entries are shown, not dropped.
  bool allowMissing = false;  // On with --allow-missing: gone entries drop past unseen areas.
  HostPath pathListFile;      // Full path of the path list file found, with -l.
};

}  // namespace siftlist

#endif  // SIFTLIST_RUN_RUN_OPTIONS_H_
