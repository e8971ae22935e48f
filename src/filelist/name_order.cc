// The one order of file names that every sort and lookup of the system file list uses.
#include "filelist/name_order.h"

#include <algorithm>
#include <cstring>

namespace siftlist {

void storeName(NameSlot& slot, std::string_view name) {
  slot.bytes.fill('\0');
  std::memcpy(slot.bytes.data(), name.data(), std::min(name.size(), kLongestName));
}

std::string_view slotName(const NameSlot& slot) {
  return std::string_view(slot.bytes.data(), ::strnlen(slot.bytes.data(), kNameSlotSize));
}

bool lookupKey(std::string_view name, SlotKey& key) {
  if (name.size() > kLongestName || name.find('\0') != std::string_view::npos)
    return false;
  NameSlot slot{};
  std::memcpy(slot.bytes.data(), name.data(), name.size());
  key = keyOf(slot);
  return true;
}

}  // namespace siftlist
