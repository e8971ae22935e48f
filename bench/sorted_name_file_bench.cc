// How fast slow mode sorts DLX.$$$ on disk and searches it, in a temporary directory.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

#include "bench_board.h"
#include "filelist/sorted_name_file.h"
#include "host/posix_host.h"

namespace siftlist {
namespace {

// The real host, without the sort's progress dots on the benchmark's output.
class QuietHost : public PosixHost {
 public:
  void write(Stream, std::string_view) override {}
};

// A fresh directory to work in, made the current one, removed with everything in it.
class ScratchDirectory {
 public:
  ScratchDirectory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "siftlist-bench-XXXXXX");
    if (::mkdtemp(pattern.data()) == nullptr)
      std::abort();
    path_ = pattern;
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(path_);
  }
  ~ScratchDirectory() {
    std::filesystem::current_path(previous_);
    std::filesystem::remove_all(path_);
  }
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

 private:
  std::filesystem::path path_;
  std::filesystem::path previous_;
};

void writeListFile(const std::vector<std::string>& names) {
  std::ofstream list("DLX.$$$", std::ios::binary | std::ios::trunc);
  for (const std::string& name : names)
    list << name << "\r\n";
}

// The 25 passes over a list file of state.range(0) names, as the build wrote it.
void sortedNameFileSort(benchmark::State& state) {
  ScratchDirectory scratch;
  QuietHost host;
  DosFiles files(host);
  std::vector<std::string> names = makeNames(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    writeListFile(names);
    state.ResumeTiming();
    if (Outcome<> sorted =
            SortedNameFile::sort(files, "DLX.$$$", static_cast<std::uint32_t>(names.size()));
        !sorted) {
      state.SkipWithError(failureText(sorted.error()).c_str());
      return;
    }
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(sortedNameFileSort)
    ->RangeMultiplier(4)
    ->Range(1 << 10, 1 << 16)
    ->Unit(benchmark::kMillisecond);

// Lookups in the sorted file, nine names present for each one missing.
void sortedNameFileContains(benchmark::State& state) {
  ScratchDirectory scratch;
  QuietHost host;
  DosFiles files(host);
  std::vector<std::string> names = makeNames(static_cast<std::size_t>(state.range(0)));
  auto nameCount = static_cast<std::uint32_t>(names.size());
  writeListFile(names);
  if (Outcome<> sorted = SortedNameFile::sort(files, "DLX.$$$", nameCount); !sorted) {
    state.SkipWithError(failureText(sorted.error()).c_str());
    return;
  }
  std::vector<std::string> keys;
  std::vector<std::string> missing = makeNames(1000, 7);
  for (std::size_t i = 0; i < 9000; ++i)
    keys.push_back(names[(i * 7919u) % names.size()]);
  keys.insert(keys.end(), missing.begin(), missing.end());
  std::size_t found = 0;
  for (auto _ : state) {
    // Each filter pass opens the list afresh, its cache empty.
    DosResult<std::unique_ptr<ByteSource>> reader = files.openRead("DLX.$$$");
    if (!reader) {
      state.SkipWithError("the sorted list could not be opened");
      return;
    }
    SortedNameFile list(files, "DLX.$$$", std::move(*reader), nameCount);
    for (const std::string& key : keys)
      found += list.contains(key) ? 1u : 0u;
    if (list.searchFailure() != nullptr) {
      state.SkipWithError(failureText(*list.searchFailure()).c_str());
      return;
    }
  }
  benchmark::DoNotOptimize(found);
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(keys.size()));
}
BENCHMARK(sortedNameFileContains)
    ->RangeMultiplier(4)
    ->Range(1 << 10, 1 << 16)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace siftlist
