// The system file list held in memory: one block of 13-byte slots, sorted once.
#include "filelist/file_name_table.h"

#include <algorithm>

#include "platform/fatal.h"

namespace siftlist {

FileNameTable FileNameTable::create(Host& host) {
  std::uint32_t freeMemory = host.freeMemory();
  std::uint32_t capacity =
      freeMemory > kTableReserve ? (freeMemory - kTableReserve) / kNameSlotSize : 0;
  capacity = std::min(capacity, kMostTableSlots);
  // calloc gives zero pages without touching them: memory is only used as names arrive.
  auto* slots = capacity == 0 ? nullptr
                              : static_cast<NameSlot*>(std::calloc(capacity, sizeof(NameSlot)));
  if (slots == nullptr)
    fatalExit(host, Stream::kOut, "Not Enough Memory for quick mode.\n", kStatusNoMemory);
  return FileNameTable(std::unique_ptr<NameSlot[], Free>(slots), capacity);
}

void FileNameTable::build(DosFiles& files, NameList& directoryList, std::uint32_t& nameCount) {
  if (directoryList.first())
    fatalExit(files.host(), Stream::kErr, "\nERROR: No directories in search path list.\n",
              kStatusNoDirectories);
  listDirectoryFiles(files, directoryList, false, [&](std::string_view name) {
    if (nameCount == capacity_)
      fatalExit(files.host(), Stream::kOut,
                "Too many files for quick mode, try again with the \n-s option.",
                kStatusBadArgument);
    storeName(slots_[nameCount], name);
    ++nameCount;
  });
}

void FileNameTable::sort(std::uint32_t nameCount) {
  std::sort(slots_.get(), slots_.get() + nameCount);
}

bool FileNameTable::contains(std::string_view name, std::uint32_t nameCount) const {
  // A slot holds 12 characters and a NUL: a longer key, or one with a NUL in it, is no
  // name of the list.
  if (nameCount == 0 || name.size() > kLongestName ||
      name.find('\0') != std::string_view::npos)
    return false;
  NameSlot key{};
  storeName(key, name);
  const NameSlot* begin = slots_.get();
  const NameSlot* end = begin + nameCount;
  return std::binary_search(begin, end, key);
}

}  // namespace siftlist
