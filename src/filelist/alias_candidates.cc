// The files that a DOS emulator shows only under made-up aliases, kept so that a download
// file entry written under such an alias is known to be on the board.
#include "filelist/alias_candidates.h"

#include <algorithm>
#include <string>
#include <utility>

#include "dos/messages.h"

namespace siftlist {
namespace {

static_assert(sizeof(AliasKey) == kAliasKeySize);

// An alias keeps at most 7 bytes of the base before its '~' and 3 of the extension.
constexpr std::size_t kAliasBaseBytes = 7;
constexpr std::size_t kAliasExtensionBytes = 3;
// A merge pass joins this many sorted runs into one; each is read a block at a time, so a
// pass holds a fixed 192 KiB however long the runs are.
constexpr std::size_t kMergeWays = 16;
constexpr std::size_t kCursorKeys = 1024;

AliasKey makeKey(std::string_view extension, std::string_view base) {
  AliasKey key{};
  key[0] = static_cast<unsigned char>(extension.size());
  std::copy(extension.begin(), extension.end(), key.begin() + 1);
  std::copy(base.begin(), base.end(),
            key.begin() + static_cast<std::ptrdiff_t>(1 + extension.size()));
  return key;
}

// Every record by which some alias may show the host name: one for each beginning of its
// extension an alias can keep, or one without extension.
void appendKeys(std::string_view hostName, std::vector<AliasKey>& keys) {
  ReducedName reduced = reducedName(hostName);
  std::string_view base = std::string_view(reduced.base).substr(0, kAliasBaseBytes);
  if (!reduced.hasExtension) {
    keys.push_back(makeKey({}, base));
    return;
  }
  std::string_view extension(reduced.extension);
  for (std::size_t length = 1; length <= std::min(extension.size(), kAliasExtensionBytes); ++length)
    keys.push_back(makeKey(extension.substr(0, length), base));
}

// The record an alias looks for, and how many of its bytes a fitting record begins with.
AliasKey aliasKey(std::string_view alias, std::size_t& length) {
  std::size_t dot = alias.find('.');
  std::string_view base = alias.substr(0, dot);
  base = base.substr(0, base.find('~'));
  std::string_view extension = dot == std::string_view::npos ? std::string_view()
                                                             : alias.substr(dot + 1);
  length = 1 + extension.size() + base.size();
  return makeKey(extension, base);
}

bool begins(const AliasKey& record, const AliasKey& wanted, std::size_t length) {
  return std::equal(wanted.begin(), wanted.begin() + static_cast<std::ptrdiff_t>(length),
                    record.begin());
}

// Reads a whole record range, however the host splits the read. A file that ends before
// the range does fails too, with no refusal: the host refused nothing.
IoResult<> readKeys(ByteSource& source, std::uint64_t first, AliasKey* keys, std::size_t count) {
  auto* bytes = reinterpret_cast<char*>(keys);
  std::size_t wanted = count * kAliasKeySize;
  std::size_t done = 0;
  while (done < wanted) {
    IoResult<std::size_t> got =
        source.readAt(first * kAliasKeySize + done, bytes + done, wanted - done);
    if (!got)
      return unexpected(std::move(got).error());
    if (*got == 0)
      return ioFailure(IoStatus::kFailed);
    done += *got;
  }
  return {};
}

// One sorted run of the work file, read in order a block at a time.
class RunCursor {
 public:
  RunCursor(ByteSource& source, std::uint64_t begin, std::uint64_t end)
      : source_(&source), next_(begin), end_(end), keys_(kCursorKeys) {
    fill();
  }
  bool done() const { return position_ == count_; }
  bool failed() const { return failure_.has_value(); }
  /// Why the run could not be read, once failed().
  const IoError& failure() const { return *failure_; }
  const AliasKey& key() const { return keys_[position_]; }
  void advance() {
    if (++position_ == count_)
      fill();
  }

 private:
  void fill() {
    position_ = count_ = 0;
    auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(kCursorKeys, end_ - next_));
    if (wanted == 0)
      return;
    if (IoResult<> read = readKeys(*source_, next_, keys_.data(), wanted); !read) {
      failure_ = std::move(read).error();
      return;
    }
    count_ = wanted;
    next_ += wanted;
  }

  ByteSource* source_;
  std::uint64_t next_;
  std::uint64_t end_;
  std::vector<AliasKey> keys_;
  std::size_t position_ = 0;
  std::size_t count_ = 0;
  std::optional<IoError> failure_;
};

}  // namespace

AliasCandidates::AliasCandidates(DosFiles& files) : files_(files), boundKeys_(0) {}

AliasCandidates::AliasCandidates(DosFiles& files, std::size_t memoryBound, std::size_t indexKeys)
    : files_(files),
      boundKeys_(std::max<std::size_t>(memoryBound / kAliasKeySize, 1)),
      indexKeys_(std::max<std::size_t>(indexKeys, 1)) {}

AliasCandidates::~AliasCandidates() = default;

Outcome<> AliasCandidates::add(std::string_view hostName) {
  appendKeys(hostName, keys_);
  // Every run but the last holds exactly the bound, so where each lies follows from it.
  while (boundKeys_ > 0 && keys_.size() >= boundKeys_) {
    if (Outcome<> written = writeRun(boundKeys_); !written)
      return written;
    keys_.erase(keys_.begin(), keys_.begin() + static_cast<std::ptrdiff_t>(boundKeys_));
  }
  return {};
}

Outcome<> AliasCandidates::writeRun(std::size_t count) {
  if (!spilled_) {
    DosResult<std::unique_ptr<ByteSink>> sink = files_.createNew(kAliasFileName);
    if (!sink)
      return failOn(sink.error(), couldNotWriteFileMessage(kAliasFileName));
    written_ = (*sink)->describe();
    writer_.emplace(std::move(*sink));
    spilled_ = true;
  }
  auto end = keys_.begin() + static_cast<std::ptrdiff_t>(count);
  std::sort(keys_.begin(), end);
  for (auto key = keys_.begin(); key != end; ++key)
    writer_->writeBytes(std::string_view(reinterpret_cast<const char*>(key->data()), key->size()));
  fileKeys_ += count;
  return {};
}

Outcome<> AliasCandidates::finish() {
  if (!spilled_) {
    std::sort(keys_.begin(), keys_.end());
    keys_.erase(std::unique(keys_.begin(), keys_.end()), keys_.end());
    return {};
  }
  // The work file is made already, so the last run's write cannot fail here: the writer
  // reports any failed write at its finish.
  if (Outcome<> written = writeRun(keys_.size()); !written)
    return written;
  std::vector<AliasKey>().swap(keys_);
  // The candidates are trusted only once every byte of them reached the file.
  IoResult<> complete = writer_->finish(false);
  writer_.reset();
  if (!complete) {
    files_.removeWritten(kAliasFileName, written_);
    return failUnwritableFile(kAliasFileName, std::move(complete).error().refusal);
  }
  for (std::uint64_t runLength = boundKeys_; fileKeys_ > runLength; runLength *= kMergeWays) {
    if (Outcome<> merged = mergePass(runLength, fileKeys_ <= runLength * kMergeWays); !merged)
      return merged;
  }
  DosResult<std::unique_ptr<ByteSource>> opened = files_.openRead(kAliasFileName);
  if (!opened)
    return failOn(opened.error(), couldNotReadFileMessage(kAliasFileName));
  reader_ = std::move(*opened);
  return loadIndex();
}

Outcome<> AliasCandidates::loadIndex() {
  // The file is read once, front to back, in blocks.
  stride_ = (fileKeys_ + indexKeys_ - 1) / indexKeys_;
  stride_ = std::max<std::uint64_t>(stride_, 1);
  RunCursor records(*reader_, 0, fileKeys_);
  for (std::uint64_t at = 0; !records.done(); ++at, records.advance()) {
    if (at % stride_ == 0)
      index_.push_back(records.key());
  }
  if (records.failed())
    return failUnreadableFile(kAliasFileName, records.failure().refusal);
  return {};
}

bool AliasCandidates::firstNotBelow(const AliasKey& wanted, std::uint64_t first, std::uint64_t end,
                                    std::optional<AliasKey>& found) {
  auto failed = [this](IoError error) {
    failure_ = failUnreadableFile(kAliasFileName, std::move(error.refusal)).error();
    return false;
  };
  if (end - first <= kCursorKeys) {
    block_.resize(static_cast<std::size_t>(end - first));
    if (IoResult<> read = readKeys(*reader_, first, block_.data(), block_.size()); !read)
      return failed(std::move(read).error());
    auto at = std::lower_bound(block_.begin(), block_.end(), wanted);
    found = at == block_.end() ? std::nullopt : std::optional<AliasKey>(*at);
    return true;
  }
  // A block too long to read whole (a board of many millions of such files) is searched
  // record by record.
  AliasKey record{};
  std::uint64_t lo = first;
  std::uint64_t hi = end;
  while (lo < hi) {
    std::uint64_t mid = lo + (hi - lo) / 2;
    if (IoResult<> read = readKeys(*reader_, mid, &record, 1); !read)
      return failed(std::move(read).error());
    if (record < wanted)
      lo = mid + 1;
    else
      hi = mid;
  }
  if (lo == end) {
    found = std::nullopt;  // The caller has the next block's first record in its index.
    return true;
  }
  if (IoResult<> read = readKeys(*reader_, lo, &record, 1); !read)
    return failed(std::move(read).error());
  found = record;
  return true;
}

Outcome<> AliasCandidates::mergePass(std::uint64_t runLength, bool last) {
  DosResult<std::unique_ptr<ByteSource>> opened = files_.openRead(kAliasFileName);
  if (!opened)
    return failOn(opened.error(), couldNotReadFileMessage(kAliasFileName));
  std::unique_ptr<ByteSource> source = std::move(*opened);
  DosResult<std::unique_ptr<ByteSink>> sink = files_.createNew(kAliasSortFileName);
  if (!sink)
    return failOn(sink.error(), couldNotWriteFileMessage(kAliasSortFileName));
  FileInfo written = (*sink)->describe();
  WorkFileWriter writer(std::move(*sink));
  std::uint64_t kept = 0;
  std::optional<AliasKey> previous;
  std::uint64_t groupLength = runLength * kMergeWays;
  for (std::uint64_t group = 0; group < fileKeys_; group += groupLength) {
    std::vector<RunCursor> runs;
    std::uint64_t groupEnd = std::min(group + groupLength, fileKeys_);
    for (std::uint64_t begin = group; begin < groupEnd; begin += runLength)
      runs.emplace_back(*source, begin, std::min(begin + runLength, groupEnd));
    for (;;) {
      RunCursor* least = nullptr;
      for (RunCursor& run : runs) {
        if (!run.done() && (least == nullptr || run.key() < least->key()))
          least = &run;
      }
      if (least == nullptr)
        break;
      AliasKey key = least->key();
      least->advance();
      // The last pass makes the one run searched, where a record once is enough.
      if (last && previous == key)
        continue;
      previous = key;
      writer.writeBytes(std::string_view(reinterpret_cast<const char*>(key.data()), key.size()));
      ++kept;
    }
    auto failed =
        std::find_if(runs.begin(), runs.end(), [](const RunCursor& run) { return run.failed(); });
    if (failed != runs.end())
      return failUnreadableFile(kAliasFileName, failed->failure().refusal);
  }
  if (IoResult<> complete = writer.finish(false); !complete) {
    files_.removeWritten(kAliasSortFileName, written);
    return failUnwritableFile(kAliasSortFileName, std::move(complete).error().refusal);
  }
  source.reset();
  if (DosResult<> removed = files_.remove(kAliasFileName); !removed)
    return failOn(removed.error(), couldNotWriteFileMessage(kAliasFileName));
  if (DosResult<> renamed = files_.rename(kAliasSortFileName, kAliasFileName); !renamed)
    return failOn(renamed.error(), couldNotWriteFileMessage(kAliasSortFileName));
  fileKeys_ = kept;
  return {};
}

bool AliasCandidates::fits(std::string_view alias) {
  std::size_t length = 0;
  AliasKey wanted = aliasKey(alias, length);
  if (!spilled_) {
    auto at = std::lower_bound(keys_.begin(), keys_.end(), wanted);
    return at != keys_.end() && begins(*at, wanted, length);
  }
  // A search that cannot be answered keeps the entry; the failure waits in failure_.
  if (failure_)
    return true;
  // The first record that does not sort below the alias's is the one that may begin with
  // it: in the block of the last sampled record not above it, or the next block's first.
  auto after = std::upper_bound(index_.begin(), index_.end(), wanted);
  if (after == index_.begin())
    return index_.empty() ? false : begins(index_.front(), wanted, length);
  auto block = static_cast<std::uint64_t>(after - index_.begin() - 1);
  std::uint64_t first = block * stride_;
  std::optional<AliasKey> found;
  if (!firstNotBelow(wanted, first, std::min(first + stride_, fileKeys_), found))
    return true;
  if (!found && after != index_.end())
    found = *after;
  return found && begins(*found, wanted, length);
}

void AliasCandidates::removeWorkFile() {
  if (!spilled_)
    return;
  reader_.reset();
  (void)files_.remove(kAliasFileName);  // A leftover only costs room; the next run makes it afresh.
}

}  // namespace siftlist
