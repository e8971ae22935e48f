// Runs the built program on boards whose files are broken in the ways a board in the wild
// breaks them: random bytes, an empty file, a directory or one 100 MB line in place of each
// board file; index files with impossible record counts; names with high and control bytes;
// a tree 200 levels deep and one deeper than a path can name; symbolic link loops; a download file
// of 5,000,000 entries. Every run must end with its documented message and status, or complete with
// the right result, within a time limit, and its memory must not grow with the download file.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "dos/dos_files.h"
#include "fake_host.h"
#include "fuzz_support.h"
#include "support/program_run.h"

namespace {

namespace fs = std::filesystem;
using siftlist::testing::ProgramRun;
using siftlist::testing::readFile;
using siftlist::testing::runProgram;
using siftlist::testing::writeFile;

constexpr int kLimitSeconds = 90;
constexpr std::size_t kLongLineBytes = 100'000'000;
const std::string kBanner =
    "\n\nSiftlist - Version 1.0.\nCopyright (c) 2026 The Siftlist Authors. MIT License.\n\n";
const std::string kDownload =
    "1,A,01-15-1993,U,FILE.ZIP,in FILES\r\n2,B,01-15-1993,U,MORE.ZIP,in MORE from the index\r\n"
    "3,C,01-15-1993,U,GONE.ZIP,nowhere\r\nnote\r\n";
const std::string kFileLine = "1,A,01-15-1993,U,FILE.ZIP,in FILES\r\n";
const std::string kNoteLine = "note\r\n";
const std::string kNoFiles = "\nERROR: No files found in the download directories.\n";

int triedInputs = 0;

std::vector<std::string> fields(const std::string& text, char separator) {
  std::vector<std::string> result;
  std::string field;
  for (char c : text + separator) {
    if (c != separator) {
      field += c;
    } else if (!field.empty()) {
      result.push_back(field);
      field.clear();
    }
  }
  return result;
}

std::string boardLines(int count, int at, const std::string& name, int at2 = 0,
                       const std::string& name2 = "") {
  std::string text;
  for (int line = 1; line <= count; ++line)
    text += (line == at ? name : line == at2 ? name2 : "line " + std::to_string(line)) + "\r\n";
  return text;
}

std::string indexFile(int records, const std::vector<std::string>& directories) {
  auto count = static_cast<std::uint16_t>(static_cast<std::int16_t>(records));
  std::string bytes = {static_cast<char>(count & 0xff), static_cast<char>(count >> 8)};
  bytes.resize(128 + 13 * static_cast<std::size_t>(std::max(records, 0)), 'R');
  for (const std::string& directory : directories)
    bytes += (directory + std::string(64, '\0')).substr(0, 64);
  return bytes;
}

std::string randomBytes(std::size_t size, unsigned seed, bool withCtrlZ) {
  std::mt19937 generator(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) {
    auto byte = static_cast<unsigned char>(generator() & 0xff);
    if (!withCtrlZ && byte == 26)
      byte = 27;
    c = static_cast<char>(byte);
  }
  return bytes;
}

// One line of `size` bytes and its CR LF, written without holding it in memory.
void writeLongLine(const fs::path& path, std::size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  std::string block(1 << 20, 'x');
  for (std::size_t written = 0; written < size; written += block.size())
    out.write(block.data(), static_cast<std::streamsize>(std::min(block.size(), size - written)));
  out << "\r\n";
}

const std::string kNothingChanged =
    "\n ERROR: Nothing was changed. Mount the disk or correct the line, or run with "
    "--allow-missing.\n";

// A named directory that the run reports as not available: its entry, the board file that
// named it, and why it was not seen where the test knows (else any host reason will do).
struct Unseen {
  std::string entry;
  std::string namedIn;  // A path list file is named by its full path: here, in the board.
  std::string reason;
  bool located = false;
};

struct Expected {
  int status = 0;
  std::string err;          // A run that fails: its message.
  std::string download;     // A complete run: the new download file.
  std::uint32_t lines = 0;  // A complete run: the filter's counts.
  std::uint32_t missing = 0;
  // A run that fails because the host refused a call: the message is followed by the host's
  // reason, on a line of its own. `reason` is that line when the test knows it; else any
  // "  " + a path in the board + ": " + a description will do.
  bool refused = false;
  std::string reason;
  // A run that stops for named directories that could not be seen: each, in order.
  std::vector<Unseen> unseen;
};

Expected failure(int status, std::string err) {
  return Expected{status, std::move(err), "", 0, 0, false, "", {}};
}

Expected refusal(std::string err, std::string reason = "") {
  Expected expected = failure(255, std::move(err));
  expected.refused = true;
  expected.reason = std::move(reason);
  return expected;
}

// A board file that cannot be opened: the host's refusal, unless its name holds a NUL byte,
// which names no host file, so no host call is made.
Expected openFailure(std::string err, const std::string& name) {
  return name.find('\0') != std::string::npos ? failure(255, std::move(err))
                                              : refusal(std::move(err));
}

Expected complete(std::string download, std::uint32_t lines, std::uint32_t missing) {
  return Expected{0, "", std::move(download), lines, missing, false, "", {}};
}

class BadInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/siftlist-badinput-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    scratch_ = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    if (!HasFailure())
      fs::remove_all(scratch_, ignored);
  }

  // The board: PCBOARD.DAT names AREA.DAT and DLOAD.LST; the area file names DLPATH.LST,
  // which lists FILES\ and the index file FILES.IDX, whose one field is MORE\. DIRS.PTH
  // lists FILES and MORE for -l runs.
  fs::path makeBoard() {
    fs::path root = scratch_ / "board";
    fs::remove_all(root);
    fs::create_directories(root / "FILES");
    fs::create_directories(root / "MORE");
    writeFile(root / "PCBOARD.DAT", boardLines(46, 31, "AREA.DAT", 46, "DLOAD.LST"));
    writeFile(root / "AREA.DAT", boardLines(33, 33, "DLPATH.LST"));
    writeFile(root / "DLPATH.LST", "FILES\\\r\n%FILES.IDX\r\n");
    writeFile(root / "FILES.IDX", indexFile(0, {"MORE\\"}));
    writeFile(root / "DIRS.PTH", "FILES\r\nMORE\r\n");
    writeFile(root / "FILES" / "FILE.ZIP", "file");
    writeFile(root / "MORE" / "MORE.ZIP", "more");
    writeFile(root / "DLOAD.LST", kDownload);
    return root;
  }

  ProgramRun run(const fs::path& root, std::vector<std::string> arguments,
                 int limit = kLimitSeconds) {
    arguments.insert(arguments.begin(), SIFTLIST_BINARY);
    ++triedInputs;
    return runProgram(
        SIFTLIST_BINARY, root, arguments,
        {"TZ=UTC", "LC_ALL=C", "PATH=/usr/bin:/bin", "SIFTLIST_DRIVE_C=" + root.string()}, limit,
        scratch_ / "outputs", SIFTLIST_PEAK_MEMORY_PROBE);
  }

  // Checks the run against what was expected. A failed run leaves the download file as it
  // was (`before`); a complete one leaves the new file and the old one as the backup.
  void check(const ProgramRun& ran, const fs::path& root, const Expected& expected,
             const std::string& before, bool scan = true, bool slow = false) {
    EXPECT_FALSE(ran.timedOut) << "the run hangs";
    EXPECT_EQ(ran.signal, 0) << "the run crashed";
    EXPECT_EQ(ran.status, expected.status) << ran.err;
    if (expected.status != 0 && expected.refused) {
      std::string line = ran.err.substr(std::min(ran.err.size(), expected.err.size()));
      EXPECT_EQ(ran.err.substr(0, expected.err.size()), expected.err);
      if (!expected.err.ends_with('\n')) {
        EXPECT_TRUE(line.starts_with('\n')) << ran.err;
        line.erase(0, 1);
      }
      if (!expected.reason.empty()) {
        EXPECT_EQ(line, expected.reason);
      } else {
        std::string prefix = "  " + root.string();
        std::size_t colon = line.rfind(": ");
        EXPECT_TRUE(line.starts_with(prefix) && line.ends_with("\n") &&
                    colon != std::string::npos && colon >= prefix.size() && colon + 3 < line.size())
            << "the host's reason on a line of its own: " << ran.err;
      }
    } else if (!expected.unseen.empty()) {
      checkUnseen(ran.err, root, expected.unseen);
    } else if (expected.status != 0) {
      EXPECT_EQ(ran.err, expected.err);
    }
    if (expected.status != 0) {
      std::error_code loop;
      if (fs::is_regular_file(root / "DLOAD.LST", loop)) {
        EXPECT_EQ(fs::file_size(root / "DLOAD.LST"), before.size());
        EXPECT_EQ(readFile(root / "DLOAD.LST"), before);
      }
      EXPECT_FALSE(fs::exists(root / "DLOAD.OLD", loop));
      return;
    }
    EXPECT_EQ(ran.err, "");
    std::string report = kBanner + "Reading BBS Information.\n";
    if (scan)
      report += "Building system file list.\nSorting system file list.\n";
    if (scan && slow)
      report += "Sorting file list." + std::string(24, '.') + "\n";
    report += "Filtering: DLOAD.LST\n\nTotal lines processed:    " +
              std::to_string(expected.lines) + "\n";
    if (scan)
      report += "Files no longer on board: " + std::to_string(expected.missing) + "\n";
    report += "Entries Remaining:        " + std::to_string(expected.lines - expected.missing) +
              "\n\nInitial file size: " + std::to_string((before.size() + 1023) / 1024) +
              "k\nFinal file size:   " + std::to_string((expected.download.size() + 1023) / 1024) +
              "k\nTime Elapsed:  ";
    EXPECT_EQ(ran.out.substr(0, report.size()), report);
    EXPECT_TRUE(ran.out.ends_with(" seconds.\n\n"));
    EXPECT_EQ(fs::file_size(root / "DLOAD.LST"), expected.download.size());
    EXPECT_TRUE(readFile(root / "DLOAD.LST") == expected.download) << "the new download file";
    EXPECT_TRUE(readFile(root / "DLOAD.OLD") == before) << "the backup";
  }

  fs::path scratch_;

 private:
  // Each unseen directory's message, then the host directory listed for it (in the board,
  // unless its entry is a host path of its own) with the reason, then the file that named
  // it; a name with a NUL byte names no host directory, so no such line follows it.
  static void checkUnseen(const std::string& err, const fs::path& root,
                          const std::vector<Unseen>& unseen) {
    std::string rest = err;
    for (const Unseen& u : unseen) {
      std::string head = "\n ERROR: Download directory not available: " + u.entry + "\n";
      ASSERT_TRUE(rest.starts_with(head)) << err;
      rest.erase(0, head.size());
      if (u.entry.find('\0') == std::string::npos) {
        std::size_t end = rest.find('\n');
        ASSERT_NE(end, std::string::npos) << err;
        std::string line = rest.substr(0, end);
        rest.erase(0, end + 1);
        EXPECT_TRUE(line.starts_with(u.entry.starts_with('/') ? "  /" : "  " + root.string()))
            << line;
        if (!u.reason.empty())
          EXPECT_TRUE(line.ends_with(": " + u.reason)) << line;
        else
          EXPECT_NE(line.rfind(": "), std::string::npos) << line;
      }
      std::string named =
          "  named in " + (u.located ? (root / u.namedIn).string() : u.namedIn) + "\n";
      ASSERT_TRUE(rest.starts_with(named)) << err;
      rest.erase(0, named.size());
    }
    EXPECT_EQ(rest, kNothingChanged);
  }
};

enum class Damage { kRandom, kRandomText, kEmpty, kDirectory, kLongLine };

struct Replacement {
  const char* file;
  bool pathList;  // Run with -l DIRS.PTH.
};

// What one directory-list entry gives when the build lists it: whether any file is there,
// or the message that ends the run for a drive that is not mapped. Found by the DOS listing
// (which has tests of its own) on a copy of the board's tree held in memory.
struct EntryListing {
  bool files = false;
  bool seen = false;  // The directory is there and holds some entry.
  std::string ended;
};

// The end of a run that dropped entries as gone while named directories could not be seen.
Expected unseenFailure(std::vector<Unseen> unseen) {
  Expected expected = failure(255, "");
  expected.unseen = std::move(unseen);
  return expected;
}

constexpr char kNoBackslash[] = "the line does not end in \\";

bool endsInSeparator(const std::string& line) {
  return !line.empty() && std::string("\\/:").find(line.back()) != std::string::npos;
}

EntryListing listEntry(const std::string& pattern, siftlist::ListFilter filter) {
  siftlist::FakeHost host;
  host.cwd = "/board";
  host.env["SIFTLIST_DRIVE_C"] = "/board";
  for (const char* name : {"PCBOARD.DAT", "AREA.DAT", "DLPATH.LST", "FILES.IDX", "DIRS.PTH",
                           "DLOAD.LST", "FILES/FILE.ZIP", "MORE/MORE.ZIP"})
    host.addFile(std::string("/board/") + name, "x");
  siftlist::DosFiles files(host);
  EntryListing result;
  std::vector<siftlist::DosEntry> entries;
  // A name with a NUL byte names no directory, so it lists nothing: it is never cut there.
  if (pattern.find('\0') != std::string::npos)
    return result;
  // Only a name on a drive that cannot be used ends the run; any other failure lists nothing.
  siftlist::DosResult<> listed = files.list(pattern, filter, entries, &result.seen);
  if (!listed && listed.error().setup)
    result.ended = siftlist::failureText(*listed.error().setup);
  result.files = !entries.empty();
  return result;
}

// What a run gives when `file` holds `bytes` (random or empty) and the board is otherwise
// whole, by the board's documented rules.
Expected expectedFor(const std::string& file, const std::string& bytes) {
  std::vector<std::string> lines = siftlist::fuzz::modelLines(bytes, 126);
  if (file == "PCBOARD.DAT") {
    std::string area = lines.size() > 30 ? lines[30] : "";
    return openFailure("\n Error opening " + area + ".\n", area);
  }
  if (file == "AREA.DAT") {
    std::vector<std::string> names;
    for (std::size_t at = 32; at < lines.size(); at += 33) {
      if (!lines[at].empty() && lines[at] != "." &&
          std::find(names.begin(), names.end(), lines[at]) == names.end())
        names.push_back(lines[at]);
    }
    if (names.empty())
      return failure(1, "\nERROR: Could not find download path file names.\n");
    return openFailure("\nError: Could not open " + names.back() + ".\n", names.back());
  }
  if (file == "DLPATH.LST") {
    std::set<std::string> seen;
    for (const std::string& line : lines) {
      if (!seen.insert(line).second)
        continue;
      if (line.starts_with('%'))
        return openFailure("\nERROR: Could not open index file" + line + ".\n", line);
    }
    if (lines.empty())
      return failure(1, "\nERROR: No directories in search path list.\n");
    // The build lists the newest entry first; a scan that finds no file ends the run.
    bool found = false;
    std::vector<std::string> entries;
    std::set<std::string> added;
    for (const std::string& line : lines) {
      if (added.insert(line).second)
        entries.push_back(line);
    }
    std::vector<Unseen> unseen;
    for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
      EntryListing listing = listEntry(*entry + "*.*", siftlist::ListFilter::kPlainFiles);
      if (!listing.ended.empty())
        return failure(255, listing.ended);
      found = found || listing.files;
      if (!entry->empty() && !endsInSeparator(*entry))
        unseen.push_back({*entry, "DLPATH.LST", kNoBackslash});
      else if (!listing.seen)
        unseen.push_back({*entry, "DLPATH.LST", ""});
    }
    if (!found)
      return failure(1, kNoFiles);
    // Every entry is gone: FILE.ZIP and MORE.ZIP are in directories no longer named.
    return unseen.empty() ? complete(kNoteLine, 4, 3) : unseenFailure(unseen);
  }
  if (file == "FILES.IDX") {
    // The directory fields after the header and the records, each named; newest first.
    std::vector<Unseen> unseen;
    std::set<std::string> added = {"FILES\\"};
    auto records = bytes.size() < 2 ? -1
                                    : static_cast<std::int16_t>(static_cast<std::uint16_t>(
                                          static_cast<unsigned char>(bytes[0]) |
                                          (static_cast<unsigned char>(bytes[1]) << 8)));
    for (std::size_t at = 128 + 13 * static_cast<std::size_t>(std::max<int>(records, 0));
         records >= 0 && at < bytes.size(); at += 64) {
      std::string field = bytes.substr(at, 64);
      std::string text = field.substr(0, field.find_first_of(std::string("\0\n", 2)));
      if (text.empty() || !added.insert(text).second)
        continue;
      EntryListing listing = listEntry(text + "*.*", siftlist::ListFilter::kPlainFiles);
      if (!listing.ended.empty())
        return failure(255, listing.ended);
      if (!endsInSeparator(text))
        unseen.insert(unseen.begin(), {text, "FILES.IDX", "the field does not end in \\"});
      else if (!listing.seen)
        unseen.insert(unseen.begin(), {text, "FILES.IDX", ""});
    }
    return unseen.empty() ? complete(kFileLine + kNoteLine, 4, 2) : unseenFailure(unseen);
  }
  if (file == "DIRS.PTH") {
    // The walk takes the lines in order; a directory with a subdirectory has files below.
    bool walked = false;
    bool found = false;
    std::vector<Unseen> unseen;
    std::set<std::string> roots;
    for (const std::string& line : lines) {
      if (line.empty() || std::string(" \t\v\f").find(line[0]) != std::string::npos)
        continue;
      walked = true;
      std::string path = line.back() == '\\' ? line.substr(0, line.size() - 1) : line;
      EntryListing listing = listEntry(path + "\\*.*", siftlist::ListFilter::kWithDirectories);
      if (!listing.ended.empty())
        return failure(255, listing.ended);
      found = found || listing.files;
      // The roots are named, newest first in the directory list.
      if (!listing.seen && roots.insert(path).second)
        unseen.insert(unseen.begin(), {path + "\\", "DIRS.PTH", "", true});
    }
    if (!walked)
      return failure(1, "\nERROR: No directories in search path list.\n");
    if (!found)
      return failure(1, kNoFiles);
    return unseen.empty() ? complete(kNoteLine, 4, 3) : unseenFailure(unseen);
  }
  // The download file itself: whole lines, kept unless field 5 names a file not on board.
  std::string kept;
  std::uint32_t count = 0;
  std::uint32_t missing = 0;
  for (const std::string& line : siftlist::fuzz::modelDownloadLines(bytes)) {
    ++count;
    std::vector<std::string> parts = fields(line, ',');
    if (parts.size() >= 5 && parts[4] != "FILE.ZIP" && parts[4] != "MORE.ZIP")
      ++missing;
    else
      kept += line + "\r\n";
  }
  return complete(kept, count, missing);
}

// An index file that is one line of x: its record count is "xx", and every field after the
// records is x to its end, none closed by a backslash, the last one cut at the line's CR.
Expected longLineIndexFailure() {
  const std::size_t size = kLongLineBytes + 2;
  const std::size_t fields = 128 + 13 * std::size_t{0x7878};
  std::size_t last = (size - fields) % 64 == 0 ? 64 : (size - fields) % 64;
  std::string tail = (std::string(kLongLineBytes, 'x') + "\r").substr(kLongLineBytes + 2 - last);
  const char* reason = "the field does not end in \\";
  return unseenFailure({{tail, "FILES.IDX", reason}, {std::string(64, 'x'), "FILES.IDX", reason}});
}

TEST_F(BadInputTest, EachBoardFileReplacedByRandomBytesNothingADirectoryOrOneHugeLine) {
  const std::vector<Replacement> files = {{"PCBOARD.DAT", false}, {"AREA.DAT", false},
                                          {"DLPATH.LST", false},  {"FILES.IDX", false},
                                          {"DIRS.PTH", true},     {"DLOAD.LST", false}};
  const std::vector<Damage> damages = {Damage::kRandom, Damage::kRandomText, Damage::kEmpty,
                                       Damage::kDirectory, Damage::kLongLine};
  const std::string x126(126, 'x');
  unsigned seed = 1;
  for (const Replacement& replacement : files) {
    for (Damage damage : damages) {
      const std::string file = replacement.file;
      SCOPED_TRACE(file + " damage " + std::to_string(static_cast<int>(damage)));
      fs::path root = makeBoard();
      fs::path path = root / file;
      fs::remove(path);
      std::string bytes;
      Expected expected;
      if (damage == Damage::kDirectory) {
        fs::create_directory(path);
        if (file == "PCBOARD.DAT")
          expected = refusal("\n Error opening PCBOARD.DAT File.\n" + path.string());
        else if (file == "AREA.DAT")
          expected = refusal("\n Error opening AREA.DAT.\n");
        else if (file == "DLPATH.LST")
          expected = refusal("\nError: Could not open DLPATH.LST.\n");
        else if (file == "FILES.IDX")
          expected = refusal("\nERROR: Could not open index file%FILES.IDX.\n");
        else if (file == "DIRS.PTH")
          expected = refusal("\nError: Could not open " + path.string() + ".\n");
        else
          expected = refusal("\n ERROR: Could not open file: DLOAD.LST\n");
      } else if (damage == Damage::kLongLine) {
        writeLongLine(path, kLongLineBytes);
        if (file == "PCBOARD.DAT")
          expected = refusal("\n Error opening " + x126 + ".\n");
        else if (file == "AREA.DAT")
          expected = refusal("\nError: Could not open " + x126 + ".\n");
        else if (file == "DLPATH.LST" || file == "DIRS.PTH")
          expected = failure(1, kNoFiles);
        else if (file == "FILES.IDX")
          expected = longLineIndexFailure();
        else
          expected = complete(std::string(kLongLineBytes, 'x') + "\r\n", 1, 0);
      } else {
        if (damage != Damage::kEmpty)
          bytes = randomBytes(file == "DLOAD.LST" ? 1 << 20 : 1 << 16, seed++,
                              damage == Damage::kRandom);
        writeFile(path, bytes);
        expected = expectedFor(file, bytes);
      }
      std::string before =
          file == "DLOAD.LST" ? (damage == Damage::kLongLine ? readFile(path) : bytes) : kDownload;
      if (file == "DLOAD.LST" && damage == Damage::kDirectory)
        before.clear();
      std::vector<std::string> arguments;
      if (replacement.pathList)
        arguments = {"-l", "DIRS.PTH"};
      ProgramRun ran = run(root, arguments);
      check(ran, root, expected, before);
    }
  }
  std::printf("bad inputs tried so far: %d\n", triedInputs);
}

TEST_F(BadInputTest, IndexFilesWithNegativeHugeAndTruncatedRecordCounts) {
  struct Row {
    const char* name;
    std::string index;
    bool moreFound;  // Whether the field MORE\ is read.
  };
  std::string oneRecord = indexFile(1, {"MORE\\"});
  const std::vector<Row> rows = {
      {"one record, then the field", oneRecord, true},
      {"minus one", indexFile(-1, {"MORE\\"}), false},
      {"most negative", indexFile(-32768, {"MORE\\"}), false},
      {"largest, beyond the end", indexFile(0, {"MORE\\"}).replace(0, 2, "\xff\x7f"), false},
      {"two records, file cut in the header", indexFile(2, {}).substr(0, 100), false},
      {"cut inside the records", oneRecord.substr(0, 130), false},
      {"one byte", std::string("\x01", 1), false},
      {"field cut short", indexFile(0, {}) + "MORE\\", true},
      {"count that wraps the offset", indexFile(0, {"MORE\\"}).replace(0, 2, "\x00\x80", 2),
       false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fs::path root = makeBoard();
    writeFile(root / "FILES.IDX", row.index);
    ProgramRun ran = run(root, {});
    check(ran, root,
          row.moreFound
              ? complete(
                    kFileLine + "2,B,01-15-1993,U,MORE.ZIP,in MORE from the index\r\n" + kNoteLine,
                    4, 1)
              : complete(kFileLine + kNoteLine, 4, 2),
          kDownload);
  }
}

TEST_F(BadInputTest, NamesWithHighAndControlBytes) {
  using namespace std::string_literals;
  fs::path root = makeBoard();
  // Host names as a board's files come: high bytes are kept (only ASCII letters change
  // case), names with control characters are no 8.3 names and are never listed.
  writeFile(root / "FILES" / "\xe9t\xe9.zip", "");
  writeFile(root / "FILES" / "CAF\xc9.ZIP", "");
  writeFile(root / "FILES" / "BEL\x07.ZIP", "");
  writeFile(root / "FILES" / "TAB\tX.ZIP", "");
  fs::create_directories(root / "f\xc9les");
  writeFile(root / "f\xc9les" / "HIGH.ZIP", "");
  fs::create_directories(root / "CTRL\x01");
  writeFile(root / "CTRL\x01" / "CTRL.ZIP", "");
  writeFile(root / "DLPATH.LST", "FILES\\\r\nF\xc9LES\\\r\nCTRL\x01\\\r\n\x1b[2J\xff\\\r\n");
  const std::vector<std::pair<std::string, bool>> entries = {
      {"1,A,01-15-1993,U,\xe9T\xe9.ZIP,high bytes kept as listed", true},
      {"2,A,01-15-1993,U,CAF\xc9.ZIP,d", true},
      {"3,A,01-15-1993,U,caf\xc9.zip,case differs", false},
      {"4,A,01-15-1993,U,BEL\x07.ZIP,not listed", false},
      {"5,A,01-15-1993,U,TAB\tX.ZIP,not listed", false},
      {"6,A,01-15-1993,U,HIGH.ZIP,directory named with a high byte", true},
      {"7,A,01-15-1993,U,CTRL.ZIP,directory named with a control byte", true},
      {"\x01\x02,\x7f,01-15-1993,\x1b[31m,FILE.ZIP,a NUL \0 inside"s, true},
      {"\x80\x81\xfe\xff", true}};
  std::string download;
  std::string kept;
  for (const auto& [line, stays] : entries) {
    download += line + "\r\n";
    if (stays)
      kept += line + "\r\n";
  }
  writeFile(root / "DLOAD.LST", download);
  // The last line names no directory there: its entries are not known to be gone. The
  // message gives the line as read, bytes and all.
  check(run(root, {}), root,
        unseenFailure({{"\x1b[2J\xff\\", "DLPATH.LST", "No such file or directory"}}), download);
  check(run(root, {"--allow-missing"}), root, complete(kept, 9, 3), download);

  // The walk enters subdirectories of any name: high bytes, and control bytes too (an
  // emulator shows such a folder under an alias, so the board still offers its files).
  root = makeBoard();
  fs::create_directories(root / "FILES" / "\xc9T\xc9");
  writeFile(root / "FILES" / "\xc9T\xc9" / "DEEP.ZIP", "");
  fs::create_directories(root / "FILES" / "SUB\x01");
  writeFile(root / "FILES" / "SUB\x01" / "HIDDEN.ZIP", "");
  download = kFileLine + "2,B,01-15-1993,U,DEEP.ZIP,d\r\n3,C,01-15-1993,U,HIDDEN.ZIP,d\r\n";
  writeFile(root / "DLOAD.LST", download);
  check(run(root, {"-l", "DIRS.PTH"}), root, complete(download, 3, 0), download);
}

TEST_F(BadInputTest, DownloadTree200LevelsDeepWalkedWithPathList) {
  fs::path root = makeBoard();
  fs::path deep = root / "TREE";
  for (int level = 1; level <= 200; ++level) {
    char name[16];
    (void)std::snprintf(name, sizeof name, "LEVEL%03d", level);  // Fits: LEVEL and 3 digits.
    deep /= name;
  }
  fs::create_directories(deep);
  writeFile(deep / "DEEP.ZIP", "");
  writeFile(root / "TREE" / "TOP.ZIP", "");
  writeFile(root / "DIRS.PTH", "TREE\r\n");
  std::string download =
      "1,A,01-15-1993,U,DEEP.ZIP,d\r\n2,A,01-15-1993,U,TOP.ZIP,d\r\n" + kFileLine;
  writeFile(root / "DLOAD.LST", download);
  check(run(root, {"-l", "DIRS.PTH"}), root,
        complete("1,A,01-15-1993,U,DEEP.ZIP,d\r\n2,A,01-15-1993,U,TOP.ZIP,d\r\n", 3, 1), download);
  check(run(makeBoard(), {"-s", "-l", "DIRS.PTH"}), scratch_ / "board",
        complete(kFileLine + "2,B,01-15-1993,U,MORE.ZIP,in MORE from the index\r\n" + kNoteLine, 4,
                 1),
        kDownload, true, true);
}

// The directory of one level of a deep chain: eight characters, as a board names them.
std::string levelName(int level) {
  char name[16];
  (void)std::snprintf(name, sizeof name, "LEVEL%03d", level);  // Fits: LEVEL and 3 digits.
  return name;
}

// Makes a chain of `depth` directories below `top`, each made and entered relative to the
// one before it, since no path names the deepest in one call (nor can git hold them), with
// an empty file D<level>.ZIP at each level of `filesAt`.
void makeDeepChain(const fs::path& top, int depth, const std::set<int>& filesAt) {
  int at = ::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(at, 0) << top;
  for (int level = 1; level <= depth; ++level) {
    std::string name = levelName(level);
    ASSERT_EQ(::mkdirat(at, name.c_str(), 0755), 0) << "level " << level;
    int next = ::openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    (void)::close(at);
    ASSERT_GE(next, 0) << "level " << level;
    at = next;
    if (filesAt.count(level) != 0) {
      std::string file = "D" + std::to_string(level) + ".ZIP";
      int fd = ::openat(at, file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
      EXPECT_GE(fd, 0) << file;
      (void)::close(fd);
    }
  }
  (void)::close(at);
}

// Removes a chain that makeDeepChain made the same way: down to the deepest level, then
// up through "..", emptying each directory and removing it from its parent.
void removeDeepChain(const fs::path& top, int depth) {
  int at = ::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(at, 0) << top;
  int reached = 0;
  while (reached < depth) {
    int next = ::openat(at, levelName(reached + 1).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (next < 0)
      break;
    (void)::close(at);
    at = next;
    ++reached;
  }
  for (int level = reached; level >= 1; --level) {
    DIR* listing = ::fdopendir(::dup(at));
    ASSERT_NE(listing, nullptr) << "level " << level;
    std::vector<std::string> names;
    while (struct dirent* entry = ::readdir(listing)) {
      std::string name = entry->d_name;
      if (name != "." && name != "..")
        names.push_back(name);
    }
    (void)::closedir(listing);
    for (const std::string& name : names)
      EXPECT_EQ(::unlinkat(at, name.c_str(), 0), 0) << name << " at level " << level;
    int parent = ::openat(at, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    (void)::close(at);
    ASSERT_GE(parent, 0) << "level " << level;
    EXPECT_EQ(::unlinkat(parent, levelName(level).c_str(), AT_REMOVEDIR), 0) << "level " << level;
    at = parent;
  }
  (void)::close(at);
}

TEST_F(BadInputTest, DownloadTreeDeeperThanAHostPathWalkedWithPathList) {
  // 700 levels of eight-character names: past level 455 no path names a directory in one
  // call, yet the walk reaches every level and the scan lists it.
  constexpr int kDepth = 700;
  fs::path root = makeBoard();
  fs::create_directories(root / "TREE");
  ASSERT_GT((root / "TREE").string().size() + 9 * kDepth, std::size_t{PATH_MAX});
  writeFile(root / "TREE" / "TOP.ZIP", "");
  makeDeepChain(root / "TREE", kDepth, {460, 500, 699});
  writeFile(root / "DIRS.PTH", "TREE\r\n");
  const std::string kept =
      "1,A,01-15-1993,U,D460.ZIP,d\r\n2,A,01-15-1993,U,D500.ZIP,d\r\n"
      "3,A,01-15-1993,U,D699.ZIP,d\r\n4,A,01-15-1993,U,TOP.ZIP,d\r\n";
  const std::string download = kept + kFileLine;
  writeFile(root / "DLOAD.LST", download);
  check(run(root, {"-l", "DIRS.PTH"}), root, complete(kept, 5, 1), download);
  writeFile(root / "DLOAD.LST", download);
  check(run(root, {"-s", "-l", "DIRS.PTH"}), root, complete(kept, 5, 1), download, true, true);
  removeDeepChain(root / "TREE", kDepth);
  EXPECT_FALSE(fs::exists(root / "TREE" / "LEVEL001"));
}

TEST_F(BadInputTest, SymbolicLinkLoops) {
  // Links back up the tree, to themselves and to each other: the walk ends, and a loop in
  // place of a directory or a board file is a name that cannot be opened.
  fs::path root = makeBoard();
  fs::create_directory_symlink(".", root / "FILES" / "HERE");
  fs::create_directory_symlink("..", root / "FILES" / "UP");
  fs::create_symlink("SELF", root / "FILES" / "SELF");
  fs::create_symlink("PONG", root / "FILES" / "PING");
  fs::create_symlink("PING", root / "FILES" / "PONG");
  fs::create_directories(root / "FILES" / "SUB");
  fs::create_directory_symlink("../..", root / "FILES" / "SUB" / "BACK");
  check(run(root, {"-l", "DIRS.PTH"}), root,
        complete(kFileLine + "2,B,01-15-1993,U,MORE.ZIP,in MORE from the index\r\n" + kNoteLine, 4,
                 1),
        kDownload);

  root = makeBoard();
  fs::create_symlink("SELF", root / "FILES" / "SELF");
  writeFile(root / "DLPATH.LST", "FILES\\SELF\\\r\nFILES\\\r\n");
  // A loop in place of a directory is one that cannot be seen.
  check(run(root, {}), root,
        unseenFailure({{"FILES\\SELF\\", "DLPATH.LST", "Too many levels of symbolic links"}}),
        kDownload);
  check(run(root, {"--allow-missing"}), root, complete(kFileLine + kNoteLine, 4, 2), kDownload);

  root = makeBoard();
  fs::remove(root / "PCBOARD.DAT");
  fs::create_symlink("PCBOARD.DAT", root / "PCBOARD.DAT");
  check(run(root, {}), root,
        refusal("\n Error opening PCBOARD.DAT File.\n" + (root / "PCBOARD.DAT").string(),
                "  " + (root / "PCBOARD.DAT").string() + ": Too many levels of symbolic links\n"),
        kDownload);

  root = makeBoard();
  fs::remove(root / "DLOAD.LST");
  fs::create_symlink("DLOAD.LST", root / "DLOAD.LST");
  check(run(root, {"-n"}), root,
        refusal("\n ERROR: Could not open file: DLOAD.LST\n",
                "  " + (root / "DLOAD.LST").string() + ": Too many levels of symbolic links\n"),
        "", false);
  std::printf("bad inputs tried so far: %d\n", triedInputs);
}

// Writes `entries` download entries, alternately for a file on the board and a missing one.
void writeEntries(const fs::path& path, std::uint32_t entries) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  std::string block;
  for (std::uint32_t i = 0; i < entries; ++i) {
    block += std::to_string(i) +
             (i % 2 == 0 ? ",A,01-15-1993,U,FILE.ZIP,d\r\n" : ",B,01-15-1993,U,GONE.ZIP,d\r\n");
    if (block.size() > (1 << 20)) {
      out << block;
      block.clear();
    }
  }
  out << block;
}

// True when the file holds exactly `head`, then `count` bytes of `fill`, then `tail`; read in
// blocks, so that the check itself holds little of it.
bool holdsExactly(const fs::path& path, const std::string& head, char fill, std::size_t count,
                  const std::string& tail) {
  std::error_code error;
  if (fs::file_size(path, error) != head.size() + count + tail.size())
    return false;
  std::ifstream in(path, std::ios::binary);
  std::string block(head.size(), '\0');
  if (!in.read(block.data(), static_cast<std::streamsize>(block.size())) || block != head)
    return false;
  block.assign(std::size_t{1} << 20, '\0');
  for (std::size_t left = count; left > 0;) {
    std::size_t step = std::min(left, block.size());
    if (!in.read(block.data(), static_cast<std::streamsize>(step)) ||
        block.find_first_not_of(fill) < step)
      return false;
    left -= step;
  }
  block.assign(tail.size(), '\0');
  return in.read(block.data(), static_cast<std::streamsize>(block.size())) && block == tail;
}

// A description of 300 MB in one entry: the entry is judged by the fields of its first
// 64 KiB and copied through as it is read, byte for byte, in memory that does not grow with
// it; the next entry is judged as usual.
TEST_F(BadInputTest, AThreeHundredMegabyteLineIsKeptWholeInLittleMemory) {
  constexpr std::size_t kDescription = 300'000'000;
  const std::string head = "1,A,01-15-1993,U,FILE.ZIP,";
  auto board = [&](std::size_t description) {
    fs::path root = makeBoard();
    std::ofstream out(root / "DLOAD.LST", std::ios::binary | std::ios::trunc);
    out << head;
    std::string block(1 << 20, 'd');
    for (std::size_t written = 0; written < description; written += block.size())
      out.write(block.data(),
                static_cast<std::streamsize>(std::min(block.size(), description - written)));
    out << "\r\n2,A,01-15-1993,U,GONE.ZIP,d\r\n";
    return root;
  };
  // The same board with a short description: what any run costs, in this build.
  ProgramRun small = run(board(10), {}, 60);
  ASSERT_EQ(small.status, 0) << small.err;
  ASSERT_GT(small.peakKilobytes, 0) << "the probe measured the run";
  fs::path root = board(kDescription);
  ProgramRun ran = run(root, {}, 240);
  ASSERT_FALSE(ran.timedOut);
  ASSERT_EQ(ran.status, 0) << ran.err;
  EXPECT_NE(ran.out.find("Total lines processed:    2\nFiles no longer on board: 1\n"
                         "Entries Remaining:        1\n"),
            std::string::npos)
      << ran.out;
  EXPECT_TRUE(holdsExactly(root / "DLOAD.LST", head, 'd', kDescription, "\r\n"))
      << "the long entry is kept byte for byte";
  ASSERT_GT(ran.peakKilobytes, 0) << "the probe measured the run";
  std::printf("a 300 MB entry: peak memory %ld KiB, %ld KiB for a short one\n", ran.peakKilobytes,
              small.peakKilobytes);
  // A few blocks of the reader and the writer more than a short line, never the line.
  EXPECT_LT(ran.peakKilobytes, small.peakKilobytes + 16 * 1024) << "memory grows with the line";
  fs::remove_all(root);
}

TEST_F(BadInputTest, FiveMillionEntriesInMemoryThatDoesNotGrowWithTheFile) {
  constexpr std::uint32_t kMost = 5'000'000;
  for (const char* mode : {"", "-s"}) {
    long peak[2] = {0, 0};
    for (int size = 0; size < 2; ++size) {
      std::uint32_t entries = size == 0 ? kMost / 4 : kMost;
      SCOPED_TRACE(std::string(mode) + " " + std::to_string(entries) + " entries");
      fs::path root = makeBoard();
      writeEntries(root / "DLOAD.LST", entries);
      std::vector<std::string> arguments;
      if (*mode != '\0')
        arguments.emplace_back(mode);
      ProgramRun ran = run(root, arguments, 240);
      ASSERT_FALSE(ran.timedOut);
      ASSERT_EQ(ran.status, 0) << ran.err;
      EXPECT_NE(ran.out.find("Total lines processed:    " + std::to_string(entries) +
                             "\nFiles no longer on board: " + std::to_string(entries / 2) +
                             "\nEntries Remaining:        " + std::to_string(entries / 2) + "\n"),
                std::string::npos)
          << ran.out;
      std::uintmax_t keptBytes = 0;
      for (std::uint32_t i = 0; i < entries; i += 2)
        keptBytes +=
            std::to_string(i).size() + std::string(",A,01-15-1993,U,FILE.ZIP,d\r\n").size();
      EXPECT_EQ(fs::file_size(root / "DLOAD.LST"), keptBytes) << "every entry for FILE.ZIP kept";
      ASSERT_GT(ran.peakKilobytes, 0) << "the probe measured the run";
      peak[size] = ran.peakKilobytes;
      fs::remove_all(root);
    }
    std::printf("%s: peak memory %ld KiB for %u entries, %ld KiB for %u\n",
                *mode != '\0' ? "slow mode" : "quick mode", peak[0], kMost / 4, peak[1], kMost);
    // Four times the entries may cost no more than a little slack, never four times the file.
    EXPECT_LE(peak[1], peak[0] + peak[0] / 4 + 4096) << "memory grows with the download file";
  }
}

// A dry run, which prints instead of writing, holds no more for a longer file either: every
// run of lines judged on a work thread gives its buffers back.
TEST_F(BadInputTest, DryRunInMemoryThatDoesNotGrowWithTheFile) {
  constexpr std::uint32_t kMost = 5'000'000;
  long peak[2] = {0, 0};
  for (int size = 0; size < 2; ++size) {
    std::uint32_t entries = size == 0 ? kMost / 4 : kMost;
    SCOPED_TRACE(std::to_string(entries) + " entries");
    fs::path root = makeBoard();
    writeEntries(root / "DLOAD.LST", entries);
    const std::uintmax_t before = fs::file_size(root / "DLOAD.LST");
    ProgramRun ran = run(root, {"--dry-run", "-n"}, 240);
    ASSERT_FALSE(ran.timedOut);
    ASSERT_EQ(ran.status, 0) << ran.err;
    EXPECT_NE(ran.out.find("Total lines processed:    " + std::to_string(entries) +
                           "\nEntries Remaining:        " + std::to_string(entries) + "\n"),
              std::string::npos)
        << ran.out;
    EXPECT_EQ(fs::file_size(root / "DLOAD.LST"), before) << "a dry run changes nothing";
    ASSERT_GT(ran.peakKilobytes, 0) << "the probe measured the run";
    peak[size] = ran.peakKilobytes;
    fs::remove_all(root);
  }
  std::printf("dry run: peak memory %ld KiB for %u entries, %ld KiB for %u\n", peak[0], kMost / 4,
              peak[1], kMost);
  EXPECT_LE(peak[1], peak[0] + peak[0] / 4 + 4096) << "memory grows with the download file";
}

}  // namespace
