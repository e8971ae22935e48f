// The system file list held on disk: DLX.$$$ written, sorted into 13-byte records through
// DLX.SRT, and searched in place.
#ifndef SIFTLIST_FILELIST_SORTED_NAME_FILE_H_
#define SIFTLIST_FILELIST_SORTED_NAME_FILE_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "discovery/name_list.h"
#include "discovery/named_directories.h"
#include "dos/dos_files.h"
#include "dos/failure.h"
#include "filelist/alias_candidates.h"
#include "filelist/name_lookup.h"
#include "filelist/name_order.h"

namespace siftlist {

/// The sort's temporary file; it takes the list file's name when the sort is complete.
inline constexpr std::string_view kSortFileName = "DLX.SRT";

class SortedNameFile : public NameLookup {
 public:
  /// Writes the name of every plain file of the directory list to the list file, one per
  /// CR LF line, and sets `nameCount`. '%' entries are passed over. Fails when the list file
  /// cannot be created or written (a list written in part is removed), the list is empty (the
  /// empty list file stays), a directory is unreadable, or the candidates' work file cannot
  /// be written.
  /// Tells `named`, when given, whether each entry's directory could be seen, and gives
  /// `candidates`, when given, the files listed only under an alias.
  static Outcome<> build(DosFiles& files, const NameList& directoryList,
                         std::string_view listFileName, std::uint32_t& nameCount,
                         NamedDirectories* named = nullptr, AliasCandidates* candidates = nullptr);

  /// Turns the list file into sorted 13-byte records, blank-padded: one read of it puts
  /// each name in one of 25 buckets of first bytes, and each bucket is sorted and written in
  /// turn, its progress dot shown as it goes. Fails when anything cannot be read or written,
  /// or a bucket is full (at that bucket's turn, after the dots before it).
  static Outcome<> sort(DosFiles& files, std::string_view listFileName, std::uint32_t nameCount);

  /// Searches the sorted records that `reader` (open on the list file) holds.
  SortedNameFile(DosFiles& files, std::string_view listFileName, std::unique_ptr<ByteSource> reader,
                 std::uint32_t nameCount);
  /// Searches the sorted records of the list file, opened by prepare().
  SortedNameFile(DosFiles& files, std::string_view listFileName, std::uint32_t nameCount);
  ~SortedNameFile() override;
  SortedNameFile(const SortedNameFile&) = delete;
  SortedNameFile& operator=(const SortedNameFile&) = delete;

  /// True when a record holds exactly `name`. A binary search of the records on disk,
  /// whose top levels are read into a cache of fixed size at the first lookup; a list that
  /// the cache holds whole is read into it in order and searched there alone. A read that
  /// fails answers true and keeps the failure (the list file could not be read), as
  /// NameLookup says.
  bool contains(std::string_view name) override;
  const Failure* searchFailure() const override;

  /// Once the cache is read, while it holds every record a search can reach (a list of at
  /// most 131,072 names): the file is read no more.
  bool sharedSearch() const override;
  DosResult<> prepare() override;
  std::string_view fileName() const override { return listFileName_; }

 private:
  // False, the failure kept, when the list file could not be read.
  bool loadCache();
  bool readKey(std::uint32_t index, SlotKey& key);
  bool flatContains(const SlotKey& key) const;

  DosFiles& files_;
  std::string listFileName_;
  std::unique_ptr<ByteSource> reader_;
  std::uint32_t nameCount_;
  struct FreeCache {
    void operator()(SlotKey* cache) const;
  };
  // Node n of the search tree at cache_[n]; or, for a list that fits whole (`flat_`), its
  // records in order.
  std::unique_ptr<SlotKey[], FreeCache> cache_;
  SlotKey last_{};
  bool loaded_ = false;
  bool flat_ = false;
  std::optional<Failure> failure_;  // Why a search could not be answered, once one could not.
};

}  // namespace siftlist

#endif  // SIFTLIST_FILELIST_SORTED_NAME_FILE_H_
