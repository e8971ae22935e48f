// The system file list as the existence scan searches it, in memory or on disk.
#ifndef SIFTLIST_FILELIST_NAME_LOOKUP_H_
#define SIFTLIST_FILELIST_NAME_LOOKUP_H_

#include <string>
#include <string_view>

#include "dos/failure.h"
#include "host/host.h"

namespace siftlist {

class NameLookup {
 public:
  virtual ~NameLookup() = default;
  /// Makes the list ready to search: opens the file that holds it, if one does.
  virtual DosResult<> prepare() { return {}; }
  /// The name of the file that holds the list, for a message; empty when none does.
  virtual std::string_view fileName() const { return {}; }
  /// True when the list holds exactly `name`. A search that cannot be answered (the file
  /// that holds the list could not be read) answers true, so that nothing is dropped on its
  /// word, and keeps the failure for searchFailure(); every later search then answers true
  /// without reading. A search answers with a flag alone: it is made once an entry, and a
  /// failure handed back by each would cost more than the search.
  virtual bool contains(std::string_view name) = 0;
  /// Why a search could not be answered, once one could not; none while every search was.
  /// The caller looks after the searches of each span it judges, before it writes or shows
  /// anything that they judged, and ends the run with it.
  virtual const Failure* searchFailure() const { return nullptr; }
  /// True when contains may now be called from several threads at once: it reads only
  /// memory that no call changes, and cannot fail.
  virtual bool sharedSearch() const { return false; }
};

}  // namespace siftlist

#endif  // SIFTLIST_FILELIST_NAME_LOOKUP_H_
