// The scan of the download directories.
#include "filelist/directory_scan.h"

#include "platform/fatal.h"

namespace siftlist {

void failUnreadableDirectory(DosFiles& files, const std::string& entry) {
  // Files of a directory that cannot be read are not known to be gone: stop before the
  // download file is touched.
  failRefused(files.host(), "\n ERROR: Could not read directory: " + entry + "\n",
              kStatusCannotOpen);
}

}  // namespace siftlist
