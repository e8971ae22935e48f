// Reads the download file's entries while the board may still be appending to it.
#ifndef SIFTLIST_FILTER_DOWNLOAD_READER_H_
#define SIFTLIST_FILTER_DOWNLOAD_READER_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/host.h"

namespace siftlist {

/// The longest line handed out whole; of a longer one only this much comes first, as its
/// head, and the rest follows in pieces.
inline constexpr std::size_t kLineHeadBytes = std::size_t{64} * 1024;

/// Of a long line's head, the fields that end within it: up to its last comma, with it. A
/// line too long to be read whole is judged by these alone.
inline std::string_view headFields(std::string_view head) {
  return head.substr(0, head.rfind(',') + 1);
}

/// The bytes of a line with every CR dropped: the bytes themselves where they hold none but
/// a last one, else a copy in `scratch`.
std::string_view withoutReturns(std::string_view bytes, std::string& scratch);

/// Hands each line of `span` (whole lines, each ended by its LF, as nextSpan gives them) to
/// `take(line, judged)`: `line` as next() and nextPiece() would hand it out, every CR
/// dropped, and `judged` the part its entry is judged by: the line itself, or of a line
/// longer than kLineHeadBytes (its CR before the LF not counted) the fields that end within
/// its head.
template <typename Take>
void forEachSpanLine(std::string_view span, Take&& take) {
  std::string scratch;
  std::string headScratch;
  std::size_t at = 0;
  while (at < span.size()) {
    std::size_t lineFeed = span.find('\n', at);
    if (lineFeed == std::string_view::npos)
      lineFeed = span.size();  // Not from nextSpan: the rest is taken as one line.
    std::string_view raw = span.substr(at, lineFeed - at);
    std::string_view line = withoutReturns(raw, scratch);
    if (raw.size() > kLineHeadBytes && raw.size() - (raw.back() == '\r' ? 1 : 0) > kLineHeadBytes) {
      std::string_view head = withoutReturns(raw.substr(0, kLineHeadBytes), headScratch);
      take(line, headFields(head));
    } else {
      take(line, line);
    }
    at = lineFeed + 1;
  }
}

/// Reads the download file by the board's DOS text rules, lines of any length in memory that
/// does not grow with them: a CR is dropped wherever it stands and a LF ends a line. A Ctrl-Z ends
/// the file only where nothing but Ctrl-Z, CR and LF bytes follow it (the mark a DOS editor
/// leaves); elsewhere it is a character of its line. Reading stops at the end of what the file
/// holds now and goes on from there when asked again, so entries appended meanwhile are read too;
/// an end mark that then has entries after it is dropped.
class DownloadReader {
 public:
  explicit DownloadReader(ByteSource& source);

  /// The next line ended by LF, valid until the following call; false at the end of what
  /// the file holds now, or on a read error. Of a line longer than kLineHeadBytes (its CR
  /// before the LF not counted) only its first kLineHeadBytes bytes come, and inLongLine()
  /// is then true until nextPiece() has handed out the rest.
  bool next(std::string_view& line);

  /// The whole lines that follow, each with its LF, as they stand in the file: a run of lines
  /// that holds no Ctrl-Z, valid until the following call. Reads on as far as needed for one
  /// line end. False where the lines that follow are to be taken one by one with next() (a
  /// Ctrl-Z ahead, a long line without its LF yet, a line taken without its LF, the rest of a
  /// long line), at the end of what the file holds now, or on a read error. Taking lines
  /// through this or through next() gives the same lines (forEachSpanLine).
  bool nextSpan(std::string_view& span);

  /// True while the rest of a long line is still to come through nextPiece().
  bool inLongLine() const { return inLong_; }
  /// The next piece of a long line, valid until the following call; `ended` with the one
  /// that its LF ends. False at the end of what the file holds now, or on a read error.
  bool nextPiece(std::string_view& piece, bool& ended);

  /// True when what was read ends in a line without its LF (one being written, perhaps).
  bool hasPending() const;
  /// Hands out that last line as complete (of a long line, its last piece, which may be
  /// empty); false when there is none. A line end that follows later closes that line and
  /// makes no entry of its own.
  bool takePending(std::string_view& line);

  /// True when a read error, not the end of the file, stopped the reading.
  bool failed() const { return failure_.has_value(); }
  /// Why the reading stopped, once failed().
  const IoError& failure() const { return *failure_; }

  /// How many bytes have been read from the file so far.
  std::uint64_t bytesRead() const { return bytesRead_; }
  /// How many bytes the reader's searches and copies have passed over so far, counting a
  /// byte once for each time it was looked at: a measure of the reader's work, which stays
  /// within a small multiple of bytesRead() whatever the bytes hold.
  std::uint64_t bytesExamined() const { return bytesExamined_; }

 private:
  /// What the look past a Ctrl-Z that may end the file found.
  enum class Mark {
    kCharacter,  // An entry follows: it and every Ctrl-Z up to that entry are characters.
    kEnd,        // Nothing but Ctrl-Z, CR and LF follow: it ends the file as it is now.
    kLookAgain,  // The buffer changed (more was read, or a mark gave way): look again.
  };

  bool fill();
  /// Looks past the Ctrl-Z at ctrlZ_, on from where the last look stopped, reading on as
  /// far as needed to tell whether it ends the file.
  Mark judgeMark();
  /// Judges every Ctrl-Z before `stop` until one ends the file or the buffer changes.
  Mark judgeMarksBefore(std::size_t stop);
  std::size_t find(char byte, std::size_t from, std::size_t to);
  /// The first LF at or after position_, or npos; bytes searched once are not searched again.
  std::size_t findLineFeed();
  /// Takes the first Ctrl-Z at or after `from` as the next one that may end the file.
  void findMark(std::size_t from);
  std::size_t logicalEnd() const;
  std::string_view lineOf(std::size_t from, std::size_t to);

  ByteSource& source_;
  std::vector<char> buffer_;
  std::size_t position_ = 0;  // Start of the next line.
  std::size_t end_ = 0;       // End of the bytes read.
  // The first Ctrl-Z at or after position_ that may end the file, or npos; every Ctrl-Z
  // before it is known to be a character. Each Ctrl-Z is judged once, and the bytes after
  // it are looked at once: a megabyte of Ctrl-Z costs what a megabyte of letters does.
  std::size_t ctrlZ_;
  std::size_t markSeen_ = 0;      // The bytes from ctrlZ_ to here are Ctrl-Z, CR and LF.
  std::size_t feedSearched_ = 0;  // No LF lies from position_ to here.
  bool atMark_ = false;           // ctrlZ_ ends the file as it is now.
  bool endOfTakenLine_ = false;   // A line was taken without its LF, which may follow.
  bool inLong_ = false;           // The head of a long line was handed out, not yet its end.
  std::optional<IoError> failure_;
  std::uint64_t bytesRead_ = 0;
  std::uint64_t bytesExamined_ = 0;
  std::string line_;
};

}  // namespace siftlist

#endif  // SIFTLIST_FILTER_DOWNLOAD_READER_H_
