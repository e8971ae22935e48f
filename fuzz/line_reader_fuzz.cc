// The line reader against a plain model of the board's text rules, at the limits the board
// files use (126), the download file's old limit (80) and whole lines, with reads cut short
// anywhere and, now and then, a read error part way through the file.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "host/line_reader.h"

namespace {

using siftlist::LineReader;
using siftlist::fuzz::check;

void readAtLimit(std::string_view file, std::vector<std::size_t> chunks, std::size_t failAfter,
                 std::size_t limit) {
  siftlist::fuzz::ChunkedSource source(file, std::move(chunks), failAfter);
  LineReader reader(source, limit);
  std::vector<std::string> lines;
  std::string_view line;
  while (reader.next(line)) {
    check(line.size() <= limit, "a read takes no more than the limit");
    lines.emplace_back(line);
  }
  check(!reader.next(line), "the input stays ended");
  std::vector<std::string> expected = siftlist::fuzz::modelLines(file, limit);
  if (!reader.failed()) {
    check(lines == expected, "lines as the text rules give them");
    return;
  }
  // A read error ends the input early: what came before it is exact, the last line may be
  // cut short. The caller sees failed() and trusts none of it.
  check(failAfter < file.size(), "a read error only where one was made");
  check(lines.size() <= expected.size(), "no line beyond the model's");
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i + 1 < lines.size())
      check(lines[i] == expected[i], "lines before the error are exact");
    else
      check(expected[i].starts_with(lines[i]), "the line at the error is a part of it");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  if (input.size() < 2)
    return 0;
  auto a = static_cast<unsigned char>(input[0]);
  auto b = static_cast<unsigned char>(input[1]);
  std::string_view file = input.substr(2);
  // Short reads of 1 to 128 bytes, then long ones, so lines cross every kind of boundary.
  std::vector<std::size_t> chunks = {std::size_t{a % 128u} + 1, std::size_t{b} * 97u + 1,
                                     std::size_t{256} * 1024};
  std::size_t failAfter = (a & 0x80u) != 0 ? std::size_t{b} * 3u : SIZE_MAX;
  readAtLimit(file, chunks, failAfter, 80);
  readAtLimit(file, chunks, failAfter, LineReader::kBoardFileLimit);
  readAtLimit(file, chunks, failAfter, LineReader::kWholeLines);
  readAtLimit(file, chunks, failAfter, 1);
  return 0;
}
