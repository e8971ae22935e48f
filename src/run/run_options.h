// The switches and the age cutoff that the command line sets and every phase reads.
#ifndef SIFTLIST_RUN_RUN_OPTIONS_H_
#define SIFTLIST_RUN_RUN_OPTIONS_H_

#include <cstdint>
#include <string>

#include "platform/host_path.h"

namespace siftlist {

struct RunOptions {
  bool quickMode = true;       // Off with -s: the system file list is kept on disk.
  bool dateFilter = false;     // On with -o or -p: entries before the cutoff are dropped.
  bool usePathList = false;    // On with -l: directories come from the path list file.
  bool existenceScan = true;   // Off with -n: no entry is dropped for a missing file.
  HostPath pathListFile;       // Full path of the path list file found, with -l.
};

struct CutoffDate {
  std::int16_t month = 0;  // 1 for January.
  std::int16_t day = 0;
  std::int16_t year = 0;  // Years since 1900: 93 for 1993, 124 for 2024.
};

}  // namespace siftlist

#endif  // SIFTLIST_RUN_RUN_OPTIONS_H_
