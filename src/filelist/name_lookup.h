// The system file list as the existence scan searches it, in memory or on disk.
#ifndef SIFTLIST_FILELIST_NAME_LOOKUP_H_
#define SIFTLIST_FILELIST_NAME_LOOKUP_H_

#include <string>
#include <string_view>

#include "host/host.h"

namespace siftlist {

class NameLookup {
 public:
  virtual ~NameLookup() = default;
  /// Makes the list ready to search: opens the file that holds it, if one does.
  virtual IoResult<> prepare() { return {}; }
  /// The name of the file that holds the list, for a message; empty when none does.
  virtual std::string_view fileName() const { return {}; }
  /// True when the list holds exactly `name`.
  virtual bool contains(std::string_view name) = 0;
  /// True when contains may now be called from several threads at once: it reads only
  /// memory that no call changes, and cannot fail.
  virtual bool sharedSearch() const { return false; }
};

}  // namespace siftlist

#endif  // SIFTLIST_FILELIST_NAME_LOOKUP_H_
