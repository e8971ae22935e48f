// Collects the board's download directories from the area file, the download path files
// and their index files.
#ifndef SIFTLIST_DISCOVERY_DOWNLOAD_PATHS_H_
#define SIFTLIST_DISCOVERY_DOWNLOAD_PATHS_H_

#include <string_view>

#include "discovery/name_list.h"
#include "discovery/named_directories.h"
#include "dos/dos_files.h"
#include "dos/failure.h"

namespace siftlist {

/// Adds the download path file named on every 33rd line of the area file, once each;
/// empty names and "." are passed over. Fails when the area file cannot be opened or read
/// to its end.
Outcome<> collectDownloadPathFiles(DosFiles& files, std::string_view areaFileName,
                                   NameList& downloadPathFileList);

/// Adds every directory line of the download path files, every directory field of the index
/// files that their '%' lines name, and each '%' line itself, once each. Fails when there is
/// no download path file, or one of the files cannot be opened or read; what was added
/// before stays added. Each directory line and index file directory is named in `named`,
/// when given.
Outcome<> collectDownloadDirectories(DosFiles& files, NameList& directoryList,
                                     const NameList& downloadPathFileList,
                                     NamedDirectories* named = nullptr);

}  // namespace siftlist

#endif  // SIFTLIST_DISCOVERY_DOWNLOAD_PATHS_H_
