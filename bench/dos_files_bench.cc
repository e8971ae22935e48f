// How fast a download directory of a real file system is listed the DOS way.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "bench_board.h"
#include "dos/dos_files.h"
#include "host/posix_host.h"

namespace siftlist {
namespace {

// 100 download directories of 65 empty files each, as the large board has them, in a
// temporary directory; state.range(0) of them are listed per iteration.
void listDownloadDirectories(benchmark::State& state) {
  std::string root = (std::filesystem::temp_directory_path() / "siftlist-bench-XXXXXX");
  if (::mkdtemp(root.data()) == nullptr)
    std::abort();
  constexpr std::size_t kDirectories = 100;
  std::vector<std::string> names = makeNames(kDirectories * 65);
  std::vector<std::string> patterns;
  for (std::size_t d = 0; d < kDirectories; ++d) {
    std::string directory = std::to_string(1000 + d);  // D000 to D999.
    directory[0] = 'D';
    std::filesystem::path path = std::filesystem::path(root) / "FILES" / directory;
    std::filesystem::create_directories(path);
    for (std::size_t i = d; i < names.size(); i += kDirectories)
      std::ofstream(path / names[i]);
    patterns.push_back((path / "*.*").string());
  }
  PosixHost host;
  DosFiles files(host);
  std::vector<DosEntry> entries;
  std::size_t listed = 0;
  for (auto _ : state) {
    for (const std::string& pattern : patterns) {
      (void)files.list(pattern, ListFilter::kPlainFiles, entries);
      listed += entries.size();
    }
  }
  benchmark::DoNotOptimize(listed);
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(names.size()));
  std::filesystem::remove_all(root);
}
BENCHMARK(listDownloadDirectories)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace siftlist
