// The system file list held on disk: DLX.$$$ written, sorted into 13-byte records through
// DLX.SRT, and searched in place.
#include "filelist/sorted_name_file.h"

#include <algorithm>
#include <new>
#include <string>
#include <vector>

#include "platform/fatal.h"
#include "platform/text_writer.h"

namespace siftlist {
namespace {

constexpr std::size_t kReadBlock = std::size_t{1024} * 1024;
// Nodes of the search tree kept after their first read: the top 16 levels, enough for a
// board of 65535 files to search without a read. The cache's size is fixed.
constexpr std::size_t kCachedNodes = std::size_t{1} << 16;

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

bool isWhiteSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

[[noreturn]] void failWrite(DosFiles& files, std::string_view name) {
  fatalExit(files.host(), Stream::kErr,
            "\n ERROR: Could not write file: " + std::string(name) + "\n", kStatusCannotOpen);
}

[[noreturn]] void failRead(DosFiles& files, std::string_view name) {
  fatalExit(files.host(), Stream::kErr,
            "\n ERROR: Could not read file: " + std::string(name) + "\n", kStatusCannotOpen);
}

// Reads a list file as words: white space skipped, then the characters up to the next.
class WordReader {
 public:
  explicit WordReader(ByteSource& source) : source_(source), buffer_(kReadBlock) {}

  bool rewind() {
    position_ = end_ = 0;
    ended_ = false;
    return source_.seek(0) == IoStatus::kOk;
  }

  /// The next word, cut to 12 characters; false at the end of the file.
  bool next(std::string& word) {
    word.clear();
    for (;;) {
      if (position_ == end_ && !fill())
        return !word.empty();
      while (position_ < end_) {
        char c = buffer_[position_];
        if (isWhiteSpace(c)) {
          if (!word.empty())
            return true;
        } else if (word.size() < kLongestName) {
          word += c;
        }
        ++position_;
      }
    }
  }

  bool failed() const { return failed_; }

 private:
  bool fill() {
    if (ended_)
      return false;
    std::size_t got = 0;
    if (source_.read(buffer_.data(), buffer_.size(), got) != IoStatus::kOk)
      failed_ = true;
    position_ = 0;
    end_ = failed_ ? 0 : got;
    ended_ = end_ == 0;
    return !ended_;
  }

  ByteSource& source_;
  std::vector<char> buffer_;
  std::size_t position_ = 0;
  std::size_t end_ = 0;
  bool ended_ = false;
  bool failed_ = false;
};

}  // namespace

struct SortedNameFile::CachedRecord {
  bool known = false;
  NameSlot name{};
};

void SortedNameFile::build(DosFiles& files, NameList& directoryList,
                           std::string_view listFileName, std::uint32_t& nameCount) {
  std::unique_ptr<ByteSink> sink;
  if (files.createWrite(listFileName, sink) != IoStatus::kOk)
    fatalExit(files.host(), Stream::kErr,
              "\n Error opening " + std::string(listFileName) + ".\n", kStatusCannotOpen);
  TextWriter writer(std::move(sink));
  if (directoryList.first()) {
    (void)writer.finish(false);  // The empty list file stays behind, as it always has.
    fatalExit(files.host(), Stream::kErr, "\nERROR: No directories in search path list.\n",
              kStatusNoDirectories);
  }
  listDirectoryFiles(files, directoryList, true, [&](std::string_view name) {
    ++nameCount;
    writer.writeLine(name);
  });
  // Slow mode trusts only a list it wrote completely.
  if (!writer.finish(false))
    failWrite(files, listFileName);
}

void SortedNameFile::sort(DosFiles& files, std::string_view listFileName,
                          std::uint32_t nameCount) {
  Host& host = files.host();
  host.write(Stream::kOut, "Sorting file list.");
  std::unique_ptr<NameSlot[]> work(new (std::nothrow) NameSlot[kWorkSlots]());
  if (!work)
    fatalExit(host, Stream::kErr,
              "Error: Out of memory.  Core left=" + std::to_string(host.freeMemory()),
              kStatusNoMemory);

  std::unique_ptr<ByteSource> source;
  IoStatus opened = files.openRead(listFileName, source);
  std::unique_ptr<ByteSink> sink;
  IoStatus created = files.createWrite(kSortFileName, sink);
  if (opened != IoStatus::kOk)
    fatalExit(host, Stream::kErr, "\n Error opening input file: " + std::string(listFileName),
              kStatusCannotOpen);
  if (created != IoStatus::kOk)
    failWrite(files, kSortFileName);

  TextWriter writer(std::move(sink));
  WordReader reader(*source);
  std::string word;
  for (std::size_t pass = 0; pass < kBuckets.size(); ++pass) {
    const Bucket& bucket = kBuckets[pass];
    if (bucket.letter)
      host.write(Stream::kOut, ".");
    if (!reader.rewind())
      failRead(files, listFileName);
    std::uint32_t room = pass == 0 ? kFirstBucketLimit - 1 : kWorkSlots;
    std::uint32_t n = 0;
    for (std::uint32_t i = 0; i < nameCount && reader.next(word); ++i) {
      auto first = static_cast<unsigned char>(word[0]);
      if (first < bucket.lowest || first > bucket.highest)
        continue;
      if (n == room)
        fatalExit(host, Stream::kErr, "ERROR: Too many files to handle, sorry.\n",
                  kStatusBadArgument);
      storeName(work[n++], word);
    }
    if (reader.failed())
      failRead(files, listFileName);
    std::sort(work.get(), work.get() + n);
    for (std::uint32_t i = 0; i < n; ++i) {
      std::string_view name = slotName(work[i]);
      std::array<char, kNameSlotSize> record{};
      record.fill(' ');
      std::copy(name.begin(), name.end(), record.begin());
      writer.writeBytes(std::string_view(record.data(), record.size()));
    }
    if (bucket.letter && bucket.lowest == 'W')
      host.write(Stream::kOut, ".\n");
  }
  if (!writer.finish(false))
    failWrite(files, kSortFileName);
  source.reset();
  if (files.remove(listFileName) != IoStatus::kOk)
    failWrite(files, listFileName);
  if (files.rename(kSortFileName, listFileName) != IoStatus::kOk)
    failWrite(files, kSortFileName);
}

SortedNameFile::SortedNameFile(DosFiles& files, std::string_view listFileName,
                               std::unique_ptr<ByteSource> reader, std::uint32_t nameCount)
    : files_(files),
      listFileName_(listFileName),
      reader_(std::move(reader)),
      nameCount_(nameCount),
      cache_(new CachedRecord[kCachedNodes]) {}

SortedNameFile::~SortedNameFile() = default;

std::string_view SortedNameFile::readRecord(std::uint32_t index, NameSlot& scratch) {
  std::array<char, kNameSlotSize> bytes{};
  std::size_t got = 0;
  if (reader_->readAt(std::uint64_t{index} * kNameSlotSize, bytes.data(), bytes.size(), got) !=
      IoStatus::kOk)
    failRead(files_, listFileName_);
  // A record is a word: white space skipped, then the characters up to the next.
  std::size_t begin = 0;
  while (begin < got && isWhiteSpace(bytes[begin]))
    ++begin;
  std::size_t end = begin;
  while (end < got && !isWhiteSpace(bytes[end]))
    ++end;
  storeName(scratch, std::string_view(bytes.data() + begin, end - begin));
  return slotName(scratch);
}

std::string_view SortedNameFile::record(std::uint32_t index, std::size_t node,
                                        NameSlot& scratch) {
  if (node >= kCachedNodes)
    return readRecord(index, scratch);
  CachedRecord& cached = cache_[node];
  if (!cached.known) {
    (void)readRecord(index, cached.name);
    cached.known = true;
  }
  return slotName(cached.name);
}

bool SortedNameFile::contains(std::string_view name) {
  if (nameCount_ == 0)
    return false;
  // Finds the first record that does not sort below the name, then tests that one.
  std::uint32_t lo = 0;
  std::uint32_t hi = nameCount_ - 1;
  std::size_t node = 1;  // Place in the search tree: the root, then 2n and 2n + 1.
  NameSlot probe{};
  NameSlot atHi{};
  bool hiKnown = false;
  while (lo < hi) {
    std::uint32_t mid = lo + (hi - lo) / 2;
    std::string_view word = record(mid, node, probe);
    if (word < name) {
      lo = mid + 1;
      node = 2 * node + 1;
    } else {
      hi = mid;
      node = 2 * node;
      storeName(atHi, word);
      hiKnown = true;
    }
  }
  if (!hiKnown) {
    // Only the last record is never a probe's upper half; read it once.
    if (!lastKnown_) {
      (void)readRecord(nameCount_ - 1, last_);
      lastKnown_ = true;
    }
    atHi = last_;
  }
  return slotName(atHi) == name;
}

}  // namespace siftlist
