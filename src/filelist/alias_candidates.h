// The files that a DOS emulator shows only under made-up aliases, kept so that a download
// file entry written under such an alias is known to be on the board.
#ifndef SIFTLIST_FILELIST_ALIAS_CANDIDATES_H_
#define SIFTLIST_FILELIST_ALIAS_CANDIDATES_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "dos/dos_files.h"
#include "dos/failure.h"
#include "filelist/name_lookup.h"
#include "filelist/work_file_writer.h"

namespace siftlist {

/// The work file that holds the candidates past the memory bound, sorted, and the file each
/// merge pass writes before it takes that name.
inline constexpr std::string_view kAliasFileName = "DLXALIAS.$$$";
inline constexpr std::string_view kAliasSortFileName = "DLXALIAS.SRT";

/// How many bytes of candidates slow mode keeps in memory before it writes them out.
inline constexpr std::size_t kAliasMemoryBound = std::size_t{256} * 1024;
/// How many records of the work file are sampled into memory for its search (192 KiB).
inline constexpr std::size_t kAliasIndexKeys = 16384;

/// One way an alias may show a candidate, as a fixed record: the length (0 to 3) of a
/// beginning of its reduced extension, that beginning, then its reduced base cut to 7 bytes,
/// zero-padded. An alias fits the candidate when its own record begins the candidate's.
inline constexpr std::size_t kAliasKeySize = 12;
using AliasKey = std::array<unsigned char, kAliasKeySize>;

/// The alias candidates of every listed directory: plain files that the listing gives under
/// no name of their own (long names, blanks, twins by case), by host name.
class AliasCandidates {
 public:
  /// Keeps every candidate in memory, as quick mode keeps its list.
  explicit AliasCandidates(DosFiles& files);
  /// Keeps up to `memoryBound` bytes of candidates in memory and the rest in the work file
  /// kAliasFileName, searched through `indexKeys` of its records sampled into memory, so
  /// memory does not grow with the number of files.
  AliasCandidates(DosFiles& files, std::size_t memoryBound,
                  std::size_t indexKeys = kAliasIndexKeys);
  ~AliasCandidates();
  AliasCandidates(const AliasCandidates&) = delete;
  AliasCandidates& operator=(const AliasCandidates&) = delete;

  /// Takes a candidate by its host name. Fails when the work file cannot be made.
  Outcome<> add(std::string_view hostName);

  /// Makes the candidates ready to search: sorted in memory, or the work file sorted by
  /// merge passes through kAliasSortFileName and opened. Fails when a work file cannot be
  /// made, written, read or put in place.
  Outcome<> finish();

  /// True when `alias` (alias-shaped) fits some candidate. A read of the work file that
  /// fails answers true and keeps the failure for searchFailure(); every later search then
  /// answers true without reading, as NameLookup::contains does.
  bool fits(std::string_view alias);
  /// Why a search could not be answered, once one could not.
  const Failure* searchFailure() const { return failure_ ? &*failure_ : nullptr; }

  /// True while every candidate is in memory: fits then only reads memory.
  bool inMemory() const { return !spilled_; }

  /// Removes the work file, where this run made one.
  void removeWorkFile();

 private:
  Outcome<> writeRun(std::size_t count);
  Outcome<> mergePass(std::uint64_t runLength, bool last);
  Outcome<> loadIndex();
  // The first record in [first, end) of the work file that does not sort below `wanted`;
  // false, the failure kept, when the file could not be read.
  bool firstNotBelow(const AliasKey& wanted, std::uint64_t first, std::uint64_t end,
                     std::optional<AliasKey>& found);

  DosFiles& files_;
  std::size_t boundKeys_;  // 0 when every candidate stays in memory.
  std::size_t indexKeys_ = kAliasIndexKeys;
  std::vector<AliasKey> keys_;
  bool spilled_ = false;
  // Open while the work file is written; a run that fails before finish() leaves the file as
  // it stood.
  std::optional<WorkFileWriter> writer_;
  FileInfo written_;
  std::uint64_t fileKeys_ = 0;  // Records in the work file.
  std::unique_ptr<ByteSource> reader_;
  // Every stride_-th record of the work file, so that a search reads one block of it.
  std::vector<AliasKey> index_;
  std::uint64_t stride_ = 1;
  std::vector<AliasKey> block_;
  std::optional<Failure> failure_;  // Why a search could not be answered, once one could not.
};

/// The system file list, where an alias-shaped name that the list lacks is present when it
/// fits a candidate; every other name is looked up exactly, as the list alone does.
class AliasFittingLookup : public NameLookup {
 public:
  AliasFittingLookup(NameLookup& names, AliasCandidates& candidates)
      : names_(names), candidates_(candidates) {}
  DosResult<> prepare() override { return names_.prepare(); }
  std::string_view fileName() const override { return names_.fileName(); }
  bool contains(std::string_view name) override {
    // Once either could not answer, neither is asked again: the first failure is the one kept.
    if (candidates_.searchFailure() != nullptr)
      return true;
    return names_.contains(name) || (isAliasShaped(name) && candidates_.fits(name));
  }
  /// The list's failure, or else the candidates'.
  const Failure* searchFailure() const override {
    const Failure* failure = names_.searchFailure();
    return failure != nullptr ? failure : candidates_.searchFailure();
  }
  bool sharedSearch() const override { return names_.sharedSearch() && candidates_.inMemory(); }

 private:
  NameLookup& names_;
  AliasCandidates& candidates_;
};

}  // namespace siftlist

#endif  // SIFTLIST_FILELIST_ALIAS_CANDIDATES_H_
