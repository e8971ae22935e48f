// The system file list held in memory: one block of 13-byte slots, sorted once.
#include "filelist/file_name_table.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "dos/messages.h"
#include "filelist/directory_scan.h"

namespace siftlist {

namespace {

// The most slots a table holds, however much memory is free.
constexpr std::uint32_t kMostTableSlots = 1048576;

}  // namespace

Outcome<FileNameTable> FileNameTable::create(Host& host) {
  std::uint32_t freeMemory = host.freeMemory();
  std::uint32_t capacity =
      freeMemory > kTableReserve
          ? static_cast<std::uint32_t>((freeMemory - kTableReserve) / kNameSlotSize)
          : 0;
  capacity = std::min(capacity, kMostTableSlots);
  // calloc gives zero pages without touching them: memory is only used as names arrive.
  auto* slots = capacity == 0 ? nullptr
                              : static_cast<NameSlot*>(std::calloc(capacity, sizeof(NameSlot)));
  if (slots == nullptr)
    return fail(std::string(kNoMemoryForQuickModeMessage), kStatusNoMemory, Stream::kOut);
  return FileNameTable(std::unique_ptr<NameSlot[], Free>(slots), capacity);
}

Outcome<> FileNameTable::build(DosFiles& files, const NameList& directoryList,
                               std::uint32_t& nameCount, NamedDirectories* named,
                               AliasCandidates* candidates) {
  if (directoryList.empty())
    return fail(std::string(kNoDirectoriesMessage), kStatusNoDirectories);
  return listDirectoryFiles(
      files, directoryList, false,
      [&](std::string_view name) -> Outcome<> {
        if (nameCount == capacity_)
          return fail(std::string(kTooManyFilesForQuickModeMessage), kStatusBadArgument,
                      Stream::kOut);
        storeName(slots_[nameCount], name);
        ++nameCount;
        return {};
      },
      named, candidates);
}

void FileNameTable::sort(std::uint32_t nameCount) {
  sortedCount_ = nameCount;
  std::sort(slots_.get(), slots_.get() + nameCount,
            [](const NameSlot& a, const NameSlot& b) { return isBelow(keyOf(a), keyOf(b)); });
}

bool FileNameTable::contains(std::string_view name, std::uint32_t nameCount) const {
  SlotKey key{};
  if (nameCount == 0 || !lookupKey(name, key))
    return false;
  const NameSlot* end = slots_.get() + nameCount;
  const NameSlot* base = firstNotBelow(slots_.get(), nameCount, key.high, [](const NameSlot& slot) {
    return bigEndian(slot.bytes.data());
  });
  if (base == end)
    return false;
  SlotKey found = keyOf(*base);
  if (found.high != key.high || found.low > key.low)
    return false;
  if (found.low == key.low)
    return true;
  // Names that share their first eight bytes (FILENAME.ZIP and FILENAME.EXE) lie side by
  // side in the order of their last five: search on among them.
  const NameSlot* at = std::lower_bound(
      base, end, key,
      [](const NameSlot& probe, const SlotKey& k) { return isBelow(keyOf(probe), k); });
  if (at == end)
    return false;
  found = keyOf(*at);
  return found == key;
}

}  // namespace siftlist
