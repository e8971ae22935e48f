// Reads a board's DOS text file line by line.
#include "host/line_reader.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace siftlist {
namespace {

constexpr std::size_t kBlockSize = std::size_t{256} * 1024;
constexpr char kCtrlZ = 26;

const char* find(const char* from, char byte, std::size_t count) {
  return static_cast<const char*>(std::memchr(from, byte, count));
}

}  // namespace

LineReader::LineReader(ByteSource& source, std::size_t limit)
    : source_(source), limit_(limit), buffer_(kBlockSize) {}

bool LineReader::fill() {
  if (finished_)
    return false;
  IoResult<std::size_t> read = source_.read(buffer_.data(), buffer_.size());
  if (!read) {
    failure_ = std::move(read).error();
    finished_ = true;
    return false;
  }
  std::size_t got = *read;
  position_ = 0;
  end_ = got;
  // Nothing after a Ctrl-Z belongs to the file: the block ends there, and no more is read.
  // So a line handed out never holds one, and no line need be searched for it.
  if (const char* ctrlZ = find(buffer_.data(), kCtrlZ, got); ctrlZ != nullptr) {
    end_ = static_cast<std::size_t>(ctrlZ - buffer_.data());
    finished_ = true;
  }
  if (got == 0)
    finished_ = true;
  return end_ != 0;
}

bool LineReader::next(std::string_view& line) {
  // The usual line lies whole in the buffer and ends in LF or CR LF: hand out a view of it.
  // A line of the limit or more is not usual: the search for its LF need not go further.
  if (position_ < end_) {
    const char* start = buffer_.data() + position_;
    const char* lineFeed = find(start, '\n', std::min(end_ - position_ - 1, limit_) + 1);
    if (lineFeed != nullptr) {
      std::size_t length = static_cast<std::size_t>(lineFeed - start);
      const char* carriageReturn = find(start, '\r', length);
      if (carriageReturn == nullptr || carriageReturn == lineFeed - 1) {
        std::size_t kept = carriageReturn == nullptr ? length : length - 1;
        if (kept < limit_) {
          position_ += length + 1;
          line = std::string_view(start, kept);
          return true;
        }
      }
    }
  }

  line_.clear();
  bool took = false;
  for (;;) {
    if (position_ == end_ && !fill())
      break;
    // The LF is looked for only as far as the characters the line still has room for,
    // and one more: a long line read in pieces is searched once, not once a piece.
    const char* start = buffer_.data() + position_;
    std::size_t window = std::min(end_ - position_ - 1, limit_ - line_.size()) + 1;
    const char* lineFeed = find(start, '\n', window);
    std::size_t segment = lineFeed != nullptr ? static_cast<std::size_t>(lineFeed - start) : window;

    std::size_t i = 0;
    while (i < segment) {
      if (start[i] == '\r') {
        ++i;
        continue;
      }
      if (line_.size() == limit_) {
        position_ += i;
        line = line_;
        return true;
      }
      std::size_t stop = i + std::min(segment - i, limit_ - line_.size());
      const char* carriageReturn = find(start + i, '\r', stop - i);
      if (carriageReturn != nullptr)
        stop = static_cast<std::size_t>(carriageReturn - start);
      line_.append(start + i, stop - i);
      took = true;
      i = stop;
    }
    position_ += segment;

    if (lineFeed != nullptr) {
      if (line_.size() == limit_ && limit_ != 0) {
        line = line_;
        return true;
      }
      ++position_;
      line = line_;
      return true;
    }
  }
  if (!took)
    return false;
  line = line_;
  return true;
}

std::string LineReader::nextOrEmpty() {
  std::string_view line;
  if (!next(line))
    return std::string();
  return std::string(line);
}

}  // namespace siftlist
