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

Result runOn(const Board& board, std::vector<std::string> options, unsigned threads = 0) {
  FakeHost host;
  host.threads = threads;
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
  arguments.insert(arguments.end(), options.begin(), options.end());
  Result result;
  result.status = endStatus(host, runSiftlist(host, arguments));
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
      Result quick = runOn(generated, {});
      Result slow = runOn(generated, {"-s"});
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

// Lines that the download file's reader takes one by one, or judges by their head, put among
// the plain entries: a CR inside an entry, a line ended by LF alone, a Ctrl-Z inside an entry,
// entries longer than the reader's head (kept and dropped), an empty line, and a last line
// without its line end after an end mark that entries followed.
std::string withUnusualLines(const std::string& download, std::uint32_t seed) {
  Random random(seed);
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < download.size();) {
    std::size_t end = download.find('\n', at) + 1;
    lines.push_back(download.substr(at, end - at));
    at = end;
  }
  const std::string longField(70000, 'x');
  const std::vector<std::string> unusual = {
      "1,DESC,01-01-1999,100,AB\rC.ZIP,X\r\n",
      "2,DESC,01-01-1999,100,ABC.ZIP,X\n",
      "3,DESC,01-01-1999,100,A\x1a.ZIP,X\r\n",
      "4,DESC,01-01-1999,100,NOWHERE.ZIP," + longField + "\r\n",
      "5," + longField + ",01-01-1999,100,NOWHERE.ZIP\r\n",
      "6,DESC,01-01-1980,100,NOWHERE.ZIP," + longField + "\r\r\n",
      "\r\n",
      "7,DESC,01-01-1999\x1a\r\n",
  };
  for (const std::string& line : unusual) {
    std::size_t at = random.below(static_cast<std::uint32_t>(lines.size() + 1));
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), line);
  }
  std::string text;
  for (const std::string& line : lines)
    text += line;
  return text + "8,DESC,01-01-1999,100,LAST.ZIP";
}

// The download file's lines judged on work threads, run by run, give what they give when
// judged one after another: the same files, report and dry-run listing, in every mode.
TEST(ModesAgreeTest, WorkThreadsChangeNothing) {
  constexpr std::size_t kEntries[] = {40, 3000, 30000};
  const std::vector<std::vector<std::string>> kOptions = {
      {}, {"-s"}, {"-n"}, {"--dry-run"}, {"-s", "--dry-run"}};
  std::uint32_t seed = 100;
  for (std::size_t entries : kEntries) {
    for (int unusual = 0; unusual < 2; ++unusual, ++seed) {
      Board board = generateBoard(seed, 600, entries);
      if (unusual != 0)
        board.download = withUnusualLines(board.download, seed);
      for (const std::vector<std::string>& options : kOptions) {
        SCOPED_TRACE("seed " + std::to_string(seed) + ", options " +
                     (options.empty() ? std::string("none") : options.back()));
        Result alone = runOn(board, options, 0);
        Result shared = runOn(board, options, 3);
        ASSERT_EQ(alone.status, -1) << alone.err;
        EXPECT_EQ(shared.status, alone.status);
        EXPECT_EQ(shared.out, alone.out);
        EXPECT_EQ(shared.err, alone.err);
        EXPECT_TRUE(shared.download == alone.download);
        EXPECT_TRUE(shared.backup == alone.backup);
        EXPECT_GT(count(alone.out, "Entries Remaining:        "), 0u);
      }
    }
  }
}

}  // namespace
}  // namespace siftlist
