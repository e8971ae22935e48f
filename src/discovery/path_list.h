// Collects the directories to scan from the operator's path list file, with every
// subdirectory of each.
#ifndef SIFTLIST_DISCOVERY_PATH_LIST_H_
#define SIFTLIST_DISCOVERY_PATH_LIST_H_

#include <set>
#include <string_view>
#include <tuple>

#include "discovery/name_list.h"
#include "discovery/named_directories.h"
#include "dos/dos_files.h"
#include "dos/failure.h"

namespace siftlist {

/// Orders directory identities, so that a set of them finds one in logarithmic time.
struct DirectoryIdentityOrder {
  bool operator()(const DirectoryIdentity& a, const DirectoryIdentity& b) const {
    return std::tie(a.device, a.inode) < std::tie(b.device, b.inode);
  }
};
/// The directories (device and inode) that the walks of a run have entered.
using EnteredDirectories = std::set<DirectoryIdentity, DirectoryIdentityOrder>;

/// Walks the tree of every directory that the path list file names, one per line; empty
/// and blank-led lines are passed over and one trailing backslash is removed. Fails when the
/// file cannot be opened or read, or a directory cannot be read or judged; the directories
/// entered before stay in the list. Each line's directory list entry is named in `named`,
/// when given.
Outcome<> collectPathListDirectories(DosFiles& files, NameList& directoryList,
                                     const HostPath& pathListFile,
                                     NamedDirectories* named = nullptr);

/// Enters `path` plus a backslash in the list (once) and walks its subdirectories depth
/// first, in listing order. A directory (device and inode) already in `entered` (reached
/// before by another path, or a link loop) is not entered again. Fails when a directory
/// exists but cannot be read, or its identity cannot be judged: the walk stops there.
Outcome<> walkDirectoryTree(DosFiles& files, std::string_view path, NameList& directoryList,
                            EnteredDirectories& entered);
/// The same for one walk on its own.
inline Outcome<> walkDirectoryTree(DosFiles& files, std::string_view path,
                                   NameList& directoryList) {
  EnteredDirectories entered;
  return walkDirectoryTree(files, path, directoryList, entered);
}

}  // namespace siftlist

#endif  // SIFTLIST_DISCOVERY_PATH_LIST_H_
