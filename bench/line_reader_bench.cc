// How fast the line reader splits a download file held in memory.
#include <benchmark/benchmark.h>

#include "bench_board.h"
#include "host/line_reader.h"

namespace siftlist {
namespace {

constexpr std::size_t kEntries = 100000;

void readAllLines(benchmark::State& state, std::size_t limit, const std::string& text) {
  MemoryHost host;
  host.files["/board/DLOAD.LST"] = text;
  for (auto _ : state) {
    IoResult<std::unique_ptr<ByteSource>> source = host.openRead(HostPath("/board/DLOAD.LST"));
    if (!source) {
      state.SkipWithError("the download file could not be opened");
      break;
    }
    LineReader reader(**source, limit);
    std::string_view line;
    std::size_t lines = 0;
    while (reader.next(line))
      ++lines;
    benchmark::DoNotOptimize(lines);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kEntries));
}

// The filter's read: whole lines, CR LF ends.
void lineReaderDownloadFile(benchmark::State& state) {
  static const std::string text = makeDownloadFile(kEntries, makeNames(6500));
  readAllLines(state, LineReader::kWholeLines, text);
}
BENCHMARK(lineReaderDownloadFile);

// The same lines with LF ends only, as a file edited on a Unix host has them.
void lineReaderUnixLineEnds(benchmark::State& state) {
  static const std::string text = [] {
    std::string crlf = makeDownloadFile(kEntries, makeNames(6500));
    std::erase(crlf, '\r');
    return crlf;
  }();
  readAllLines(state, LineReader::kWholeLines, text);
}
BENCHMARK(lineReaderUnixLineEnds);

// A board configuration file's read, which takes at most 126 characters a time.
void lineReaderBoardFileLimit(benchmark::State& state) {
  static const std::string text = makeDownloadFile(kEntries, makeNames(6500));
  readAllLines(state, LineReader::kBoardFileLimit, text);
}
BENCHMARK(lineReaderBoardFileLimit);

// A board file of one 8 MB line without a line end, read 126 characters a time.
void lineReaderOneLongLineInPieces(benchmark::State& state) {
  static const std::string text(std::size_t{8} * 1000 * 1000, 'x');
  readAllLines(state, LineReader::kBoardFileLimit, text);
}
BENCHMARK(lineReaderOneLongLineInPieces);

}  // namespace
}  // namespace siftlist
