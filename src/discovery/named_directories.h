// The download directories that the board's files name, and whether the build could see
// each of them.
#ifndef SIFTLIST_DISCOVERY_NAMED_DIRECTORIES_H_
#define SIFTLIST_DISCOVERY_NAMED_DIRECTORIES_H_

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "discovery/name_list.h"

namespace siftlist {

/// A named directory that the build could not see, as the run reports it.
struct UnseenDirectory {
  std::string entry;    // Its directory list entry.
  std::string namedIn;  // The download path file, index file or path list file that named it.
  std::string reason;   // Why its text cannot name it as meant; empty when the text is sound.
};

/// The directory list entries that name a download directory of the board: the directory
/// lines of the download path files, the directories that index files give, and with -l
/// the lines of the path list file. An entry whose files were never seen (a disk that is
/// not mounted, a share that is offline, a mistyped line) must not make its entries look
/// gone, so each is judged: seen, or not.
class NamedDirectories {
 public:
  /// Names a download directory by its directory list entry, as the file `namedIn` does;
  /// the first file to name an entry is the one reported.
  void add(std::string_view entry, std::string_view namedIn);
  /// Names a download directory whose text cannot name it as meant (no separator at its
  /// end), so it is not seen however it lists; `reason` says so.
  void addUnseen(std::string_view entry, std::string_view namedIn, std::string_view reason);
  /// The build's verdict on one directory list entry; entries that name nothing are passed
  /// over.
  void listed(std::string_view entry, bool seen);
  /// True when some named directory could not be seen.
  bool anyUnseen() const;
  /// The named entries that could not be seen, each once, in directory list order.
  std::vector<UnseenDirectory> unseen(const NameList& directoryList) const;

 private:
  struct Named {
    bool seen = true;
    std::string namedIn;
    std::string reason;
  };
  std::unordered_map<std::string, Named> named_;
};

}  // namespace siftlist

#endif  // SIFTLIST_DISCOVERY_NAMED_DIRECTORIES_H_
