// How fast the in-memory system file list sorts and answers lookups.
#include <benchmark/benchmark.h>

#include <optional>

#include "bench_board.h"
#include "discovery/name_list.h"
#include "filelist/file_name_table.h"

namespace siftlist {
namespace {

// Times the in-memory file list, sorting in one benchmark and lookups in the other, over names
// spread across 100 directories of a memory host. The board supplies the directories to list and
// keeps the names, from which the lookups draw their hits. A table is filled by build, which also
// reports the name count that sort and contains need, and it must be sorted before it is searched.
// A failure to create or build it ends the benchmark with its message.
struct TableBoard {
  MemoryHost host;
  std::optional<DosFiles> files;
  NameList directoryList;
  std::vector<std::string> names;

  explicit TableBoard(std::size_t count) : names(makeNames(count)) {
    std::vector<std::string> directories = addDownloadDirectories(host, names, 100);
    files.emplace(host);
    for (const std::string& directory : directories)
      directoryList.add(directory);
  }
};

// One sort of the names as the build leaves them: in listing order, each directory sorted.
void tableSort(benchmark::State& state) {
  TableBoard board(static_cast<std::size_t>(state.range(0)));
  Outcome<FileNameTable> table = FileNameTable::create(board.host);
  if (!table) {
    state.SkipWithError(failureText(table.error()).c_str());
    return;
  }
  for (auto _ : state) {
    // Sorting leaves the table in order, so it is filled again before each pass to give sort the
    // same unsorted input, with the clock stopped for the listing.
    state.PauseTiming();
    std::uint32_t nameCount = 0;
    Outcome<> built = table->build(*board.files, board.directoryList, nameCount);
    state.ResumeTiming();
    if (!built) {
      state.SkipWithError(failureText(built.error()).c_str());
      return;
    }
    table->sort(nameCount);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(tableSort)->RangeMultiplier(4)->Range(1 << 8, 1 << 16);

// Lookups in the sorted table, nine names present for each one missing, as a download
// file asks them.
void tableContains(benchmark::State& state) {
  TableBoard board(static_cast<std::size_t>(state.range(0)));
  Outcome<FileNameTable> made = FileNameTable::create(board.host);
  if (!made) {
    state.SkipWithError(failureText(made.error()).c_str());
    return;
  }
  FileNameTable& table = *made;
  std::uint32_t nameCount = 0;
  if (Outcome<> built = table.build(*board.files, board.directoryList, nameCount); !built) {
    state.SkipWithError(failureText(built.error()).c_str());
    return;
  }
  table.sort(nameCount);
  std::vector<std::string> keys;
  std::vector<std::string> missing = makeNames(1000, 7);
  // The stride is odd and the name counts are powers of two, so the keys jump about the list and
  // repeat only once all names were used: with 256 names the indexes start 0, 239, 222.
  for (std::size_t i = 0; i < 9000; ++i)
    keys.push_back(board.names[(i * 7919u) % board.names.size()]);
  keys.insert(keys.end(), missing.begin(), missing.end());
  std::size_t found = 0;
  for (auto _ : state) {
    for (const std::string& key : keys)
      found += table.contains(key, nameCount) ? 1u : 0u;
  }
  benchmark::DoNotOptimize(found);
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(keys.size()));
}
BENCHMARK(tableContains)->RangeMultiplier(4)->Range(1 << 8, 1 << 16);

}  // namespace
}  // namespace siftlist
