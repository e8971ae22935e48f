// The one order of file names that every sort and lookup of the system file list uses.
#ifndef SIFTLIST_FILELIST_NAME_ORDER_H_
#define SIFTLIST_FILELIST_NAME_ORDER_H_

#include <array>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "discovery/name_list.h"
#include "platform/dos_files.h"

namespace siftlist {

/// Every name is held in 13 bytes: up to 12 characters and a NUL (or space padding on disk).
inline constexpr std::size_t kNameSlotSize = 13;
inline constexpr std::size_t kLongestName = kNameSlotSize - 1;

/// One name, NUL-terminated and zero-filled, so that memcmp over the whole slot gives the
/// name order: bytes compared as unsigned values, a name before any longer one it begins.
struct NameSlot {
  std::array<char, kNameSlotSize> bytes;
};
static_assert(sizeof(NameSlot) == kNameSlotSize);

inline bool operator<(const NameSlot& a, const NameSlot& b) {
  return std::memcmp(a.bytes.data(), b.bytes.data(), kNameSlotSize) < 0;
}

/// Stores a name of at most 12 characters in a slot, zero-filled after it.
void storeName(NameSlot& slot, std::string_view name);

/// The name that a slot holds.
std::string_view slotName(const NameSlot& slot);

/// Lists the plain files of every directory-list entry, newest entry first, as the pattern
/// entry + "*.*", and hands each name to `take`. Entries that begin with '%' are passed
/// over when `skipIndexLines`. Ends the run when a directory exists but cannot be read.
template <typename Take>
void listDirectoryFiles(DosFiles& files, NameList& directoryList, bool skipIndexLines,
                        Take take);

void failUnreadableDirectory(DosFiles& files, const std::string& entry);

template <typename Take>
void listDirectoryFiles(DosFiles& files, NameList& directoryList, bool skipIndexLines,
                        Take take) {
  std::vector<DosEntry> entries;
  bool done = directoryList.first();
  while (!done) {
    const std::string& entry = directoryList.current();
    if (!(skipIndexLines && !entry.empty() && entry[0] == '%')) {
      if (files.list(entry + "*.*", ListFilter::kPlainFiles, entries) != IoStatus::kOk)
        failUnreadableDirectory(files, entry);
      for (const DosEntry& file : entries)
        take(file.name);
    }
    done = directoryList.next() != 0;
  }
}

}  // namespace siftlist

#endif  // SIFTLIST_FILELIST_NAME_ORDER_H_
