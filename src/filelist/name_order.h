// The one order of file names that every sort and lookup of the system file list uses.
#ifndef SIFTLIST_FILELIST_NAME_ORDER_H_
#define SIFTLIST_FILELIST_NAME_ORDER_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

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

/// A slot's 13 bytes read as two big-endian numbers, of bytes 0 to 7 and of bytes 5 to 12.
/// Comparing the pairs compares the slots byte by byte as unsigned values, exactly as
/// memcmp does: when the first numbers are equal, so are bytes 5 to 7, and the second
/// numbers differ first where bytes 8 to 12 do. It costs two loads and no call.
struct SlotKey {
  std::uint64_t high;
  std::uint64_t low;
};

/// Asks the processor to start loading the memory at `address`; a hint that changes no
/// result, and nothing where the compiler has no way to give it.
inline void prefetch([[maybe_unused]] const void* address) {
#if defined(__GNUC__) || defined(__clang__)
  __builtin_prefetch(address);
#endif
}

/// The eight bytes at `bytes` read as one big-endian number, the first byte the highest, by
/// shifts alone: the same on a host of either byte order, and GCC and Clang make of it one
/// load and one byte swap.
constexpr std::uint64_t bigEndian(const char* bytes) {
  auto at = [bytes](int i) {
    return static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[i]));
  };
  return at(0) << 56 | at(1) << 48 | at(2) << 40 | at(3) << 32 | at(4) << 24 | at(5) << 16 |
         at(6) << 8 | at(7);
}
static_assert(bigEndian("\x01\x02\x03\x04\x05\x06\x07\x80") == 0x0102030405060780u);

/// The first of the `count` sorted records from `base` whose first eight bytes (`highOf`)
/// do not sort below `high`, or the end when none, found without a branch per probe: the
/// download file's names come in no order, so a branch would be mispredicted half of the
/// time. The probe's next two places are fetched ahead.
template <typename Record, typename HighOf>
const Record* firstNotBelow(const Record* base, std::uint32_t count, std::uint64_t high,
                            HighOf highOf) {
  if (count == 0)
    return base;
  std::uint32_t length = count;
  while (length > 1) {
    std::uint32_t half = length / 2;
    prefetch(base + half / 2);
    prefetch(base + half + half / 2);
    base = highOf(base[half]) < high ? base + half : base;
    length -= half;
  }
  return highOf(*base) < high ? base + 1 : base;
}

inline SlotKey keyOf(const NameSlot& slot) {
  return SlotKey{bigEndian(slot.bytes.data()), bigEndian(slot.bytes.data() + 5)};
}

inline bool isBelow(const SlotKey& a, const SlotKey& b) {
  return a.high < b.high || (a.high == b.high && a.low < b.low);
}

inline bool operator==(const SlotKey& a, const SlotKey& b) {
  return a.high == b.high && a.low == b.low;
}

/// The key of a name looked up in the list. A slot holds 12 characters and a NUL: a
/// longer name, or one with a NUL in it, is no name of the list, and gives false.
bool lookupKey(std::string_view name, SlotKey& key);

/// Stores a name of at most 12 characters in a slot, zero-filled after it.
void storeName(NameSlot& slot, std::string_view name);

/// The name that a slot holds.
std::string_view slotName(const NameSlot& slot);

}  // namespace siftlist

#endif  // SIFTLIST_FILELIST_NAME_ORDER_H_
