// How fast the filter prunes a download file held in memory, in each mode.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "bench_board.h"
#include "discovery/name_list.h"
#include "dos/failure.h"
#include "filelist/file_name_table.h"
#include "filelist/sorted_name_file.h"
#include "filter/download_filter.h"
#include "filter/download_reader.h"
#include "run/run_options.h"

namespace siftlist {
namespace {

// Times filter passes over a generated download file held in the memory host, and the reader on
// its own. The filter benchmarks differ only in their RunOptions; filter() turns these into
// settings, picks a board with the matching kind of name list and runs a new DownloadFilter per
// iteration. Building the boards and sorting their lists happens before the timed loop, so only
// the pass itself, with the opening of a slow mode list, is measured.
constexpr std::size_t kEntries = 100000;
constexpr std::size_t kFiles = 65000;

struct FilterBoard {
  MemoryHost host;
  std::optional<DosFiles> files;
  std::optional<FileNameTable> table;
  std::uint32_t nameCount = 0;
  std::size_t bytes = 0;
  bool made = false;  // The system file list was built.

  explicit FilterBoard(bool quickMode) {
    std::vector<std::string> names = makeNames(kFiles);
    std::string text = makeDownloadFile(kEntries, names);
    bytes = text.size();
    host.files["/board/DLOAD.LST"] = std::move(text);
    std::vector<std::string> directories = addDownloadDirectories(host, names, 1000);
    files.emplace(host);
    NameList directoryList;
    for (const std::string& directory : directories)
      directoryList.add(directory);
    // The board is made to fit: a failure here is the benchmark's own fault.
    if (quickMode) {
      Outcome<FileNameTable> created = FileNameTable::create(host);
      if (!created)
        return;
      table.emplace(std::move(*created));
      made = table->build(*files, directoryList, nameCount).has_value();
      if (made)
        table->sort(nameCount);
    } else {
      made = SortedNameFile::build(*files, directoryList, "DLX.$$$", nameCount) &&
             SortedNameFile::sort(*files, "DLX.$$$", nameCount);
    }
  }
};

void filter(benchmark::State& state, const RunOptions& options) {
  static FilterBoard quickBoard(true);
  static FilterBoard slowBoard(false);
  FilterBoard& board = options.quickMode ? quickBoard : slowBoard;
  FilterSettings settings;
  settings.dateFilter = options.dateFilter;
  settings.existenceScan = options.existenceScan;
  settings.cutoff = CutoffDate{1, 1, 95};
  if (!board.made) {
    state.SkipWithError("the benchmark's board could not be listed");
    return;
  }
  for (auto _ : state) {
    std::optional<SortedNameFile> sortedList;
    NameLookup* names = nullptr;
    if (board.table) {
      names = &*board.table;
    } else if (options.existenceScan) {
      sortedList.emplace(*board.files, "DLX.$$$", board.nameCount);
      names = &*sortedList;
    }
    DownloadFilter filter(*board.files, settings, names);
    if (Outcome<> filtered = filter.filter("DLOAD.LST", "DOWNLOAD.$$$"); !filtered) {
      state.SkipWithError(failureText(filtered.error()).c_str());
      break;
    }
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(board.bytes));
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kEntries));
}

// Quick mode with an age cutoff: what a nightly run does.
void filterQuickMode(benchmark::State& state) {
  RunOptions options;
  options.dateFilter = true;
  filter(state, options);
}
BENCHMARK(filterQuickMode);

// Slow mode: every lookup searches DLX.$$$ through the cache of its top levels.
void filterSlowMode(benchmark::State& state) {
  RunOptions options;
  options.dateFilter = true;
  options.quickMode = false;
  filter(state, options);
}
BENCHMARK(filterSlowMode);

// -n -o: the age test alone.
void filterDatesOnly(benchmark::State& state) {
  RunOptions options;
  options.dateFilter = true;
  options.existenceScan = false;
  filter(state, options);
}
BENCHMARK(filterDatesOnly);

// The filter's reader alone: whole lines, the Ctrl-Z end mark looked for once a block.
void downloadReaderDownloadFile(benchmark::State& state) {
  static const std::string text = makeDownloadFile(kEntries, makeNames(6500));
  MemoryHost host;
  host.files["/board/DLOAD.LST"] = text;
  for (auto _ : state) {
    IoResult<std::unique_ptr<ByteSource>> source = host.openRead(HostPath("/board/DLOAD.LST"));
    DownloadReader reader(**source);
    std::string_view line;
    std::size_t lines = 0;
    while (reader.next(line))
      ++lines;
    benchmark::DoNotOptimize(lines);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kEntries));
}
BENCHMARK(downloadReaderDownloadFile);

// The filter's reader over 1 MiB of one kind of byte, in one entry or in lines of their own:
// letters, Ctrl-Z that are characters (an entry follows), CR, LF. Each costs about what the
// letters do in the same shape (lines of a letter for the lines).
void downloadReaderByteShapes(benchmark::State& state) {
  constexpr std::size_t kBytes = std::size_t{1024} * 1024;
  const char* const kShapes[] = {"letters",      "Ctrl-Z",   "CR",          "LF lines",
                                 "Ctrl-Z lines", "CR lines", "letter lines"};
  auto shape = static_cast<std::size_t>(state.range(0));
  std::string text = "FIRST.ZIP 1 01-01-99 first\r\n";
  switch (shape) {
    case 0:
    case 1:
    case 2:
      text +=
          "ONE.ZIP 1 01-01-99 " + std::string(kBytes, std::string_view("a\x1a\r")[shape]) + "\r\n";
      break;
    case 3:
      text += std::string(kBytes, '\n');
      break;
    default:
      for (std::size_t i = 0; i < kBytes / 2; ++i)
        text += shape == 4 ? "\x1a\n" : shape == 5 ? "\r\n" : "a\n";
      break;
  }
  text += "LAST.ZIP 1 01-01-99 last\r\n";
  state.SetLabel(kShapes[shape]);
  MemoryHost host;
  host.files["/board/DLOAD.LST"] = text;
  for (auto _ : state) {
    IoResult<std::unique_ptr<ByteSource>> source = host.openRead(HostPath("/board/DLOAD.LST"));
    DownloadReader reader(**source);
    std::string_view line;
    std::size_t lines = 0;
    while (reader.next(line)) {
      bool ended = !reader.inLongLine();
      while (!ended && reader.nextPiece(line, ended)) {
      }
      ++lines;
    }
    benchmark::DoNotOptimize(lines);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(downloadReaderByteShapes)->DenseRange(0, 6);

}  // namespace
}  // namespace siftlist
