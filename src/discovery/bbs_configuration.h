// Takes the area file name and the download file name from PCBOARD.DAT.
#ifndef SIFTLIST_DISCOVERY_BBS_CONFIGURATION_H_
#define SIFTLIST_DISCOVERY_BBS_CONFIGURATION_H_

#include <string>

#include "platform/dos_files.h"

namespace siftlist {

/// Finds PCBOARD.DAT in the current directory or along PATH and fills the two names from
/// its lines 31 and 46, exactly as read; a file that ends early leaves them empty. Ends
/// the run when PCBOARD.DAT cannot be found or opened.
void readBbsConfiguration(DosFiles& files, std::string& areaFileName,
                          std::string& downloadFileName);

}  // namespace siftlist

#endif  // SIFTLIST_DISCOVERY_BBS_CONFIGURATION_H_
