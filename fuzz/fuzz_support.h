// What every fuzz target shares: a failed check that stops the fuzzer, a byte source that
// hands out its bytes in short reads, the input cut into parts, and plain models of the
// board's text rules that the program's results are compared with.
#ifndef SIFTLIST_FUZZ_FUZZ_SUPPORT_H_
#define SIFTLIST_FUZZ_FUZZ_SUPPORT_H_

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "host/host.h"
#include "run/run_options.h"

namespace siftlist::fuzz {

/// Stops the run with a message when `holds` is false, so that the fuzzer keeps the input.
void check(bool holds, std::string_view what);

/// Cuts the input at `separator` into at most `most` parts; the last part keeps the rest.
std::vector<std::string_view> splitInput(std::string_view input, char separator, std::size_t most);

/// A file held in memory whose reads hand out at most the next of `chunks` bytes (cycled),
/// so a reader meets its block boundaries anywhere. With `failAfter` set, the read that would
/// pass that many bytes fails instead.
class ChunkedSource : public ByteSource {
 public:
  ChunkedSource(std::string_view bytes, std::vector<std::size_t> chunks,
                std::size_t failAfter = SIZE_MAX);
  IoResult<std::size_t> read(char* buffer, std::size_t capacity) override;
  IoResult<std::size_t> readAt(std::uint64_t offset, char* buffer, std::size_t capacity) override;
  IoResult<> seek(std::uint64_t offset) override;

 private:
  std::string_view bytes_;
  std::vector<std::size_t> chunks_;
  std::size_t failAfter_;
  std::size_t position_ = 0;
  std::size_t next_ = 0;
};

/// The lines of a DOS text file read `limit` characters a read: CR dropped wherever it
/// stands, LF ends a line, Ctrl-Z ends the file, a full read leaves the rest of the physical
/// line (its LF too) to the next read.
std::vector<std::string> modelLines(std::string_view bytes, std::size_t limit);
/// The download file's lines: whole, a Ctrl-Z ending the file only where nothing but
/// Ctrl-Z, CR and LF follow it.
std::vector<std::string> modelDownloadLines(std::string_view bytes);

/// A valid 8.3 name: a base of 1 to 8 characters, then optionally '.' and an extension of
/// 1 to 3, no other '.', no blank or control character.
bool modelIsDosName(std::string_view name);

/// The fields of `text` between `separator`s; empty fields are not fields.
std::vector<std::string_view> modelFields(std::string_view text, char separator);

/// A decimal number read as the board's tools read it, held in 16 bits.
std::int16_t modelDecimal(std::string_view text);

/// The age test: a date field of three parts or more dated before the cutoff.
bool modelTooOld(std::string_view dateField, const CutoffDate& cutoff);

/// The downloaded entries that survive, each with CR LF, and the three counts.
struct FilterResult {
  std::string output;
  std::uint32_t lines = 0;
  std::uint32_t missing = 0;
  std::uint32_t tooOld = 0;
};
FilterResult modelFilter(std::string_view downloadFile, bool dateFilter, const CutoffDate& cutoff,
                         bool existenceScan, const std::set<std::string, std::less<>>& present);

}  // namespace siftlist::fuzz

#endif  // SIFTLIST_FUZZ_FUZZ_SUPPORT_H_
