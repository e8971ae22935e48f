// The scan of the download directories: every plain file of each directory-list entry, for
// the system file list to take.
#ifndef SIFTLIST_FILELIST_DIRECTORY_SCAN_H_
#define SIFTLIST_FILELIST_DIRECTORY_SCAN_H_

#include <string>
#include <vector>

#include "discovery/name_list.h"
#include "discovery/named_directories.h"
#include "platform/dos_files.h"
#include "platform/fatal.h"

namespace siftlist {

/// Lists the plain files of every directory-list entry, newest entry first, as the pattern
/// entry + "*.*", and hands each name to `take`. Entries that begin with '%' are passed
/// over when `skipIndexLines`. Ends the run when a directory exists but cannot be read.
/// Tells `named`, when given, whether each entry's directory could be seen.
template <typename Take>
void listDirectoryFiles(DosFiles& files, NameList& directoryList, bool skipIndexLines, Take take,
                        NamedDirectories* named = nullptr);

template <typename Take>
void listDirectoryFiles(DosFiles& files, NameList& directoryList, bool skipIndexLines, Take take,
                        NamedDirectories* named) {
  std::vector<DosEntry> entries;
  bool seen = true;
  bool done = directoryList.first();
  while (!done) {
    const std::string& entry = directoryList.current();
    if (!(skipIndexLines && !entry.empty() && entry[0] == '%')) {
      if (files.list(entry + "*.*", ListFilter::kPlainFiles, entries,
                     named != nullptr ? &seen : nullptr) != IoStatus::kOk)
        failUnreadableDirectory(files.host(), entry);
      if (named != nullptr)
        named->listed(entry, seen);
      for (const DosEntry& file : entries)
        take(file.name);
    }
    done = directoryList.next() != 0;
  }
}

}  // namespace siftlist

#endif  // SIFTLIST_FILELIST_DIRECTORY_SCAN_H_
