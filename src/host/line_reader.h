// Reads a board's DOS text file line by line.
#ifndef SIFTLIST_HOST_LINE_READER_H_
#define SIFTLIST_HOST_LINE_READER_H_

#include <cstddef>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/host.h"

namespace siftlist {

/// Reads lines by the board's DOS text rules: a CR is dropped wherever it stands, a LF ends
/// a line and is not kept, a Ctrl-Z ends the file. One read takes at most `limit`
/// characters; when the limit comes first the rest of the physical line, its LF included,
/// is left to the next read, so a line of exactly the limit is followed by an empty read.
class LineReader {
 public:
  static constexpr std::size_t kWholeLines = std::numeric_limits<std::size_t>::max();
  /// What one read of a board configuration file takes at the most.
  static constexpr std::size_t kBoardFileLimit = 126;

  LineReader(ByteSource& source, std::size_t limit);

  /// The next line, valid until the following call; false once the input has ended: the end
  /// of the file or a Ctrl-Z met before any character, or a read error.
  bool next(std::string_view& line);

  /// The next line as a copy; empty once the input has ended.
  std::string nextOrEmpty();

  /// True when a read error, not the end of the file, ended the input.
  bool failed() const { return failure_.has_value(); }
  /// Why the read failed, once failed().
  const IoError& failure() const { return *failure_; }

 private:
  bool fill();

  ByteSource& source_;
  std::size_t limit_;
  std::vector<char> buffer_;
  std::size_t position_ = 0;
  std::size_t end_ = 0;
  bool finished_ = false;
  std::optional<IoError> failure_;
  std::string line_;
};

}  // namespace siftlist

#endif  // SIFTLIST_HOST_LINE_READER_H_
