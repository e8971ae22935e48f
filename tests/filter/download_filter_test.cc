// Tests of the download file filter: the age test, the existence test, the text it writes
// and the counts it reports.
#include "filter/download_filter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "fake_host.h"
#include "filelist/file_name_table.h"
#include "filelist/sorted_name_file.h"

namespace siftlist {
namespace {

constexpr char kDownloadName[] = "C:\\PCB\\DLOAD.LST";
constexpr char kDownloadPath[] = "/c/PCB/DLOAD.LST";
constexpr char kOutputPath[] = "/c/PCB/DOWNLOAD.$$$";
constexpr CutoffDate kJanuary15th1993{1, 15, 93};

// Where the system file list is kept, and which tests run.
struct Modes {
  bool quickMode = true;
  bool dateFilter = false;
  bool existenceScan = true;
  bool dryRun = false;
};

Modes modes(bool quickMode, bool dateFilter, bool existenceScan) {
  return Modes{quickMode, dateFilter, existenceScan};
}

// What the fixture gives when its set-up, which every test expects to succeed, failed.
constexpr int kSetUpFailed = -2;

// True when a step of a test's set-up succeeded; else the test fails with what ended it.
bool setUp(const Outcome<>& step) {
  if (!step)
    ADD_FAILURE() << failureText(step.error());
  return step.has_value();
}

// The quick mode's table, made as the run makes it.
Outcome<> makeTable(Host& host, std::optional<FileNameTable>& table) {
  Outcome<FileNameTable> created = FileNameTable::create(host);
  if (!created)
    return unexpected(std::move(created).error());
  table.emplace(std::move(*created));
  return {};
}

// Filters `downloadName` as the run does: the table in quick mode, DLX.$$$ in slow mode.
Outcome<> runFilter(DosFiles& files, const Modes& options, const CutoffDate& cutoff,
                    const std::string& downloadName, FileNameTable* table,
                    std::uint32_t nameCount) {
  FilterSettings settings;
  settings.dateFilter = options.dateFilter;
  settings.existenceScan = options.existenceScan;
  settings.cutoff = cutoff;
  settings.dryRun = options.dryRun;
  std::optional<SortedNameFile> sortedList;
  NameLookup* names = table;
  if (!options.quickMode) {
    sortedList.emplace(files, "DLX.$$$", nameCount);
    names = &*sortedList;
  }
  DownloadFilter filter(files, settings, options.existenceScan ? names : nullptr);
  return filter.filter(downloadName, "DOWNLOAD.$$$");
}

std::string report(int processed, std::optional<int> missing, std::optional<int> old,
                   int remaining) {
  std::string text = "\nTotal lines processed:    " + std::to_string(processed) + "\n";
  if (missing)
    text += "Files no longer on board: " + std::to_string(*missing) + "\n";
  if (old)
    text += "Entries deleted by age:   " + std::to_string(*old) + "\n";
  return text + "Entries Remaining:        " + std::to_string(remaining) + "\n";
}

class DownloadFilterTest : public testing::Test {
 protected:
  DownloadFilterTest() {
    host.env["SIFTLIST_DRIVE_C"] = "/c";
    host.cwd = "/c/PCB";
    host.addDirectory("/c/PCB");
    host.addFile("/c/FILES/FILE.ZIP", "");
    host.addFile("/c/FILES/KEEP.ARJ", "");
    host.memory = kTableReserve + 13 * 64;
  }

  // Builds the system file list of `directory` as the run would, then filters DLOAD.LST
  // holding `content`. The status of the run's end, or -1 when the filter returned.
  int filter(const std::string& content, const Modes& options,
             const CutoffDate& cutoff = kJanuary15th1993) {
    host.addFile(kDownloadPath, content);
    DosFiles files(host);
    std::uint32_t nameCount = 0;
    std::optional<FileNameTable> table;
    if (options.quickMode && !setUp(makeTable(host, table)))
      return kSetUpFailed;
    if (options.existenceScan) {
      NameList directories;
      directories.add(directory);
      if (options.quickMode) {
        if (!setUp(table->build(files, directories, nameCount)))
          return kSetUpFailed;
        table->sort(nameCount);
      } else if (!setUp(SortedNameFile::build(files, directories, "DLX.$$$", nameCount)) ||
                 !setUp(SortedNameFile::sort(files, "DLX.$$$", nameCount))) {
        return kSetUpFailed;
      }
    }
    host.out.clear();
    host.operations.clear();
    return call(files, options, cutoff, kDownloadName, table ? &*table : nullptr, nameCount);
  }

  int call(DosFiles& files, const Modes& options, const CutoffDate& cutoff,
           const std::string& downloadName, FileNameTable* table, std::uint32_t nameCount) {
    return endStatus(host, runFilter(files, options, cutoff, downloadName, table, nameCount));
  }

  std::string output() { return host.fileContent(kOutputPath); }

  FakeHost host;
  std::string directory = "C:\\FILES\\";
};

TEST_F(DownloadFilterTest, DropsOldEntriesThenMissingFiles) {
  struct Line {
    std::string text;
    const char* fate;  // "keep", "age" or "missing".
  };
  const std::string wide(200, 'D');
  const std::vector<Line> download = {
      {"1,DESC,01-15-1993,100,FILE.ZIP", "keep"},
      {"2,DESC,01-16-1993,100,KEEP.ARJ", "keep"},
      {"3,DESC,01-14-1993,100,FILE.ZIP", "age"},
      {"4,DESC,12-31-1992,100,GONE.ZIP", "age"},  // Old and missing: counted as old only.
      {"5,DESC,01-16-1993,100,GONE.ZIP", "missing"},
      {"6,DESC,01-16-1993,100,file.zip", "missing"},
      {"7,DESC,01-16-1993,100,FILE.ZIP ", "missing"},
      {"A,,B,01-15-1993,X,FILE.ZIP", "keep"},
      {",,8,,DESC,,01-14-1993,,X,,GONE.ZIP,,", "age"},
      {"9,DESC,01-16-1993,100,FILE.ZIP,MORE,FIELDS", "keep"},
      {"10,DESC,01-14-93,100,FILE.ZIP", "age"},
      {"11,SHORT", "keep"},
      {"", "keep"},
      {"13,DESC,01-16-1993,100", "keep"},  // No file name field to look up.
      {"14,DESC,01-14-1993,100", "age"},
      {"15,DESC,01-14,100,GONE.ZIP", "missing"},  // No full date to judge.
      {"16,DESC,01-14,100,KEEP.ARJ", "keep"},
      {"17,DESC,01-16-1993,100,LONGFILENAME.ZIP", "missing"},
      {"18," + wide + ",01-14-1993,100,FILE.ZIP", "age"},
      {"19," + wide + ",01-16-1993,100,FILE.ZIP", "keep"},
  };
  std::string content;
  std::string kept;
  for (std::size_t i = 0; i < download.size(); ++i) {
    content += download[i].text + (i % 2 == 0 ? "\n" : "\r\n");
    if (std::string(download[i].fate) == "keep")
      kept += download[i].text + "\r\n";
  }

  for (bool quickMode : {true, false}) {
    SCOPED_TRACE(quickMode ? "quick mode" : "slow mode");
    ASSERT_EQ(filter(content, modes(quickMode, true, true)), -1);
    EXPECT_EQ(output(), kept);
    EXPECT_EQ(host.out, "Filtering: C:\\PCB\\DLOAD.LST\n" + report(20, 5, 6, 9));
    EXPECT_EQ(host.err, "");
    EXPECT_EQ(host.fileContent(kDownloadPath), content);  // Only read.
  }
}

// A dry run shows each entry it would drop, as the reader gave it, and writes nothing.
TEST_F(DownloadFilterTest, DryRunShowsTheDroppedEntriesInsteadOfWriting) {
  host.addFile(kOutputPath, "stale\r\n");
  std::string content =
      "1,D,01-16-1993,1,FILE.ZIP\r\n"
      "2,D,01-14-1993,1,FILE.ZIP\r\n"
      "3,D\r,01-16-1993,1,GONE.ZIP\r\r\n"
      "4,D,12-31-1992,1,GONE.ZIP\n"
      "5,D,01-16-1993,1,KEEP.ARJ\r\n";
  std::string shown =
      "old: 2,D,01-14-1993,1,FILE.ZIP\n"
      "gone: 3,D,01-16-1993,1,GONE.ZIP\n"
      "old: 4,D,12-31-1992,1,GONE.ZIP\n";
  // Enough dropped entries to be printed in more than one piece, then a last line without
  // its line end, which is taken as it stands.
  for (int i = 0; i < 3000; ++i) {
    std::string line = std::to_string(i) + ",D,01-16-1993,1,MISSING.ZIP";
    content += line + "\r\n";
    shown += "gone: " + line + "\n";
  }
  content += "9,D,01-10-1993,1,KEEP.ARJ";
  shown += "old: 9,D,01-10-1993,1,KEEP.ARJ\n";
  for (bool quickMode : {true, false}) {
    SCOPED_TRACE(quickMode ? "quick mode" : "slow mode");
    Modes dryRun = modes(quickMode, true, true);
    dryRun.dryRun = true;
    host.locks.clear();
    ASSERT_EQ(filter(content, dryRun), -1);
    EXPECT_EQ(host.out, "Filtering: C:\\PCB\\DLOAD.LST\n" + shown + report(3006, 3001, 3, 2));
    EXPECT_EQ(host.err, "");
    // Only read: the stale output is left as it was, and nothing else is opened.
    EXPECT_EQ(host.fileContent(kOutputPath), "stale\r\n");
    EXPECT_EQ(host.fileContent(kDownloadPath), content);
    std::vector<std::string> opened = {"open /c/PCB/DLOAD.LST"};
    if (!quickMode)
      opened.push_back("read back /c/PCB/DLX.SRT");  // The sorted list, as the sort wrote it.
    EXPECT_EQ(host.operations, opened);
    EXPECT_EQ(host.locks, std::vector<std::string>{kDownloadPath});
  }
}

// A line longer than 64 KiB is judged by the fields that end within its first 64 KiB and
// copied through whole; a field that ends only after them is not read, so its test passes
// the line. A dry run shows a dropped long line whole.
TEST_F(DownloadFilterTest, LongLinesAreJudgedByTheFieldsOfTheirFirst64KiB) {
  const std::string pad(kLineHeadBytes, 'p');
  struct Line {
    std::string text;
    bool kept;
  };
  const std::vector<Line> download = {
      {"1,D,01-14-1993,1,FILE.ZIP," + pad, false},  // Old, by its head.
      {"2,D,01-16-1993,1,GONE.ZIP," + pad, false},  // Gone, by its head.
      {"3,D,01-16-1993,1,FILE.ZIP,\r" + pad + "\r" + pad, true},
      {"4,D,01-14-1993," + pad + ",GONE.ZIP", false},  // The date is read; the name is not.
      {"5,D,01-16-1993," + pad + ",GONE.ZIP", true},
      {"6," + pad + ",01-14-1993,1,GONE.ZIP", true},  // No field after the first is read.
      {"7,D,01-16-1993,1,FILE.ZIP,short", true},
      {"8,D,01-16-1993,1,GONE.ZIP," + pad, false},  // The last line, without its line end.
  };
  std::string content;
  std::string kept;
  std::string shown;
  for (std::size_t i = 0; i < download.size(); ++i) {
    std::string read;  // As the reader gives it: CR bytes dropped.
    for (char c : download[i].text)
      if (c != '\r')
        read += c;
    content += download[i].text + (i + 1 < download.size() ? "\r\n" : "");
    if (download[i].kept)
      kept += read + "\r\n";
    else
      shown += std::string(read[0] == '1' || read[0] == '4' ? "old: " : "gone: ") + read + "\n";
  }
  for (bool dryRun : {false, true}) {
    SCOPED_TRACE(dryRun ? "dry run" : "real run");
    Modes run = modes(true, true, true);
    run.dryRun = dryRun;
    ASSERT_EQ(filter(content, run), -1);
    EXPECT_EQ(host.out,
              "Filtering: C:\\PCB\\DLOAD.LST\n" + (dryRun ? shown : "") + report(8, 2, 2, 4));
    if (!dryRun) {
      EXPECT_TRUE(output() == kept) << output().size() << " bytes, " << kept.size() << " wanted";
    }
  }
}

TEST_F(DownloadFilterTest, ReportHasALineForEachTestThatRan) {
  const std::string content =
      "1,D,01-14-1993,1,FILE.ZIP\n"  // Old, present.
      "2,D,01-16-1993,1,GONE.ZIP\n"  // New, missing.
      "3,D,01-14-1993,1,GONE.ZIP\n"  // Old, missing.
      "4,D,01-16-1993,1,FILE.ZIP\n";
  struct Case {
    bool dateFilter;
    bool existenceScan;
    const char* report;
    const char* kept;
  };
  constexpr Case kCases[] = {
      {true, true,
       "\nTotal lines processed:    4\nFiles no longer on board: 1\n"
       "Entries deleted by age:   2\nEntries Remaining:        1\n",
       "4,D,01-16-1993,1,FILE.ZIP\r\n"},
      {true, false,
       "\nTotal lines processed:    4\nEntries deleted by age:   2\n"
       "Entries Remaining:        2\n",
       "2,D,01-16-1993,1,GONE.ZIP\r\n4,D,01-16-1993,1,FILE.ZIP\r\n"},
      {false, true,
       "\nTotal lines processed:    4\nFiles no longer on board: 2\n"
       "Entries Remaining:        2\n",
       "1,D,01-14-1993,1,FILE.ZIP\r\n4,D,01-16-1993,1,FILE.ZIP\r\n"},
      {false, false, "\nTotal lines processed:    4\nEntries Remaining:        4\n",
       "1,D,01-14-1993,1,FILE.ZIP\r\n2,D,01-16-1993,1,GONE.ZIP\r\n"
       "3,D,01-14-1993,1,GONE.ZIP\r\n4,D,01-16-1993,1,FILE.ZIP\r\n"},
  };
  for (bool quickMode : {true, false}) {
    for (const Case& c : kCases) {
      SCOPED_TRACE(std::string(quickMode ? "quick" : "slow") + (c.dateFilter ? " -o" : "") +
                   (c.existenceScan ? "" : " -n"));
      ASSERT_EQ(filter(content, modes(quickMode, c.dateFilter, c.existenceScan)), -1);
      EXPECT_EQ(host.out, std::string("Filtering: C:\\PCB\\DLOAD.LST\n") + c.report);
      EXPECT_EQ(output(), c.kept);
      // The list file is read only in slow mode with the scan on.
      bool listRead = std::find(host.operations.begin(), host.operations.end(),
                                "read back /c/PCB/DLX.SRT") != host.operations.end();
      EXPECT_EQ(listRead, !quickMode && c.existenceScan);
      (void)host.removeFile(HostPath("/c/PCB/DLX.$$$"));
    }
  }
}

TEST_F(DownloadFilterTest, EmptySystemFileListDropsEveryEntryThatIsNotTooOld) {
  directory = "C:\\EMPTY\\";
  for (bool quickMode : {true, false}) {
    SCOPED_TRACE(quickMode ? "quick mode" : "slow mode");
    ASSERT_EQ(filter("1,D,01-16-1993,1,FILE.ZIP\n2,D,01-14-1993,1,KEEP.ARJ\n3,D\n",
                     modes(quickMode, true, true)),
              -1);
    EXPECT_EQ(host.out, "Filtering: C:\\PCB\\DLOAD.LST\n" + report(3, 1, 1, 1));
    EXPECT_EQ(output(), "3,D\r\n");
  }
}

TEST_F(DownloadFilterTest, WritesEveryLineReadAsADosTextLine) {
  struct Case {
    const char* what;
    std::string content;
    std::string written;
    int lines;
  };
  const std::string s80(80, 'x');
  const std::string s81(81, 'y');
  const std::string s300 = "1,D,01-16-1993,1," + std::string(283, 'z');
  const Case cases[] = {
      {"LF in, CR LF out", "A\nB\n", "A\r\nB\r\n", 2},
      {"CR LF stays CR LF", "A\r\nB\r\n", "A\r\nB\r\n", 2},
      {"a CR inside a line is dropped", "A\rB\r\r\nC\n", "AB\r\nC\r\n", 2},
      {"Ctrl-Z with entries after it is a character",
       "A\nB\x1a"
       "C\nD\n",
       "A\r\nB\x1a"
       "C\r\nD\r\n",
       3},
      {"Ctrl-Z at the start of a line",
       "A\n\x1a"
       "B\n",
       "A\r\n\x1a"
       "B\r\n",
       2},
      {"Ctrl-Z after the last line end ends the file", "A\r\nB\r\n\x1a", "A\r\nB\r\n", 2},
      {"Ctrl-Z, CR and LF only after the mark", "A\nB\x1a\r\n\x1a\n", "A\r\nB\r\n", 2},
      {"only a Ctrl-Z", "\x1a", "", 0},
      {"a last line without LF", "A\nB", "A\r\nB\r\n", 2},
      {"empty lines are lines", "\n\nA\n\r\n", "\r\n\r\nA\r\n\r\n", 4},
      {"80 characters", s80 + "\n" + s80, s80 + "\r\n" + s80 + "\r\n", 2},
      {"81 characters", s81 + "\r\n", s81 + "\r\n", 1},
      {"300 characters", s300 + "\n", s300 + "\r\n", 1},
      {"an empty file", "", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    host.addFile(kOutputPath, "left by an earlier run\r\n");
    ASSERT_EQ(filter(c.content, modes(true, false, false)), -1);
    EXPECT_EQ(output(), c.written);
    EXPECT_EQ(host.out, "Filtering: C:\\PCB\\DLOAD.LST\n" +
                            report(c.lines, std::nullopt, std::nullopt, c.lines));
  }
}

TEST_F(DownloadFilterTest, OpenFailuresComeInOrderAndStopBeforeFiltering) {
  struct Case {
    const char* what;
    const char* downloadName;
    const char* message;
    bool downloadPresent;
    bool outputFails;
    bool quickMode;
    bool outputLeftEmpty;  // Else DOWNLOAD.$$$ keeps what an earlier run left.
                           // An output that was to be created is gone or empty.
  };
  // Each message is followed by the host's reason for the call it names.
  constexpr Case kCases[] = {
      {"download file missing", kDownloadName,
       "\n ERROR: Could not open file: C:\\PCB\\DLOAD.LST\n"
       "  /c/PCB/DLOAD.LST: No such file or directory\n",
       false, false, true, false},
      {"empty download file name", "",
       "\n ERROR: Could not open file: \n  /c/PCB: Is a directory\n", true, false, true, false},
      {"download file missing, output failing too", kDownloadName,
       "\n ERROR: Could not open file: C:\\PCB\\DLOAD.LST\n"
       "  /c/PCB/DLOAD.LST: No such file or directory\n",
       false, true, true, false},
      {"output cannot be created", kDownloadName,
       "\n ERROR: Could not open file: DOWNLOAD.$$$\n  /c/PCB/DOWNLOAD.$$$: Permission denied\n",
       true, true, true, true},
      {"output failing, list file missing", kDownloadName,
       "\n ERROR: Could not open file: DOWNLOAD.$$$\n  /c/PCB/DOWNLOAD.$$$: Permission denied\n",
       true, true, false, true},
      {"list file missing in slow mode", kDownloadName,
       "\n ERROR: Could not open file: DLX.$$$\n  /c/PCB/DLX.$$$: No such file or directory\n",
       true, false, false, true},
      {"download file and list file missing", kDownloadName,
       "\n ERROR: Could not open file: C:\\PCB\\DLOAD.LST\n"
       "  /c/PCB/DLOAD.LST: No such file or directory\n",
       false, false, false, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    FakeHost board;
    board.env["SIFTLIST_DRIVE_C"] = "/c";
    board.cwd = "/c/PCB";
    board.addFile(kOutputPath, "left by an earlier run\r\n");
    if (c.downloadPresent)
      board.addFile(kDownloadPath, "1,D,01-16-1993,1,FILE.ZIP\n");
    if (c.outputFails) {
      board.failures.insert(std::string("create ") + kOutputPath);
      board.reasons[std::string("create ") + kOutputPath] = "Permission denied";
    }
    board.memory = kTableReserve + 13;
    DosFiles files(board);
    std::optional<FileNameTable> table;
    if (c.quickMode) {
      ASSERT_TRUE(setUp(makeTable(board, table)));
    }
    int status = endStatus(board, runFilter(files, modes(c.quickMode, true, true), kJanuary15th1993,
                                            c.downloadName, table ? &*table : nullptr, 0));
    EXPECT_EQ(status, 255);
    EXPECT_EQ(board.err, c.message);
    EXPECT_EQ(board.out, "");
    EXPECT_EQ(board.fileContent(kOutputPath),
              c.outputLeftEmpty ? "" : "left by an earlier run\r\n");
  }
}

TEST_F(DownloadFilterTest, ReadErrorEndsTheRunWithoutAReport) {
  host.failures.insert(std::string("read ") + kDownloadPath);
  EXPECT_EQ(filter("1,D,01-16-1993,1,FILE.ZIP\n", modes(true, true, true)), 255);
  EXPECT_EQ(host.err,
            "\n ERROR: Could not read file: C:\\PCB\\DLOAD.LST\n"
            "  /c/PCB/DLOAD.LST: Input/output error\n");
  EXPECT_EQ(host.out, "Filtering: C:\\PCB\\DLOAD.LST\n");
}

TEST_F(DownloadFilterTest, WriteFailureEndsTheRunAfterTheReport) {
  for (const char* step : {"write ", "sync ", "close "}) {
    SCOPED_TRACE(step);
    host.failures = {step + std::string(kOutputPath)};
    // A full disk may show at any of the three; its reason is the host's own.
    host.reasons = {{step + std::string(kOutputPath), "No space left on device"}};
    host.err.clear();
    EXPECT_EQ(
        filter("1,D,01-16-1993,1,FILE.ZIP\n2,D,01-14-1993,1,FILE.ZIP\n", modes(true, true, true)),
        255);
    EXPECT_EQ(host.out, "Filtering: C:\\PCB\\DLOAD.LST\n" + report(2, 0, 1, 1));
    EXPECT_EQ(host.err,
              "\n ERROR: Could not write file: DOWNLOAD.$$$\n"
              "  /c/PCB/DOWNLOAD.$$$: No space left on device\n");
    EXPECT_FALSE(host.exists(HostPath(kOutputPath)));  // It would only keep a full disk full.
  }
}

// The board's nodes append to the download file while the filter runs.
class LiveBoardTest : public testing::Test {
 protected:
  LiveBoardTest() {
    host.env["SIFTLIST_DRIVE_C"] = "/c";
    host.cwd = "/c/PCB";
    host.addFile(kDownloadPath, "1,D,01-16-1993,1,A.ZIP\r\n2,D,01-14-1993,1,B.ZIP\r\n");
    settings.dateFilter = true;
    settings.existenceScan = false;
    settings.cutoff = kJanuary15th1993;
  }

  int filter(DownloadFilter& downloadFilter) {
    return endStatus(host, downloadFilter.filter(kDownloadName, "DOWNLOAD.$$$"));
  }

  // Puts the new file in the download file's place as the run does: the old file becomes the
  // backup, which a node that still holds it may go on appending to.
  void replaceAsTheRunDoes() {
    ASSERT_TRUE(host.linkFile(HostPath(kDownloadPath), HostPath("/c/PCB/DLOAD.OLD")));
    ASSERT_TRUE(host.renameFile(HostPath(kOutputPath), HostPath(kDownloadPath)));
  }

  // Carries what the backup gained to the new download file; the status the run ended with,
  // or -1.
  int carry(DosFiles& files, DownloadFilter& downloadFilter) {
    LateEntrySink sink(files, downloadFilter.handover().board,
                       host.entryInfo(HostPath(kDownloadPath)));
    Outcome<bool> carried = downloadFilter.carry("C:\\PCB\\DLOAD.OLD", sink);
    if (carried)
      stillOpen = *carried;
    return endStatus(host, carried);
  }

  int totalSleep() const {
    int total = 0;
    for (int sleep : host.sleeps)
      total += sleep;
    return total;
  }

  FakeHost host;
  FilterSettings settings;
  bool stillOpen = false;  // What the last carry told of a writer on the old file.
};

TEST_F(LiveBoardTest, EntriesAppendedWhileTheFileIsOpenForWritingAreTaken) {
  // A node writes three entries, the last in two parts, then closes the file.
  const std::vector<std::string> writes = {
      "3,D,01-16-1993,1,C.ZIP\r\n", "4,D,01-14-1993,1,D.ZIP\r\n5,D,01-16", "-1993,1,E.ZIP\r\n"};
  std::size_t done = 0;
  host.writerCheck = [&](const std::string&) {
    if (done == writes.size())
      return WriterState::kNone;
    host.appendToFile(kDownloadPath, writes[done++]);
    return WriterState::kWriting;
  };
  DosFiles files(host);
  DownloadFilter downloadFilter(files, settings, nullptr);
  ASSERT_EQ(filter(downloadFilter), -1);
  EXPECT_EQ(host.fileContent(kOutputPath),
            "1,D,01-16-1993,1,A.ZIP\r\n3,D,01-16-1993,1,C.ZIP\r\n5,D,01-16-1993,1,E.ZIP\r\n");
  EXPECT_EQ(host.out, "Filtering: C:\\PCB\\DLOAD.LST\n" + report(5, std::nullopt, 2, 3));
  EXPECT_EQ(host.err, "");
  EXPECT_EQ(host.sleeps.size(), writes.size());
  EXPECT_EQ(host.stat(HostPath(kOutputPath)).mode,
            0644u);  // The download file's, on the open file.
}

TEST_F(LiveBoardTest, NoWriterMeansNoWait) {
  // A last line without its line end is complete once nobody writes.
  host.addFile(kDownloadPath, "1,D,01-16-1993,1,A.ZIP\r\n3,D,01-16-1993,1,C.ZIP");
  for (bool hostCanTell : {true, false}) {
    SCOPED_TRACE(hostCanTell ? "the host tells" : "the host cannot tell");
    host.sleeps.clear();
    host.writerCheck = [&](const std::string&) {
      return hostCanTell ? WriterState::kNone : WriterState::kUnknown;
    };
    DosFiles files(host);
    DownloadFilter downloadFilter(files, settings, nullptr);
    ASSERT_EQ(filter(downloadFilter), -1);
    EXPECT_EQ(host.fileContent(kOutputPath),
              "1,D,01-16-1993,1,A.ZIP\r\n3,D,01-16-1993,1,C.ZIP\r\n");
    // The file was last changed long before the run: it has been still for long enough.
    EXPECT_EQ(host.sleeps, std::vector<int>{});
  }
}

// A read may cut a node's write short: the rest arrives, and the node closes the file, just
// before the moment the filter finds no writer. The line is taken whole, not as two pieces,
// whether the host holds writers out while the file is read or can only tell of the moment.
TEST_F(LiveBoardTest, ALineCutByAReadIsTakenWholeOnceItsWriterHasClosed) {
  for (bool hold : {true, false}) {
    SCOPED_TRACE(hold ? "writers held out" : "writers only told of");
    host.addFile(kDownloadPath, "1,D,01-16-1993,1,A.ZIP\r\n3,D,01-16-1993,1,C.Z");
    host.writerHold = hold;
    bool rest = false;
    host.writerCheck = [&](const std::string&) {
      if (!std::exchange(rest, true))
        host.appendToFile(kDownloadPath, "IP\r\n");
      return WriterState::kNone;
    };
    host.out.clear();
    DosFiles files(host);
    DownloadFilter downloadFilter(files, settings, nullptr);
    ASSERT_EQ(filter(downloadFilter), -1);
    EXPECT_EQ(host.fileContent(kOutputPath),
              "1,D,01-16-1993,1,A.ZIP\r\n3,D,01-16-1993,1,C.ZIP\r\n");
    EXPECT_EQ(host.out, "Filtering: C:\\PCB\\DLOAD.LST\n" + report(2, std::nullopt, 0, 2));
    ASSERT_TRUE(host.removeFile(HostPath(kOutputPath)));
  }
}

// Where the host cannot tell about writers, a file that changed just now is watched until it
// has been still for 200 ms, and what arrives meanwhile is taken.
TEST_F(LiveBoardTest, WithoutWriterStateAStillFileStandsForNoWriter) {
  host.appendToFile(kDownloadPath, "3,D,01-16-1993,1,C.ZIP\r\n");  // Changed just now.
  int checks = 0;
  host.writerCheck = [&](const std::string&) {
    if (++checks == 3)
      host.appendToFile(kDownloadPath, "4,D,01-16-1993,1,D.ZIP\r\n");
    return WriterState::kUnknown;
  };
  DosFiles files(host);
  DownloadFilter downloadFilter(files, settings, nullptr);
  ASSERT_EQ(filter(downloadFilter), -1);
  EXPECT_EQ(host.fileContent(kOutputPath),
            "1,D,01-16-1993,1,A.ZIP\r\n3,D,01-16-1993,1,C.ZIP\r\n4,D,01-16-1993,1,D.ZIP\r\n");
  EXPECT_GE(totalSleep(), 200 + 2 * kWriterPollMilliseconds);
  EXPECT_LE(totalSleep(), 200 + 4 * kWriterPollMilliseconds);
}

// Where the host cannot tell about writers, a node that wrote half an entry and paused is
// not taken as done by a short stillness: its line waits for its line end, or for the file
// to have been still for the whole wait for writers, when it is a last line without one.
// A file that keeps changing without the line end is in use.
TEST_F(LiveBoardTest, WithoutWriterStateAnUnfinishedLineWaitsForItsEnd) {
  struct Case {
    const char* what;
    int restAfterMilliseconds;  // When the rest of the entry comes; 0 for never.
    bool keepsChanging;         // The node adds a byte now and then, never the line end.
    int status;
    const char* output;
  };
  const Case cases[] = {
      {"the rest comes after 1.5 s", 1500, false, -1,
       "1,D,01-16-1993,1,A.ZIP\r\n3,D,01-16-1993,1,C.ZIP\r\n"},
      {"the rest never comes", 0, false, -1, "1,D,01-16-1993,1,A.ZIP\r\n3,D,01-16-1993,1,C.Z\r\n"},
      {"the node trickles", 0, true, 255, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    host.addFile(kDownloadPath, "1,D,01-16-1993,1,A.ZIP\r\n");
    host.appendToFile(kDownloadPath, "3,D,01-16-1993,1,C.Z");  // Changed just now.
    host.err.clear();
    host.sleeps.clear();
    std::int64_t start = host.preciseClock;
    bool restWritten = false;
    host.writerCheck = [&](const std::string&) {
      std::int64_t elapsed = (host.preciseClock - start) / 1000000;
      if (c.restAfterMilliseconds > 0 && elapsed >= c.restAfterMilliseconds &&
          !std::exchange(restWritten, true))
        host.appendToFile(kDownloadPath, "IP\r\n");
      if (c.keepsChanging && elapsed % 1000 == 0)
        host.appendToFile(kDownloadPath, " ");
      return WriterState::kUnknown;
    };
    DosFiles files(host);
    DownloadFilter downloadFilter(files, settings, nullptr);
    EXPECT_EQ(filter(downloadFilter), c.status);
    if (c.status == -1) {
      EXPECT_EQ(host.fileContent(kOutputPath), c.output);
      EXPECT_EQ(host.err, "");
    } else {
      EXPECT_EQ(host.err, "\n ERROR: File is in use: C:\\PCB\\DLOAD.LST\n");
    }
    EXPECT_LE(totalSleep(), kWriterWaitMilliseconds + kWriterPollMilliseconds);
    (void)host.removeFile(HostPath(kOutputPath));
  }
}

TEST_F(LiveBoardTest, AWriterThatKeepsTheFileOpenEndsTheRun) {
  host.writerCheck = [&](const std::string&) { return WriterState::kWriting; };
  DosFiles files(host);
  DownloadFilter downloadFilter(files, settings, nullptr);
  EXPECT_EQ(filter(downloadFilter), 255);
  EXPECT_EQ(host.err, "\n ERROR: File is in use: C:\\PCB\\DLOAD.LST\n");
  EXPECT_EQ(host.out, "Filtering: C:\\PCB\\DLOAD.LST\n");
  EXPECT_GE(totalSleep(), kWriterWaitMilliseconds);
  EXPECT_LE(totalSleep(), kWriterWaitMilliseconds + kWriterPollMilliseconds);
  EXPECT_EQ(host.fileContent(kDownloadPath),
            "1,D,01-16-1993,1,A.ZIP\r\n2,D,01-14-1993,1,B.ZIP\r\n");
}

// A dry run replaces nothing, so a node writing at the moment is no reason to wait: the file
// is taken as it is, an unfinished last line as it stands, and nothing is carried.
TEST_F(LiveBoardTest, DryRunWaitsForNothing) {
  host.appendToFile(kDownloadPath, "3,D,01-14-1993,1,C.ZIP");
  int checks = 0;
  host.writerCheck = [&](const std::string&) {
    ++checks;
    return WriterState::kWriting;
  };
  settings.dryRun = true;
  DosFiles files(host);
  DownloadFilter downloadFilter(files, settings, nullptr);
  ASSERT_EQ(filter(downloadFilter), -1);
  host.appendToFile(kDownloadPath, "4,D,01-14-1993,1,D.ZIP\r\n");
  LateEntrySink sink(files, downloadFilter.handover().board, FileInfo{});
  ASSERT_EQ(endStatus(host, downloadFilter.carry("C:\\PCB\\DLOAD.OLD", sink)), -1);
  EXPECT_EQ(host.out,
            "Filtering: C:\\PCB\\DLOAD.LST\nold: 2,D,01-14-1993,1,B.ZIP\n"
            "old: 3,D,01-14-1993,1,C.ZIP\n" +
                report(3, std::nullopt, 2, 1));
  EXPECT_EQ(host.err, "");
  EXPECT_EQ(checks, 0);
  EXPECT_EQ(host.sleeps, std::vector<int>{});
  EXPECT_EQ(host.operations, std::vector<std::string>{"open /c/PCB/DLOAD.LST"});
}

TEST_F(LiveBoardTest, ALockedDownloadFileEndsTheRunAtItsOpen) {
  host.lockedElsewhere.insert(kDownloadPath);
  DosFiles files(host);
  DownloadFilter downloadFilter(files, settings, nullptr);
  EXPECT_EQ(filter(downloadFilter), 255);
  EXPECT_EQ(host.err, "\n ERROR: File is locked: C:\\PCB\\DLOAD.LST\n");
  EXPECT_EQ(host.out, "");
  EXPECT_FALSE(host.exists(HostPath(kOutputPath)));

  // Where the file system has no such lock, the run goes on without it.
  host.err.clear();
  host.locksSupported = false;
  DownloadFilter unlocked(files, settings, nullptr);
  EXPECT_EQ(filter(unlocked), -1);
  EXPECT_EQ(host.err, "");
}

// After the rename, a node that still holds the old file (now the backup) appends to it:
// those entries are judged and carried to the end of the new download file.
TEST_F(LiveBoardTest, EntriesAppendedToTheOldFileAreCarriedToTheNewOne) {
  DosFiles files(host);
  DownloadFilter downloadFilter(files, settings, nullptr);
  ASSERT_EQ(filter(downloadFilter), -1);
  ASSERT_NO_FATAL_FAILURE(replaceAsTheRunDoes());
  // A node that opened the new file appends to it meanwhile.
  host.appendToFile(kDownloadPath, "9,D,01-16-1993,1,NEW.ZIP\r\n");
  const std::vector<std::string> late = {"3,D,01-16-1993,1,C.ZIP\r\n4,D,01-14-1993,1,D.ZIP\r\n",
                                         "5,D,01-16-1993,1,E.ZIP"};
  std::size_t done = 0;
  host.writerCheck = [&](const std::string&) {
    if (done == late.size())
      return WriterState::kNone;
    host.appendToFile("/c/PCB/DLOAD.OLD", late[done++]);
    return WriterState::kWriting;
  };
  host.out.clear();
  EXPECT_EQ(carry(files, downloadFilter), -1);
  EXPECT_EQ(host.fileContent(kDownloadPath),
            "1,D,01-16-1993,1,A.ZIP\r\n9,D,01-16-1993,1,NEW.ZIP\r\n"
            "3,D,01-16-1993,1,C.ZIP\r\n5,D,01-16-1993,1,E.ZIP\r\n");
  EXPECT_EQ(host.out, "");  // The counts were printed before.
  EXPECT_EQ(host.err, "");
  EXPECT_EQ(host.fileContent("/c/PCB/DLOAD.OLD"),
            "1,D,01-16-1993,1,A.ZIP\r\n2,D,01-14-1993,1,B.ZIP\r\n" + late[0] + late[1]);
}

// The file list of a board with only A.ZIP on it.
class OnlyAZip : public NameLookup {
 public:
  bool contains(std::string_view name) override { return name == "A.ZIP"; }
};

// Once the run knows a download directory could not be seen, an entry carried after the
// replacement whose file is not found is kept: its file may be in that directory.
TEST_F(LiveBoardTest, CarriedEntriesOfFilesNotFoundAreKeptOnceADirectoryWasNotSeen) {
  settings.existenceScan = true;
  OnlyAZip names;
  DosFiles files(host);
  DownloadFilter downloadFilter(files, settings, &names);
  ASSERT_EQ(filter(downloadFilter), -1);
  EXPECT_EQ(downloadFilter.filesMissing(), 0u);
  downloadFilter.keepMissingFiles();
  ASSERT_NO_FATAL_FAILURE(replaceAsTheRunDoes());
  host.appendToFile("/c/PCB/DLOAD.OLD",
                    "3,D,01-16-1993,1,CDROM.ZIP\r\n4,D,01-14-1993,1,OLD.ZIP\r\n");
  EXPECT_EQ(carry(files, downloadFilter), -1);
  // The age test still applies.
  EXPECT_EQ(host.fileContent(kDownloadPath),
            "1,D,01-16-1993,1,A.ZIP\r\n3,D,01-16-1993,1,CDROM.ZIP\r\n");
}

// A node that looked the download file's name up just before the rename opens the old file
// only after it: its open waits while writers are held out of the old file, and the entry it
// then appends is carried, not left in the backup.
TEST_F(LiveBoardTest, ANodeWhoseOpenWaitedOnTheOldFileHasItsEntryCarried) {
  DosFiles files(host);
  DownloadFilter downloadFilter(files, settings, nullptr);
  ASSERT_EQ(filter(downloadFilter), -1);
  ASSERT_NO_FATAL_FAILURE(replaceAsTheRunDoes());
  host.writerHold = true;
  int asked = 0;
  host.writerWaits = [&](const std::string&) {
    if (++asked > 1)
      return false;
    // Let in, the node appends its entry and closes the file.
    host.appendToFile("/c/PCB/DLOAD.OLD", "3,D,01-16-1993,1,C.ZIP\r\n");
    return true;
  };
  host.sleeps.clear();
  EXPECT_EQ(carry(files, downloadFilter), -1);
  EXPECT_EQ(host.fileContent(kDownloadPath),
            "1,D,01-16-1993,1,A.ZIP\r\n3,D,01-16-1993,1,C.ZIP\r\n");
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(host.sleeps, (std::vector<int>{kCarryHoldMilliseconds, kWriterPollMilliseconds,
                                           kCarryHoldMilliseconds}));
}

// A node may be writing an entry to the new file in two parts: what is carried goes in only
// once no other process has the new file open, and keeps them out while it is written.
TEST_F(LiveBoardTest, CarriedEntriesWaitForTheNewFileToBeFree) {
  DosFiles files(host);
  DownloadFilter downloadFilter(files, settings, nullptr);
  ASSERT_EQ(filter(downloadFilter), -1);
  ASSERT_NO_FATAL_FAILURE(replaceAsTheRunDoes());
  host.appendToFile("/c/PCB/DLOAD.OLD", "3,D,01-16-1993,1,C.ZIP\r\n");
  host.appendToFile(kDownloadPath, "9,D,01-16-1993,1,NEW");  // Its first part.
  int busy = 3;
  host.exclusiveCheck = [&](const std::string&) {
    if (--busy > 0)
      return LockResult::kBusy;
    if (busy == 0)
      host.appendToFile(kDownloadPath, ".ZIP\r\n");  // The node's second part, then it closes.
    return LockResult::kLocked;
  };
  host.operations.clear();
  host.sleeps.clear();
  EXPECT_EQ(carry(files, downloadFilter), -1);
  EXPECT_EQ(host.fileContent(kDownloadPath),
            "1,D,01-16-1993,1,A.ZIP\r\n9,D,01-16-1993,1,NEW.ZIP\r\n3,D,01-16-1993,1,C.ZIP\r\n");
  EXPECT_EQ(host.sleeps, (std::vector<int>{kWriterPollMilliseconds, kWriterPollMilliseconds}));
  EXPECT_EQ(host.operations,
            (std::vector<std::string>{"append /c/PCB/DLOAD.LST", "hold /c/PCB/DLOAD.LST",
                                      "release /c/PCB/DLOAD.LST", "close /c/PCB/DLOAD.LST"}));
}

// Carried entries that cannot be appended to the new download file end the run with the
// reason of the step that failed first, not of a later one.
TEST_F(LiveBoardTest, CarriedEntriesThatCannotBeAppendedEndTheRunWithTheFirstReason) {
  struct AppendCase {
    std::vector<std::string> steps;
    const char* reason;
  };
  const AppendCase kCases[] = {
      {{"write"}, "write refused"},
      {{"sync"}, "sync refused"},
      {{"close"}, "close refused"},
      {{"write", "close"}, "write refused"},
  };
  for (const AppendCase& c : kCases) {
    SCOPED_TRACE(c.steps.front() + (c.steps.size() > 1 ? " and " + c.steps.back() : ""));
    host.addFile(kDownloadPath, "1,D,01-16-1993,1,A.ZIP\r\n");
    (void)host.removeFile(HostPath("/c/PCB/DLOAD.OLD"));
    host.failures.clear();
    host.reasons.clear();
    DosFiles files(host);
    DownloadFilter downloadFilter(files, settings, nullptr);
    ASSERT_EQ(filter(downloadFilter), -1);
    ASSERT_NO_FATAL_FAILURE(replaceAsTheRunDoes());
    host.appendToFile("/c/PCB/DLOAD.OLD", "2,D,01-16-1993,1,B.ZIP\r\n");
    for (const std::string& step : c.steps) {
      host.failures.insert(step + " " + kDownloadPath);
      host.reasons[step + " " + kDownloadPath] = step + " refused";
    }
    host.err.clear();
    EXPECT_EQ(carry(files, downloadFilter), 255);
    EXPECT_EQ(host.err, "\n ERROR: Could not write file: C:\\PCB\\DLOAD.LST\n  /c/PCB/DLOAD.LST: " +
                            std::string(c.reason) + "\n");
  }
}

TEST_F(LiveBoardTest, CarryingStopsAtAReadErrorOrAWriterThatStays) {
  for (bool readFails : {true, false}) {
    SCOPED_TRACE(readFails ? "read error" : "writer stays");
    host.addFile(kDownloadPath, "1,D,01-16-1993,1,A.ZIP\r\n");
    ASSERT_TRUE(host.removeFile(HostPath("/c/PCB/DLOAD.OLD")));
    host.failures.clear();
    host.writerCheck = nullptr;
    DosFiles files(host);
    DownloadFilter downloadFilter(files, settings, nullptr);
    ASSERT_EQ(filter(downloadFilter), -1);
    ASSERT_NO_FATAL_FAILURE(replaceAsTheRunDoes());
    host.appendToFile("/c/PCB/DLOAD.OLD", "2,D,01-16-1993,1,B.ZIP\r\n3,D,01-16");
    if (readFails)
      host.failures.insert(std::string("read ") + kDownloadPath);
    host.writerCheck = [&](const std::string&) { return WriterState::kWriting; };
    host.err.clear();
    host.sleeps.clear();
    int status = carry(files, downloadFilter);
    if (readFails) {
      EXPECT_EQ(status, 255);
      EXPECT_EQ(host.err,
                "\n ERROR: Could not read file: C:\\PCB\\DLOAD.OLD\n"
                "  /c/PCB/DLOAD.OLD: Input/output error\n");
      EXPECT_EQ(host.fileContent(kDownloadPath), "1,D,01-16-1993,1,A.ZIP\r\n");
    } else {
      // After a while the run goes on, saying that the writer is still there; the
      // unfinished line stays in the backup.
      EXPECT_EQ(status, -1);
      EXPECT_TRUE(stillOpen);
      EXPECT_GE(totalSleep(), kWriterWaitMilliseconds);
      EXPECT_EQ(host.fileContent(kDownloadPath),
                "1,D,01-16-1993,1,A.ZIP\r\n2,D,01-16-1993,1,B.ZIP\r\n");
    }
  }
}

}  // namespace
}  // namespace siftlist
