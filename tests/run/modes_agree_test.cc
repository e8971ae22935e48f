// Quick mode and slow mode on the same generated boards: the same download file, the same
// backup and the same report, but for the sort's own progress line in slow mode.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fake_host.h"
#include "filelist/file_name_table.h"
#include "run/run_sequence.h"

namespace siftlist {
namespace {

constexpr char kDownloadPath[] = "/c/PCB/DLOAD.LST";
constexpr std::size_t kDirectories = 4;

class Random {
 public:
  explicit Random(std::uint32_t seed) : state_(seed) {}
  std::uint32_t below(std::uint32_t bound) {
    state_ = state_ * 1103515245u + 12345u;
    return ((state_ >> 8) & 0xffffffu) % bound;
  }

 private:
  std::uint32_t state_;
};

// Bytes from across the name order: below 'A', letters of both cases, '_' and above 127.
constexpr std::string_view kNameBytes = "!09AMNWXZ_amz\x80\xe9\xff";

std::string randomPart(Random& random, std::size_t longest) {
  std::string part;
  std::size_t length = 1 + random.below(static_cast<std::uint32_t>(longest));
  for (std::size_t i = 0; i < length; ++i)
    part += kNameBytes[random.below(static_cast<std::uint32_t>(kNameBytes.size()))];
  return part;
}

std::string randomName(Random& random) {
  std::string name = randomPart(random, 8);
  if (random.below(4) != 0)
    name += "." + randomPart(random, 3);
  return name;
}

// The name as a DOS listing gives it: ASCII letters in upper case.
std::string listed(std::string name) {
  for (char& c : name)
    c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  return name;
}

std::string twoDigits(std::uint32_t n) { return (n < 10 ? "0" : "") + std::to_string(n); }

struct Board {
  std::vector<std::string> filePaths;  // Host paths of the download directories' files.
  std::string download;
};

// Files spread over the directories, some names in two of them; a download file whose
// entries name those files, the first and last in the name order, other cases of them,
// names one byte longer or shorter, names in no directory, and lines without a name.
Board generateBoard(std::uint32_t seed, std::size_t files, std::size_t entries) {
  Random random(seed);
  Board board;
  std::vector<std::string> names;
  for (std::size_t i = 0; i < files; ++i) {
    std::string name = !names.empty() && random.below(8) == 0
                           ? names[random.below(static_cast<std::uint32_t>(names.size()))]
                           : randomName(random);
    names.push_back(name);
    board.filePaths.push_back("/c/FILES/DL" + std::to_string(1 + random.below(kDirectories)) + "/" +
                              name);
  }
  std::string first = listed(names.front());
  std::string last = first;
  for (const std::string& name : names) {
    first = std::min(first, listed(name));
    last = std::max(last, listed(name));
  }
  for (std::size_t i = 0; i < entries; ++i) {
    std::string key = listed(names[random.below(static_cast<std::uint32_t>(names.size()))]);
    // Mostly names that are there; else the first and last names, a key beyond the last
    // and one before the first, keys between two names, and names in no directory.
    std::uint32_t kind = random.below(9);
    if (kind == 0)
      key = first;
    else if (kind == 1)
      key = last;
    else if (kind == 2)
      key = last + "A";
    else if (kind == 3)
      key = std::string(1, '\x01');
    else if (kind == 4)
      key += "A";
    else if (kind == 5)
      key = key.substr(0, key.size() - 1);
    else if (kind == 6)
      key = randomName(random);
    std::string date = twoDigits(1 + random.below(12)) + "-" + twoDigits(1 + random.below(28)) +
                       "-" + std::to_string(1988 + random.below(12));
    board.download += std::to_string(i);
    if (key.empty() || random.below(40) == 0)
      board.download += ",NOTE\r\n";
    else
      board.download.append(",DESC,").append(date).append(",100,").append(key).append(",X\r\n");
  }
  return board;
}

struct Result {
  int status = -1;
  std::string out;
  std::string err;
  std::string download;
  std::string backup;
};

Result runOn(const Board& board, bool slow) {
  FakeHost host;
  host.env["SIFTLIST_DRIVE_C"] = "/c";
  host.cwd = "/c/PCB";
  host.memory = kTableReserve + 13 * 4096;
  host.addFile("/c/PCB/PCBOARD.DAT",
               boardFileLines(46, 31, "C:\\PCB\\CNAMES", 46, "C:\\PCB\\DLOAD.LST"));
  host.addFile("/c/PCB/CNAMES", boardFileLines(33, 33, "C:\\PCB\\DLPATH.LST"));
  std::string paths;
  for (std::size_t d = 1; d <= kDirectories; ++d)
    paths += "C:\\FILES\\DL" + std::to_string(d) + "\\\r\n";
  host.addFile("/c/PCB/DLPATH.LST", paths);
  for (const std::string& path : board.filePaths)
    host.addFile(path, "");
  host.addFile(kDownloadPath, board.download);

  // Small boards leave some areas without files; the modes must agree on what is dropped.
  std::vector<std::string> arguments = {"SIFTLIST", "-p01/01/95", "--allow-missing"};
  if (slow)
    arguments.emplace_back("-s");
  Result result;
  result.status = endStatus([&] { runSiftlist(host, arguments); });
  result.out = host.out;
  result.err = host.err;
  result.download = host.fileContent(kDownloadPath);
  result.backup = host.fileContent("/c/PCB/DLOAD.OLD");
  return result;
}

std::size_t count(const std::string& report, const std::string& label) {
  std::size_t at = report.find(label);
  return at == std::string::npos ? 0 : std::stoul(report.substr(at + label.size()));
}

TEST(ModesAgreeTest, QuickAndSlowModeGiveTheSameRunOnGeneratedBoards) {
  const std::string sorting = "Sorting file list." + std::string(23, '.') + ".\n";
  struct Size {
    std::size_t files;
    std::size_t entries;
  };
  constexpr Size kSizes[] = {{1, 40}, {2, 40}, {37, 300}, {600, 3000}, {3000, 20000}};
  std::uint32_t seed = 1;
  for (const Size& size : kSizes) {
    for (int board = 0; board < 3; ++board, ++seed) {
      SCOPED_TRACE("seed " + std::to_string(seed) + ", files " + std::to_string(size.files));
      Board generated = generateBoard(seed, size.files, size.entries);
      Result quick = runOn(generated, false);
      Result slow = runOn(generated, true);
      ASSERT_EQ(quick.status, -1) << quick.err;
      ASSERT_EQ(slow.status, -1) << slow.err;
      EXPECT_EQ(slow.download, quick.download);
      EXPECT_EQ(slow.backup, generated.download);
      EXPECT_EQ(quick.backup, generated.download);
      std::size_t at = slow.out.find(sorting);
      ASSERT_NE(at, std::string::npos) << slow.out;
      EXPECT_EQ(slow.out.erase(at, sorting.size()), quick.out);
      EXPECT_EQ(slow.err, "");
      EXPECT_EQ(quick.err, "");
      // Every test had work to do: the boards drop entries both ways and keep others.
      EXPECT_GT(count(quick.out, "Files no longer on board: "), 0u);
      EXPECT_GT(count(quick.out, "Entries deleted by age:   "), 0u);
      EXPECT_GT(count(quick.out, "Entries Remaining:        "), 0u);
    }
  }
}

}  // namespace
}  // namespace siftlist
