// The system file list held in memory: one block of 13-byte slots, sorted once.
#ifndef SIFTLIST_FILELIST_FILE_NAME_TABLE_H_
#define SIFTLIST_FILELIST_FILE_NAME_TABLE_H_

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "discovery/name_list.h"
#include "discovery/named_directories.h"
#include "dos/dos_files.h"
#include "dos/failure.h"
#include "filelist/alias_candidates.h"
#include "filelist/name_lookup.h"
#include "filelist/name_order.h"

namespace siftlist {

/// Memory left unallocated when the table is sized from the free memory.
inline constexpr std::uint32_t kTableReserve = 128000;

class FileNameTable : public NameLookup {
 public:
  /// Allocates, all zero, as many slots as the free memory less the reserve holds (at most
  /// kMostTableSlots). Fails (on standard output, as the quick mode's messages go) when that
  /// comes to none or the allocation fails.
  static Outcome<FileNameTable> create(Host& host);

  /// Fills the first slots with the plain files of every directory-list entry, in listing
  /// order, and sets `nameCount`. Fails when the list is empty, a directory cannot be read,
  /// a name finds the table full, or the candidates' work file cannot be written; the names
  /// stored before stay counted.
  /// Tells `named`, when given, whether each entry's directory could be seen, and gives
  /// `candidates`, when given, the files listed only under an alias.
  Outcome<> build(DosFiles& files, const NameList& directoryList, std::uint32_t& nameCount,
                  NamedDirectories* named = nullptr, AliasCandidates* candidates = nullptr);

  /// Sorts the first `nameCount` slots into name order; they are the list searched then.
  void sort(std::uint32_t nameCount);

  /// True when one of the first `nameCount` (sorted) slots holds exactly `name`.
  bool contains(std::string_view name, std::uint32_t nameCount) const;
  /// True when one of the slots sorted last holds exactly `name`.
  bool contains(std::string_view name) override { return contains(name, sortedCount_); }
  /// The sorted slots are only read.
  bool sharedSearch() const override { return true; }

  std::uint32_t capacity() const { return capacity_; }

 private:
  struct Free {
    void operator()(NameSlot* slots) const { std::free(slots); }
  };

  FileNameTable(std::unique_ptr<NameSlot[], Free> slots, std::uint32_t capacity)
      : slots_(std::move(slots)), capacity_(capacity) {}

  std::unique_ptr<NameSlot[], Free> slots_;
  std::uint32_t capacity_;
  std::uint32_t sortedCount_ = 0;
};

}  // namespace siftlist

#endif  // SIFTLIST_FILELIST_FILE_NAME_TABLE_H_
