// Reads the download file's entries while the board may still be appending to it.
#include "filter/download_reader.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace siftlist {
namespace {

constexpr std::size_t kBlockSize = std::size_t{256} * 1024;
constexpr char kCtrlZ = 26;
constexpr std::size_t kNone = std::string_view::npos;

bool isMarkByte(char c) { return c == kCtrlZ || c == '\r' || c == '\n'; }

}  // namespace

DownloadReader::DownloadReader(ByteSource& source)
    : source_(source), buffer_(kBlockSize), ctrlZ_(kNone) {}

std::size_t DownloadReader::find(char byte, std::size_t from, std::size_t to) {
  if (from >= to)
    return kNone;
  const void* found = std::memchr(buffer_.data() + from, byte, to - from);
  if (found == nullptr) {
    bytesExamined_ += to - from;
    return kNone;
  }
  std::size_t at = static_cast<std::size_t>(static_cast<const char*>(found) - buffer_.data());
  bytesExamined_ += at + 1 - from;
  return at;
}

bool DownloadReader::fill() {
  // The unfinished line moves to the front; a line longer than the buffer grows it.
  if (position_ > 0) {
    std::memmove(buffer_.data(), buffer_.data() + position_, end_ - position_);
    end_ -= position_;
    if (ctrlZ_ != kNone) {
      ctrlZ_ -= position_;
      markSeen_ -= position_;
    }
    feedSearched_ -= std::min(feedSearched_, position_);
    position_ = 0;
  }
  if (end_ == buffer_.size())
    buffer_.resize(buffer_.size() * 2);
  IoResult<std::size_t> got = source_.read(buffer_.data() + end_, buffer_.size() - end_);
  if (!got) {
    failure_ = std::move(got).error();
    return false;
  }
  if (*got == 0)
    return false;
  bytesRead_ += *got;
  end_ += *got;
  if (ctrlZ_ == kNone)
    findMark(end_ - *got);
  return true;
}

std::size_t DownloadReader::findLineFeed() {
  std::size_t found = find('\n', std::max(position_, feedSearched_), end_);
  feedSearched_ = found == kNone ? end_ : found;
  return found;
}

void DownloadReader::findMark(std::size_t from) {
  ctrlZ_ = find(kCtrlZ, from, end_);
  markSeen_ = ctrlZ_ == kNone ? 0 : ctrlZ_ + 1;
}

std::string_view withoutReturns(std::string_view bytes, std::string& scratch) {
  const char* start = bytes.data();
  std::size_t length = bytes.size();
  const void* carriageReturn = length == 0 ? nullptr : std::memchr(start, '\r', length);
  if (carriageReturn == nullptr)
    return bytes;
  if (carriageReturn == start + length - 1)
    return bytes.substr(0, length - 1);
  scratch.clear();
  for (char c : bytes) {
    if (c != '\r')
      scratch += c;
  }
  return scratch;
}

std::string_view DownloadReader::lineOf(std::size_t from, std::size_t to) {
  bytesExamined_ += to - from;
  return withoutReturns(std::string_view(buffer_.data() + from, to - from), line_);
}

bool DownloadReader::nextSpan(std::string_view& span) {
  if (failed() || inLong_ || endOfTakenLine_)
    return false;
  for (;;) {
    // Lines before a Ctrl-Z are plain lines; from the Ctrl-Z's own line on, next() decides.
    std::size_t limit = ctrlZ_ == kNone ? end_ : ctrlZ_;
    std::size_t lastFeed =
        std::string_view(buffer_.data() + position_, limit - position_).rfind('\n');
    bytesExamined_ += limit - position_;
    if (lastFeed != kNone) {
      span = std::string_view(buffer_.data() + position_, lastFeed + 1);
      position_ += lastFeed + 1;
      return true;
    }
    // A line that may turn out long is handed out by next(), head first.
    if (ctrlZ_ != kNone || end_ - position_ > kLineHeadBytes || !fill())
      return false;
  }
}

DownloadReader::Mark DownloadReader::judgeMark() {
  std::size_t other = markSeen_;
  while (other < end_ && isMarkByte(buffer_[other]))
    ++other;
  bytesExamined_ += other - markSeen_;
  markSeen_ = other;
  if (other == end_) {
    if (fill())
      return Mark::kLookAgain;
    atMark_ = !failed();
    return Mark::kEnd;
  }
  if (atMark_) {
    // The file grew past the mark that ended it: the mark goes, what follows is read.
    std::size_t kept = ctrlZ_;
    for (std::size_t i = ctrlZ_; i < end_; ++i) {
      if (i >= other || buffer_[i] != kCtrlZ)
        buffer_[kept++] = buffer_[i];
    }
    bytesExamined_ += end_ - ctrlZ_;
    other -= end_ - kept;
    end_ = kept;
    atMark_ = false;
    feedSearched_ = std::min(feedSearched_, ctrlZ_);
  }
  // What follows is an entry: the Ctrl-Z bytes before it are characters of their lines.
  findMark(other);
  return Mark::kCharacter;
}

DownloadReader::Mark DownloadReader::judgeMarksBefore(std::size_t stop) {
  while (ctrlZ_ != kNone && ctrlZ_ < stop) {
    bool wasMark = atMark_;
    Mark mark = judgeMark();
    // A mark that gave way moved the bytes after it.
    if (mark != Mark::kCharacter || wasMark)
      return mark == Mark::kCharacter ? Mark::kLookAgain : mark;
  }
  return Mark::kCharacter;
}

bool DownloadReader::next(std::string_view& line) {
  // The usual line: whole in the buffer, no Ctrl-Z in it that may end the file, not too long.
  std::size_t lineFeed = findLineFeed();
  if (!endOfTakenLine_ && lineFeed != kNone && (ctrlZ_ == kNone || ctrlZ_ > lineFeed) &&
      lineFeed - position_ <= kLineHeadBytes) {
    line = lineOf(position_, lineFeed);
    position_ = lineFeed + 1;
    return true;
  }
  if (failed())
    return false;
  for (;; lineFeed = findLineFeed()) {
    // A Ctrl-Z before the line's end: the end mark, unless an entry follows it.
    Mark mark = judgeMarksBefore(lineFeed == kNone ? end_ : lineFeed);
    if (mark == Mark::kEnd)
      return false;
    if (mark == Mark::kLookAgain)
      continue;
    if (lineFeed != kNone && std::exchange(endOfTakenLine_, false)) {
      bytesExamined_ += lineFeed - position_;
      if (std::all_of(buffer_.begin() + static_cast<std::ptrdiff_t>(position_),
                      buffer_.begin() + static_cast<std::ptrdiff_t>(lineFeed),
                      [](char c) { return c == '\r'; })) {
        // The line end of the last line, taken already as complete: no entry of its own.
        position_ = lineFeed + 1;
        continue;
      }
    }
    // A line longer than the head, whether its LF has come or not, comes in pieces; the CR
    // before the LF does not count.
    // Without its LF yet, the last byte read may be that CR.
    std::size_t length = lineFeed != kNone ? lineFeed - position_ : end_ - position_;
    bool mayEndInReturn = length > 0 &&
                          (lineFeed == kNone || buffer_[position_ + length - 1] == '\r');
    if (length - (mayEndInReturn ? 1 : 0) > kLineHeadBytes) {
      line = lineOf(position_, position_ + kLineHeadBytes);
      position_ += kLineHeadBytes;
      inLong_ = true;
      return true;
    }
    if (lineFeed != kNone) {
      line = lineOf(position_, lineFeed);
      position_ = lineFeed + 1;
      return true;
    }
    if (!fill())
      return false;
  }
}

bool DownloadReader::nextPiece(std::string_view& piece, bool& ended) {
  ended = false;
  if (failed())
    return false;
  for (;;) {
    if (position_ == end_) {
      if (!fill())
        return false;
      continue;
    }
    std::size_t lineFeed = findLineFeed();
    std::size_t stop = lineFeed == kNone ? end_ : lineFeed;
    Mark mark = judgeMarksBefore(stop);
    if (mark == Mark::kLookAgain)
      continue;
    if (mark == Mark::kEnd) {
      // What comes before the end mark is the line's last piece for now.
      if (ctrlZ_ == position_)
        return false;
      piece = lineOf(position_, ctrlZ_);
      position_ = ctrlZ_;
      return true;
    }
    piece = lineOf(position_, stop);
    if (lineFeed == kNone) {
      position_ = end_;
      return true;
    }
    position_ = lineFeed + 1;
    inLong_ = false;
    ended = true;
    return true;
  }
}

std::size_t DownloadReader::logicalEnd() const { return atMark_ ? ctrlZ_ : end_; }

bool DownloadReader::hasPending() const {
  if (inLong_)
    return true;
  std::size_t to = logicalEnd();
  for (std::size_t i = position_; i < to; ++i) {
    if (buffer_[i] != '\r')
      return true;
  }
  return false;
}

bool DownloadReader::takePending(std::string_view& line) {
  if (failed() || !hasPending())
    return false;
  std::size_t to = logicalEnd();
  line = lineOf(position_, to);
  position_ = to;
  endOfTakenLine_ = !atMark_;
  inLong_ = false;
  return true;
}

}  // namespace siftlist
