// The index file reader through collectDownloadDirectories, on an in-memory board whose one
// download path file names the index file between two directory lines. The directory list
// must hold exactly the fields that the index file's layout gives, in the order of adding.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "discovery/download_paths.h"
#include "discovery/name_list.h"
#include "dos/dos_files.h"
#include "fake_host.h"
#include "fuzz_support.h"

namespace {

using siftlist::fuzz::check;

constexpr std::string_view kIndexLine = "%IDX.DAT";

// The entries the directory list should give, newest first.
std::vector<std::string> expectedDirectories(std::string_view index) {
  std::vector<std::string> added = {"C:\\A\\"};
  std::set<std::string, std::less<>> seen(added.begin(), added.end());
  if (index.size() >= 2) {
    auto records = static_cast<std::int16_t>(static_cast<std::uint16_t>(
        static_cast<unsigned char>(index[0]) | (static_cast<unsigned char>(index[1]) << 8)));
    std::size_t offset = 128 + 13 * static_cast<std::size_t>(records);
    for (std::size_t at = offset; records >= 0 && at < index.size(); at += 64) {
      std::string_view field = index.substr(at, 64);
      std::string_view text = field.substr(0, field.find_first_of(std::string_view("\0\n", 2)));
      if (!text.empty() && seen.insert(std::string(text)).second)
        added.emplace_back(text);
    }
  }
  // The '%' line is added after its fields, whatever they held.
  added.emplace_back(kIndexLine);
  seen.insert(std::string(kIndexLine));
  if (seen.insert("C:\\B\\").second)
    added.emplace_back("C:\\B\\");
  return {added.rbegin(), added.rend()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view index(reinterpret_cast<const char*>(data), size);
  siftlist::FakeHost host;
  host.cwd = "/bbs";
  host.addFile("/bbs/DLPATH.LST", "C:\\A\\\r\n" + std::string(kIndexLine) + "\r\nC:\\B\\\r\n");
  host.addFile("/bbs/IDX.DAT", std::string(index));
  siftlist::DosFiles files(host);
  siftlist::NameList pathFiles;
  siftlist::NameList directories;
  pathFiles.add("DLPATH.LST");
  siftlist::Outcome<> collected =
      siftlist::collectDownloadDirectories(files, directories, pathFiles);
  check(collected.has_value(), "an index file that opens never ends the run");
  check(host.err.empty() && host.out.empty(), "nothing printed");

  std::vector<std::string> listed;
  for (const std::string& directory : directories)
    listed.push_back(directory);
  check(listed == expectedDirectories(index), "directory list from the index file's fields");
  return 0;
}
