// Reads the download file's entries while the board may still be appending to it.
#ifndef SIFTLIST_FILTER_DOWNLOAD_READER_H_
#define SIFTLIST_FILTER_DOWNLOAD_READER_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host.h"

namespace siftlist {

/// Reads the download file by the board's DOS text rules, whole lines however long: a CR is
/// dropped wherever it stands and a LF ends a line. A Ctrl-Z ends the file only where nothing
/// but Ctrl-Z, CR and LF bytes follow it (the mark a DOS editor leaves); elsewhere it is a
/// character of its line. Reading stops at the end of what the file holds now and goes on
/// from there when asked again, so entries appended meanwhile are read too; an end mark that
/// then has entries after it is dropped.
class DownloadReader {
 public:
  explicit DownloadReader(ByteSource& source);

  /// The next line ended by LF, valid until the following call; false at the end of what
  /// the file holds now, or on a read error.
  bool next(std::string_view& line);

  /// True when what was read ends in a line without its LF (one being written, perhaps).
  bool hasPending() const;
  /// Hands out that last line as complete; false when there is none. A line end that
  /// follows later closes that line and makes no entry of its own.
  bool takePending(std::string_view& line);

  /// True when a read error, not the end of the file, stopped the reading.
  bool failed() const { return failed_; }

  /// How many bytes have been read from the file so far.
  std::uint64_t bytesRead() const { return bytesRead_; }

 private:
  bool fill();
  std::size_t logicalEnd() const;
  std::string_view lineOf(std::size_t from, std::size_t to);

  ByteSource& source_;
  std::vector<char> buffer_;
  std::size_t position_ = 0;     // Start of the next line.
  std::size_t end_ = 0;          // End of the bytes read.
  std::size_t ctrlZ_;            // The first Ctrl-Z at or after position_, or npos.
  bool atMark_ = false;          // ctrlZ_ ends the file as it is now.
  bool endOfTakenLine_ = false;  // A line was taken without its LF, which may follow.
  bool failed_ = false;
  std::uint64_t bytesRead_ = 0;
  std::string line_;
};

}  // namespace siftlist

#endif  // SIFTLIST_FILTER_DOWNLOAD_READER_H_
