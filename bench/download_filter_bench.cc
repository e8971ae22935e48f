// How fast the filter prunes a download file held in memory, in each mode.
#include <benchmark/benchmark.h>

#include <optional>

#include "bench_board.h"
#include "discovery/name_list.h"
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
  // Filled on a quick mode board only; filter() tells the two kinds of board apart by it.
  std::optional<FileNameTable> table;
  std::uint32_t nameCount = 0;
  std::size_t bytes = 0;

  explicit FilterBoard(bool quickMode) {
    std::vector<std::string> names = makeNames(kFiles);
    std::string text = makeDownloadFile(kEntries, names);
    // Taken before the text is moved into the host, after which `text` no longer holds it.
    bytes = text.size();
    host.files["/board/DLOAD.LST"] = std::move(text);
    std::vector<std::string> directories = addDownloadDirectories(host, names, 1000);
    files.emplace(host);
    NameList directoryList;
    for (const std::string& directory : directories)
      directoryList.add(directory);
    if (quickMode) {
      // The count goes through build before sort and the later lookups use it, so the order of
      // these calls is fixed.
      table.emplace(FileNameTable::create(host));
      table->build(*files, directoryList, nameCount);
      table->sort(nameCount);
    } else {
      SortedNameFile::build(*files, directoryList, "DLX.$$$", nameCount);
      SortedNameFile::sort(*files, "DLX.$$$", nameCount);
    }
  }
};

void filter(benchmark::State& state, const RunOptions& options) {
  // Function statics are built once and shared by the benchmarks and their repeated calls. The
  // first call builds both boards, whichever mode it asks for.
  static FilterBoard quickBoard(true);
  static FilterBoard slowBoard(false);
  FilterBoard& board = options.quickMode ? quickBoard : slowBoard;
  FilterSettings settings;
  settings.dateFilter = options.dateFilter;
  settings.existenceScan = options.existenceScan;
  // Month, day and year counted from 1900. The generated years up to 1993 lie before this date and
  // those from 1996 after it.
  settings.cutoff = CutoffDate{1, 1, 95};
  for (auto _ : state) {
    // Made anew for each pass, so a slow mode pass cannot profit from what an earlier one cached.
    // The quick mode table is reused as it stands.
    std::optional<SortedNameFile> sortedList;
    NameLookup* names = nullptr;
    // `names` stays null only on a board without a table when the existence scan is off.
    // filterDatesOnly does not ask for slow mode, so what sets it apart is settings.existenceScan.
    if (board.table) {
      names = &*board.table;
    } else if (options.existenceScan) {
      sortedList.emplace(*board.files, "DLX.$$$", board.nameCount);
      names = &*sortedList;
    }
    DownloadFilter filter(*board.files, settings, names);
    filter.filter("DLOAD.LST", "DOWNLOAD.$$$");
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
    // A new source starts at the first byte, so each iteration reads the whole text.
    std::unique_ptr<ByteSource> source;
    (void)host.openRead(HostPath("/board/DLOAD.LST"), source);
    DownloadReader reader(*source);
    std::string_view line;
    std::size_t lines = 0;
    while (reader.next(line))
      ++lines;
    // Uses the count, so that the compiler cannot drop the loop that makes it.
    benchmark::DoNotOptimize(lines);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kEntries));
}
BENCHMARK(downloadReaderDownloadFile);

}  // namespace
}  // namespace siftlist
