// The system file list held on disk: DLX.$$$ written, sorted into 13-byte records through
// DLX.SRT, and searched in place.
#include "filelist/sorted_name_file.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dos/messages.h"
#include "filelist/directory_scan.h"
#include "filelist/work_file_writer.h"

namespace siftlist {
namespace {

// Each bucket of the sort holds at most this many names.
constexpr std::uint32_t kWorkSlots = 8192;
// The first bucket (names below 'A') holds fewer: its 4096th name ends the run.
constexpr std::uint32_t kFirstBucketLimit = 4096;
constexpr std::size_t kReadBlock = std::size_t{1024} * 1024;
// Nodes of the search tree kept in memory: its top 18 levels, enough for the longest list
// the sort can make (4095 names below 'A' and 8192 for each other bucket) to be searched
// without a read. The cache's size is fixed, 4 MiB, whatever the number of files; only
// the nodes a list has are ever touched.
constexpr std::size_t kCachedNodes = std::size_t{1} << 18;
// The most records whose every search the cache can answer alone.
constexpr std::size_t kFullyCachedNames = kCachedNodes / 2;
constexpr std::size_t kCacheLine = 64;

struct Bucket {
  unsigned char lowest;
  unsigned char highest;
  bool letter;
};

// Below 'A', then one bucket for each of 'A' to 'W', then everything from 'X' up.
constexpr std::array<Bucket, 25> kBuckets = [] {
  std::array<Bucket, 25> buckets{};
  buckets[0] = {0, 'A' - 1, false};
  for (std::size_t i = 1; i <= 23; ++i) {
    auto letter = static_cast<unsigned char>('A' + i - 1);
    buckets[i] = {letter, letter, true};
  }
  buckets[24] = {'X', 255, false};
  return buckets;
}();

// Where each bucket's names go in the work array: the first bucket's 4095, then 8192 for
// each other. The array holds every bucket at once, so the list is read once, whatever the
// number of buckets; its size is fixed (2.6 MB), whatever the number of files.
constexpr std::uint32_t kFirstBucketRoom = kFirstBucketLimit - 1;
constexpr std::uint32_t kWorkArraySlots =
    kFirstBucketRoom + kWorkSlots * static_cast<std::uint32_t>(kBuckets.size() - 1);

constexpr std::uint32_t bucketRoom(std::size_t bucket) {
  return bucket == 0 ? kFirstBucketRoom : kWorkSlots;
}

constexpr std::uint32_t bucketStart(std::size_t bucket) {
  return bucket == 0 ? 0 : kFirstBucketRoom + kWorkSlots * static_cast<std::uint32_t>(bucket - 1);
}

// The bucket of every first byte.
constexpr std::array<std::uint8_t, 256> kBucketOf = [] {
  std::array<std::uint8_t, 256> of{};
  for (std::size_t bucket = 0; bucket < kBuckets.size(); ++bucket) {
    for (unsigned byte = kBuckets[bucket].lowest; byte <= kBuckets[bucket].highest; ++byte)
      of[byte] = static_cast<std::uint8_t>(bucket);
  }
  return of;
}();

bool isWhiteSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Reads a list file as words: white space skipped, then the characters up to the next.
class WordReader {
 public:
  explicit WordReader(ByteSource& source) : source_(source), buffer_(kReadBlock) {}

  IoResult<> rewind() {
    position_ = end_ = 0;
    ended_ = false;
    return source_.seek(0);
  }

  /// The next word, cut to 12 characters; false at the end of the file.
  bool next(std::string& word) {
    word.clear();
    for (;;) {
      if (position_ == end_ && !fill())
        return !word.empty();
      if (word.empty()) {
        while (position_ < end_ && isWhiteSpace(buffer_[position_]))
          ++position_;
        if (position_ == end_)
          continue;
      }
      // The word's characters in this block, at most 12 of them kept; a word that runs on
      // into the next block goes on there.
      std::size_t start = position_;
      while (position_ < end_ && !isWhiteSpace(buffer_[position_]))
        ++position_;
      std::size_t room = kLongestName - std::min(word.size(), kLongestName);
      word.append(buffer_.data() + start, std::min(position_ - start, room));
      if (position_ < end_)
        return true;
    }
  }

  bool failed() const { return failure_.has_value(); }
  /// Why the list could not be read, once failed().
  const IoError& failure() const { return *failure_; }

 private:
  bool fill() {
    if (ended_)
      return false;
    IoResult<std::size_t> got = source_.read(buffer_.data(), buffer_.size());
    position_ = 0;
    end_ = got ? *got : 0;
    if (!got)
      failure_ = std::move(got).error();
    ended_ = end_ == 0;
    return !ended_;
  }

  ByteSource& source_;
  std::vector<char> buffer_;
  std::size_t position_ = 0;
  std::size_t end_ = 0;
  bool ended_ = false;
  std::optional<IoError> failure_;
};

// A record is a word: white space skipped, then the characters up to the next.
SlotKey recordKey(const char* bytes, std::size_t size) {
  std::size_t begin = 0;
  while (begin < size && isWhiteSpace(bytes[begin]))
    ++begin;
  std::size_t end = begin;
  while (end < size && !isWhiteSpace(bytes[end]))
    ++end;
  NameSlot slot{};
  storeName(slot, std::string_view(bytes + begin, end - begin));
  return keyOf(slot);
}

// Reads records in ascending order through one block of fixed size, each byte once.
class RecordBlocks {
 public:
  explicit RecordBlocks(ByteSource& source) : source_(source), buffer_(kReadBlock) {}

  /// False when the block that holds the record could not be read; failure() says why. A
  /// record's read hands back only a flag: the cache is read record by record, and a
  /// failure returned by each would cost more than the record does.
  bool read(std::uint32_t index, SlotKey& key) {
    std::uint64_t offset = std::uint64_t{index} * kNameSlotSize;
    if ((offset < start_ || offset + kNameSlotSize > start_ + size_) && !fill(offset))
      return false;
    auto at = static_cast<std::size_t>(offset - start_);
    key = recordKey(buffer_.data() + at, std::min(kNameSlotSize, size_ - at));
    return true;
  }
  /// Why the last read failed.
  const IoError& failure() const { return *failure_; }

 private:
  // Reads the block that begins at `offset`; kept apart from the read of a record, which
  // stays small enough to be inlined into the loop that reads the cache.
  bool fill(std::uint64_t offset) {
    IoResult<std::size_t> got = source_.readAt(offset, buffer_.data(), buffer_.size());
    if (!got) {
      failure_ = std::move(got).error();
      return false;
    }
    size_ = *got;
    start_ = offset;
    return true;
  }

  ByteSource& source_;
  std::vector<char> buffer_;
  std::uint64_t start_ = 0;
  std::size_t size_ = 0;
  std::optional<IoError> failure_;
};

}  // namespace

Outcome<> SortedNameFile::build(DosFiles& files, const NameList& directoryList,
                                std::string_view listFileName, std::uint32_t& nameCount,
                                NamedDirectories* named, AliasCandidates* candidates) {
  DosResult<std::unique_ptr<ByteSink>> sink = files.createNew(listFileName);
  if (!sink)
    return failOn(sink.error(), errorOpeningMessage(listFileName));
  FileInfo written = (*sink)->describe();
  // On a failure handed up, the writer closes the list file as it stands.
  WorkFileWriter writer(std::move(*sink));
  if (directoryList.empty())  // The empty list file stays behind, as it always has.
    return fail(std::string(kNoDirectoriesMessage), kStatusNoDirectories);
  if (Outcome<> listed = listDirectoryFiles(
          files, directoryList, true,
          [&](std::string_view name) -> Outcome<> {
            ++nameCount;
            writer.writeLine(name);
            return {};
          },
          named, candidates);
      !listed)
    return listed;
  // Slow mode trusts only a list it wrote completely; a list cut short by a full disk goes.
  if (IoResult<> complete = writer.finish(false); !complete) {
    files.removeWritten(listFileName, written);
    return failUnwritableFile(listFileName, std::move(complete).error().refusal);
  }
  return {};
}

Outcome<> SortedNameFile::sort(DosFiles& files, std::string_view listFileName,
                               std::uint32_t nameCount) {
  Host& host = files.host();
  host.write(Stream::kOut, "Sorting file list.");
  // calloc, not new: a failed new goes to the program's out-of-memory handler, which ends
  // the run with its own message before this one could be given.
  struct Free {
    void operator()(NameSlot* slots) const { std::free(slots); }
  };
  std::unique_ptr<NameSlot[], Free> work(
      static_cast<NameSlot*>(std::calloc(kWorkArraySlots, sizeof(NameSlot))));
  if (!work)
    return fail(sortOutOfMemoryMessage(host.freeMemory()), kStatusNoMemory);

  DosResult<std::unique_ptr<ByteSource>> source = files.openRead(listFileName);
  DosResult<std::unique_ptr<ByteSink>> sink = files.createNew(kSortFileName);
  // The open failed first, whatever the create did.
  if (!source)
    return failOn(source.error(), errorOpeningInputMessage(listFileName));
  if (!sink)
    return failOn(sink.error(), couldNotWriteFileMessage(kSortFileName));

  FileInfo written = (*sink)->describe();
  // On a failure handed up, the writer closes the sorted file as it stands.
  WorkFileWriter writer(std::move(*sink));
  WordReader reader(**source);
  if (IoResult<> rewound = reader.rewind(); !rewound)
    return failUnreadableFile(listFileName, std::move(rewound).error().refusal);
  // One read puts each name in its bucket. A bucket that has no room for a name ends the
  // run at that bucket's turn below, with the progress shown up to it; only the first
  // bucket's turn comes before the list has been read to its end, so its overflow ends the
  // run at once.
  std::array<std::uint32_t, kBuckets.size()> counts{};
  std::array<bool, kBuckets.size()> overflowed{};
  std::string word;
  for (std::uint32_t i = 0; i < nameCount && reader.next(word); ++i) {
    std::size_t bucket = kBucketOf[static_cast<unsigned char>(word[0])];
    if (counts[bucket] == bucketRoom(bucket)) {
      if (bucket == 0)
        return fail(std::string(kTooManyFilesMessage), kStatusBadArgument);
      overflowed[bucket] = true;
      continue;
    }
    storeName(work[bucketStart(bucket) + counts[bucket]++], word);
  }
  if (reader.failed())
    return failUnreadableFile(listFileName, reader.failure().refusal);

  std::vector<char> records;
  for (std::size_t pass = 0; pass < kBuckets.size(); ++pass) {
    const Bucket& bucket = kBuckets[pass];
    if (bucket.letter)
      host.write(Stream::kOut, ".");
    if (overflowed[pass])
      return fail(std::string(kTooManyFilesMessage), kStatusBadArgument);
    NameSlot* first = work.get() + bucketStart(pass);
    std::sort(first, first + counts[pass],
              [](const NameSlot& a, const NameSlot& b) { return isBelow(keyOf(a), keyOf(b)); });
    // The bucket's records, blank-padded, in one write.
    records.assign(std::size_t{counts[pass]} * kNameSlotSize, ' ');
    for (std::uint32_t i = 0; i < counts[pass]; ++i) {
      std::string_view name = slotName(first[i]);
      std::copy(name.begin(), name.end(), records.data() + std::size_t{i} * kNameSlotSize);
    }
    if (!records.empty())
      writer.writeBytes(std::string_view(records.data(), records.size()));
    if (bucket.letter && bucket.lowest == 'W')
      host.write(Stream::kOut, ".\n");
  }
  if (IoResult<> complete = writer.finish(false); !complete) {
    files.removeWritten(kSortFileName, written);
    return failUnwritableFile(kSortFileName, std::move(complete).error().refusal);
  }
  source.value().reset();
  if (DosResult<> removed = files.remove(listFileName); !removed)
    return failOn(removed.error(), couldNotWriteFileMessage(listFileName));
  if (DosResult<> renamed = files.rename(kSortFileName, listFileName); !renamed)
    return failOn(renamed.error(), couldNotWriteFileMessage(kSortFileName));
  return {};
}

SortedNameFile::SortedNameFile(DosFiles& files, std::string_view listFileName,
                               std::unique_ptr<ByteSource> reader, std::uint32_t nameCount)
    : files_(files),
      listFileName_(listFileName),
      reader_(std::move(reader)),
      nameCount_(nameCount),
      cache_(static_cast<SlotKey*>(
          ::operator new[](kCachedNodes * sizeof(SlotKey), std::align_val_t{kCacheLine}))) {}

SortedNameFile::SortedNameFile(DosFiles& files, std::string_view listFileName,
                               std::uint32_t nameCount)
    : SortedNameFile(files, listFileName, nullptr, nameCount) {}

SortedNameFile::~SortedNameFile() = default;

bool SortedNameFile::sharedSearch() const {
  // A search of n records takes at most log2(n) steps, rounded up, from the root down: each
  // step's node lies in the cache while the steps number fewer than its levels.
  static_assert(kFullyCachedNames * 2 <= kCachedNodes);
  return loaded_ && nameCount_ <= kFullyCachedNames;
}

DosResult<> SortedNameFile::prepare() {
  if (reader_)
    return {};
  DosResult<std::unique_ptr<ByteSource>> opened = files_.openRead(listFileName_);
  if (!opened)
    return unexpected(std::move(opened).error());
  reader_ = std::move(*opened);
  return {};
}

void SortedNameFile::FreeCache::operator()(SlotKey* cache) const {
  ::operator delete[](cache, std::align_val_t{kCacheLine});
}

const Failure* SortedNameFile::searchFailure() const { return failure_ ? &*failure_ : nullptr; }

bool SortedNameFile::readKey(std::uint32_t index, SlotKey& key) {
  if (failure_)
    return false;
  std::array<char, kNameSlotSize> bytes{};
  IoResult<std::size_t> got =
      reader_->readAt(std::uint64_t{index} * kNameSlotSize, bytes.data(), bytes.size());
  if (!got) {
    failure_ = failUnreadableFile(listFileName_, std::move(got).error().refusal).error();
    return false;
  }
  key = recordKey(bytes.data(), *got);
  return true;
}

bool SortedNameFile::loadCache() {
  if (failure_)
    return false;
  if (nameCount_ <= kFullyCachedNames) {
    // The whole list fits: its records in order, searched as an array.
    RecordBlocks blocks(*reader_);
    for (std::uint32_t i = 0; i < nameCount_; ++i) {
      if (!blocks.read(i, cache_[i])) {
        failure_ = failUnreadableFile(listFileName_, blocks.failure().refusal).error();
        return false;
      }
    }
    flat_ = true;
    loaded_ = true;
    return true;
  }
  // The cached nodes, visited in order (lower half, node, upper half), name records in
  // ascending order: the list is read once, front to back, in large blocks.
  RecordBlocks blocks(*reader_);
  struct Visit {
    std::uint32_t lo;
    std::uint32_t hi;
    std::size_t node;
  };
  std::array<Visit, 64> pending{};
  std::size_t depth = 0;
  Visit at{0, nameCount_ - 1, 1};
  for (;;) {
    // Down the lower halves, as far as the search goes and the cache reaches.
    while (at.lo < at.hi && at.node < kCachedNodes) {
      pending[depth++] = at;
      std::uint32_t mid = at.lo + (at.hi - at.lo) / 2;
      at = Visit{at.lo, mid, 2 * at.node};
    }
    if (depth == 0)
      break;
    Visit node = pending[--depth];
    std::uint32_t mid = node.lo + (node.hi - node.lo) / 2;
    if (!blocks.read(mid, cache_[node.node])) {
      failure_ = failUnreadableFile(listFileName_, blocks.failure().refusal).error();
      return false;
    }
    at = Visit{mid + 1, node.hi, 2 * node.node + 1};
  }
  // Only the last record is never a probe's upper half; it is the answer when every
  // probe sorts below the name.
  if (!blocks.read(nameCount_ - 1, last_)) {
    failure_ = failUnreadableFile(listFileName_, blocks.failure().refusal).error();
    return false;
  }
  loaded_ = true;
  return true;
}

bool SortedNameFile::contains(std::string_view name) {
  SlotKey key{};
  if (nameCount_ == 0 || !lookupKey(name, key))
    return false;
  // A search that cannot be answered keeps the entry; the failure waits in failure_.
  if (!loaded_ && !loadCache())
    return true;
  if (flat_)
    return flatContains(key);
  if (failure_)
    return true;
  // Finds the first record that does not sort below the name, then tests that one. No
  // branch depends on a comparison, since the download file's names come in no order;
  // the four nodes two levels down share one cache line and are fetched ahead.
  std::uint32_t lo = 0;
  std::uint32_t hi = nameCount_ - 1;
  std::size_t node = 1;  // Place in the search tree: the root, then 2n and 2n + 1.
  SlotKey atHi = last_;
  while (lo < hi) {
    std::uint32_t mid = lo + (hi - lo) / 2;
    SlotKey probe{};
    if (node < kCachedNodes) {
      prefetch(&cache_[std::min(4 * node, kCachedNodes - 4)]);
      probe = cache_[node];
    } else if (!readKey(mid, probe)) {
      return true;
    }
    bool below = isBelow(probe, key);
    lo = below ? mid + 1 : lo;
    hi = below ? hi : mid;
    atHi.high = below ? atHi.high : probe.high;
    atHi.low = below ? atHi.low : probe.low;
    node = 2 * node + (below ? 1 : 0);
  }
  return atHi == key;
}

bool SortedNameFile::flatContains(const SlotKey& key) const {
  // Searched as the quick mode's table is.
  const SlotKey* end = cache_.get() + nameCount_;
  const SlotKey* base =
      firstNotBelow(cache_.get(), nameCount_, key.high, [](const SlotKey& k) { return k.high; });
  if (base == end || base->high != key.high)
    return false;
  // Records that share their first eight bytes lie side by side in the order of the rest.
  const SlotKey* at = std::lower_bound(base, end, key, isBelow);
  return at != end && *at == key;
}

}  // namespace siftlist
