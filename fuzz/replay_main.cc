// Runs a fuzz target over saved inputs without the fuzzer: every file named on the command
// line, or every file in a directory named there. Lets the seed corpora and every input that
// once broke the program run as ordinary tests in any build.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

void replay(const std::filesystem::path& path, int& count) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A copy of exactly the input's size, so a read past its end shows under AddressSanitizer.
  std::vector<std::uint8_t> data(bytes.begin(), bytes.end());
  std::printf("replaying %s (%zu bytes)\n", path.c_str(), data.size());
  (void)std::fflush(stdout);  // Only the progress line is at stake.
  static std::uint8_t none = 0;
  (void)LLVMFuzzerTestOneInput(data.empty() ? &none : data.data(), data.size());
  ++count;
}

}  // namespace

int main(int argc, char** argv) {
  int count = 0;
  for (int i = 1; i < argc; ++i) {
    std::filesystem::path path(argv[i]);
    if (std::filesystem::is_directory(path)) {
      std::vector<std::filesystem::path> files;
      for (const auto& entry : std::filesystem::directory_iterator(path)) {
        if (entry.is_regular_file())
          files.push_back(entry.path());
      }
      std::sort(files.begin(), files.end());
      for (const auto& file : files)
        replay(file, count);
    } else {
      replay(path, count);
    }
  }
  std::printf("%d inputs replayed without a failure\n", count);
  return count > 0 ? 0 : 1;
}
