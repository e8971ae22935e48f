// Takes the area file name and the download file name from PCBOARD.DAT.
#ifndef SIFTLIST_DISCOVERY_BBS_CONFIGURATION_H_
#define SIFTLIST_DISCOVERY_BBS_CONFIGURATION_H_

#include <string>

#include "dos/dos_files.h"
#include "dos/failure.h"

namespace siftlist {

/// The lines of PCBOARD.DAT that name the area file and the download file.
inline constexpr int kAreaFileLine = 31;
inline constexpr int kDownloadFileLine = 46;

/// Finds PCBOARD.DAT in the current directory or along PATH and fills the two names from
/// its lines 31 and 46, exactly as read; a file that ends early leaves them empty. Gives
/// PCBOARD.DAT's full path; fails when PCBOARD.DAT cannot be found, trusted, opened or read
/// to its end.
Outcome<HostPath> readBbsConfiguration(DosFiles& files, std::string& areaFileName,
                                       std::string& downloadFileName);

/// The failure for a name that PCBOARD.DAT's line `line` left empty, which opens nothing:
/// `message` is the open's own, and the line after it points at PCBOARD.DAT's line in
/// place of the host's reason for the empty name.
unexpected<Failure> failNameNotGiven(std::string message, const HostPath& configurationFile,
                                     int line);

}  // namespace siftlist

#endif  // SIFTLIST_DISCOVERY_BBS_CONFIGURATION_H_
