// Tests of a whole run on the fake host: the phases, the replacement of the download file,
// its backup and the closing report.
#include "run/run_sequence.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "fake_host.h"
#include "filelist/file_name_table.h"

namespace siftlist {
namespace {

constexpr char kBanner[] =
    "\n\nSiftlist - Version 1.0.\n"
    "Copyright (c) 2026 The Siftlist Authors. MIT License.\n\n";
constexpr char kDownloadPath[] = "/c/PCB/DLOAD.LST";
constexpr char kBackupPath[] = "/c/PCB/DLOAD.OLD";

// The fake host whose clock has moved on by `elapsed` seconds at each reading.
class TickingHost : public FakeHost {
 public:
  std::int64_t now() override {
    std::int64_t reading = clock;
    clock += elapsed;
    return reading;
  }
  std::int64_t elapsed = 7;
};

std::string lines(int from, int count) {
  std::string text;
  for (int line = from; line < from + count; ++line)
    text += "LINE " + std::to_string(line) + "\r\n";
  return text;
}

// An entry of exactly `length` characters: the prefix, then padding in its last field.
std::string entry(const std::string& prefix, std::size_t length) {
  return prefix + std::string(length - prefix.size(), 'p');
}

class RunSequenceTest : public testing::Test {
 protected:
  RunSequenceTest() {
    host.env["SIFTLIST_DRIVE_C"] = "/c";
    host.cwd = "/c/PCB";
    host.memory = kTableReserve + 13 * 100;
    setDownloadFileName("C:\\PCB\\DLOAD.LST");
    host.addFile("/c/PCB/CNAMES", lines(1, 32) + "C:\\PCB\\DLPATH.LST\r\n");
    host.addFile("/c/PCB/DLPATH.LST", "C:\\FILES\\DL1\\\r\n");
    host.addFile("/c/FILES/DL1/FILE.ZIP", "zip");
    host.addFile("/c/FILES/DL1/KEEP.ARJ", "arj");
    // 1025 bytes survive a run (2k); with the entry of a missing file, 2049 (3k).
    host.addFile(kDownloadPath, original);
  }

  void setDownloadFileName(const std::string& name) {
    host.addFile("/c/PCB/PCBOARD.DAT", lines(1, 30) + "C:\\PCB\\CNAMES\r\n" + lines(32, 14) + name +
                                           "\r\n" + lines(47, 10));
  }

  // Runs Siftlist with `arguments`; the status of the run's end, or -1 for a complete run.
  int run(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "SIFTLIST");
    return endStatus(host, runSiftlist(host, arguments));
  }

  std::set<std::string> filesLeft() const {
    std::vector<std::string> paths = host.filePaths();
    return std::set<std::string>(paths.begin(), paths.end());
  }

  TickingHost host;
  const std::string kept = entry("1,DESC,01-01-2024,100,FILE.ZIP,", 510) + "\r\n" +
                           entry("2,DESC,06-30-1990,100,KEEP.ARJ,", 511) + "\r\n";
  const std::string dropped = entry("3,DESC,01-01-2024,100,GONE.ZIP,", 1022) + "\r\n";
  const std::string original = kept.substr(0, 512) + dropped + kept.substr(512);
  const std::string report =
      "\nTotal lines processed:    3\nFiles no longer on board: 1\n"
      "Entries Remaining:        2\n";
};

TEST_F(RunSequenceTest, CompleteRun) {
  ASSERT_EQ(kept.size(), 1025u);
  ASSERT_EQ(original.size(), 2049u);
  struct Case {
    const char* what;
    std::vector<std::string> arguments;
    std::string sorting;  // What the sort prints after the run's own line.
  };
  const Case cases[] = {
      {"quick mode", {}, ""},
      {"slow mode", {"-s"}, "Sorting file list." + std::string(23, '.') + ".\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    host.addFile(kDownloadPath, original);
    (void)host.removeFile(HostPath(kBackupPath));
    host.out.clear();
    host.operations.clear();
    ASSERT_EQ(run(c.arguments), -1) << host.err;
    EXPECT_EQ(host.out, std::string(kBanner) + "Reading BBS Information.\n" +
                            "Building system file list.\n" + "Sorting system file list.\n" +
                            c.sorting + "Filtering: C:\\PCB\\DLOAD.LST\n" + report +
                            "\nInitial file size: 3k\nFinal file size:   2k\n" +
                            "Time Elapsed:  7 seconds.\n\n");
    EXPECT_EQ(host.err, "");
    EXPECT_EQ(host.fileContent(kDownloadPath), kept);
    EXPECT_EQ(host.fileContent(kBackupPath), original);
    EXPECT_EQ(filesLeft(),
              (std::set<std::string>{"/c/FILES/DL1/FILE.ZIP", "/c/FILES/DL1/KEEP.ARJ",
                                     "/c/PCB/CNAMES", "/c/PCB/DLOAD.LST", "/c/PCB/DLOAD.OLD",
                                     "/c/PCB/DLPATH.LST", "/c/PCB/PCBOARD.DAT"}));

    // The old content is kept under a hidden name before the new content takes the download
    // file's name; only then does the hidden name take the backup's, and the work files go.
    auto closed =
        std::find(host.operations.rbegin(), host.operations.rend(), "close /c/PCB/DOWNLOAD.$$$");
    ASSERT_NE(closed, host.operations.rend());
    EXPECT_EQ(std::vector<std::string>(closed.base() - 1, host.operations.end()),
              (std::vector<std::string>{"close /c/PCB/DOWNLOAD.$$$", "remove /c/PCB/.DLOAD.OLD.new",
                                        "link /c/PCB/DLOAD.LST /c/PCB/.DLOAD.OLD.new",
                                        "rename /c/PCB/DOWNLOAD.$$$ /c/PCB/DLOAD.LST",
                                        "rename /c/PCB/.DLOAD.OLD.new /c/PCB/DLOAD.OLD",
                                        "remove /c/PCB/DLX.$$$"}));
  }
}

TEST_F(RunSequenceTest, PhasesOpenTheBoardFilesInOrder) {
  host.addFile("/c/PCB/DIRS.PTH", "C:\\FILES\r\n");
  struct Case {
    std::vector<std::string> arguments;
    std::vector<std::string> opened;
  };
  const Case cases[] = {
      {{},
       {"open /c/PCB/PCBOARD.DAT", "open /c/PCB/CNAMES", "open /c/PCB/DLPATH.LST",
        "open /c/PCB/DLOAD.LST", "create /c/PCB/DOWNLOAD.$$$"}},
      // With a path list file the area file is not read.
      {{"-l", "dirs"},
       {"open /c/PCB/PCBOARD.DAT", "open /c/PCB/DIRS.PTH", "open /c/PCB/DLOAD.LST",
        "create /c/PCB/DOWNLOAD.$$$"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.empty() ? "" : c.arguments[0]);
    host.operations.clear();
    host.addFile(kDownloadPath, original);
    ASSERT_EQ(run(c.arguments), -1) << host.err;
    std::vector<std::string> opened;
    for (const std::string& operation : host.operations) {
      if (operation.rfind("open ", 0) == 0 || operation.rfind("create ", 0) == 0)
        opened.push_back(operation);
    }
    EXPECT_EQ(opened, c.opened);
    EXPECT_EQ(host.fileContent(kDownloadPath), kept);
  }
}

TEST_F(RunSequenceTest, WithoutTheScanNothingIsBuiltButTheFileIsStillReplaced) {
  // Neither the area file nor the directories are needed.
  (void)host.removeFile(HostPath("/c/PCB/CNAMES"));
  (void)host.removeFile(HostPath("/c/PCB/DLPATH.LST"));
  host.elapsed = 0;
  ASSERT_EQ(run({"-n"}), -1) << host.err;
  EXPECT_EQ(host.out, std::string(kBanner) + "Reading BBS Information.\n" +
                          "Filtering: C:\\PCB\\DLOAD.LST\n" +
                          "\nTotal lines processed:    3\nEntries Remaining:        3\n" +
                          "\nInitial file size: 3k\nFinal file size:   3k\n" +
                          "Time Elapsed:  0 seconds.\n\n");
  EXPECT_EQ(host.fileContent(kDownloadPath), original);
  EXPECT_EQ(host.fileContent(kBackupPath), original);
  EXPECT_FALSE(host.hasFile("/c/PCB/DOWNLOAD.$$$"));
}

// A dry run goes through every phase and the filter, under the same locks, and leaves the
// board as it found it: the only file it removes is the slow mode's list, as any run does.
TEST_F(RunSequenceTest, DryRunShowsWhatWouldGoAndChangesNothing) {
  host.addFile("/c/PCB/DOWNLOAD.$$$", "left by an earlier run\r\n");
  const std::string shown = "gone: " + dropped.substr(0, dropped.size() - 2) + "\n";
  struct Case {
    const char* what;
    std::vector<std::string> arguments;
    std::string sorting;
    std::vector<std::string> afterTheOpen;  // What the run does once the filter has begun.
  };
  const Case cases[] = {
      {"quick mode", {"--dry-run"}, "", {"remove /c/PCB/DLX.$$$"}},
      {"slow mode",
       {"-s", "--dry-run"},
       "Sorting file list." + std::string(23, '.') + ".\n",
       {"read back /c/PCB/DLX.SRT", "remove /c/PCB/DLX.$$$"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::set<std::string> before = filesLeft();
    host.out.clear();
    host.operations.clear();
    host.locks.clear();
    ASSERT_EQ(run(c.arguments), -1) << host.err;
    EXPECT_EQ(host.out, std::string(kBanner) + "Reading BBS Information.\n" +
                            "Building system file list.\n" + "Sorting system file list.\n" +
                            c.sorting + "Filtering: C:\\PCB\\DLOAD.LST\n" + shown + report +
                            "\nDry run: nothing was changed.\n" + "Time Elapsed:  7 seconds.\n\n");
    EXPECT_EQ(host.err, "");
    EXPECT_EQ(filesLeft(), before);
    EXPECT_EQ(host.fileContent(kDownloadPath), original);
    EXPECT_EQ(host.fileContent("/c/PCB/DOWNLOAD.$$$"), "left by an earlier run\r\n");
    EXPECT_EQ(host.locks, (std::vector<std::string>{"/c/PCB", kDownloadPath}));
    auto opened = std::find(host.operations.begin(), host.operations.end(),
                            std::string("open ") + kDownloadPath);
    ASSERT_NE(opened, host.operations.end());
    EXPECT_EQ(std::vector<std::string>(opened + 1, host.operations.end()), c.afterTheOpen);
  }
}

TEST_F(RunSequenceTest, EmptyDownloadFileIsZeroKilobytes) {
  host.addFile(kDownloadPath, "");
  ASSERT_EQ(run({"-n", "-p01/01/93"}), -1) << host.err;
  EXPECT_EQ(host.out, std::string(kBanner) + "Reading BBS Information.\n" +
                          "Filtering: C:\\PCB\\DLOAD.LST\n" +
                          "\nTotal lines processed:    0\nEntries deleted by age:   0\n" +
                          "Entries Remaining:        0\n" +
                          "\nInitial file size: 0k\nFinal file size:   0k\n" +
                          "Time Elapsed:  7 seconds.\n\n");
  EXPECT_TRUE(host.hasFile(kBackupPath));
}

TEST_F(RunSequenceTest, QuickModeTableComesBeforeTheBoardIsRead) {
  struct Case {
    std::vector<std::string> arguments;
    std::uint32_t memory;
    bool complete;
  };
  const Case cases[] = {
      {{}, 0, false},
      {{"-n"}, 0, false},  // Set up even when the scan is off.
      {{"-n"}, kTableReserve, false},
      {{"-n"}, kTableReserve + 12, false},
      {{"-n"}, kTableReserve + 13, true},
      {{"-s", "-n"}, 0, true},  // Slow mode has no table.
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.memory);
    host.memory = c.memory;
    host.out.clear();
    host.operations.clear();
    host.addFile(kDownloadPath, original);
    int status = run(c.arguments);
    EXPECT_EQ(host.err, "");
    if (c.complete) {
      EXPECT_EQ(status, -1);
      EXPECT_EQ(host.out.substr(0, sizeof kBanner - 1 + 25),
                std::string(kBanner) + "Reading BBS Information.\n");
    } else {
      EXPECT_EQ(status, 254);
      EXPECT_EQ(host.out, std::string(kBanner) + "Not Enough Memory for quick mode.\n");
      EXPECT_TRUE(host.operations.empty());
    }
  }
}

TEST_F(RunSequenceTest, InvalidArgumentEndsTheRunAfterTheBanner) {
  EXPECT_EQ(run({"-n", "-x"}), 253);
  EXPECT_EQ(host.out, kBanner);
  EXPECT_EQ(host.err.substr(0, 44), " Error: Invalid command line argument, -x.\n\n");
  EXPECT_TRUE(host.operations.empty());
  EXPECT_EQ(host.fileContent(kDownloadPath), original);
}

TEST_F(RunSequenceTest, VersionAnswersWithoutTheBannerOrTheBoard) {
  EXPECT_EQ(run({"-s", "--version", "-x"}), 0);
  EXPECT_EQ(host.out, "Siftlist 1.0\n");
  EXPECT_EQ(host.err, "");
  EXPECT_TRUE(host.operations.empty());
  EXPECT_EQ(host.fileContent(kDownloadPath), original);
}

// The one door out prints what ended the run, and only that, on its stream after what the
// run printed, and gives the status the process ends with: 0 for a complete run as for an
// answer to --version.
TEST_F(RunSequenceTest, TheDoorPrintsWhatEndedTheRunAndGivesItsStatus) {
  EXPECT_EQ(finishRun(host, runSiftlist(host, {"SIFTLIST", "--version"})), 0);
  EXPECT_EQ(host.out, "Siftlist 1.0\n");
  EXPECT_EQ(host.err, "");

  host.out.clear();
  EXPECT_EQ(finishRun(host, runSiftlist(host, {"SIFTLIST", "-n", "-x"})), 253);
  EXPECT_EQ(host.out, kBanner);
  EXPECT_TRUE(host.err.starts_with(" Error: Invalid command line argument, -x.\n\nUsage:"))
      << host.err;

  host.out.clear();
  host.err.clear();
  host.failures.insert(std::string("read ") + kDownloadPath);
  EXPECT_EQ(finishRun(host, runSiftlist(host, {"SIFTLIST", "-n"})), 255);
  EXPECT_EQ(host.err,
            "\n ERROR: Could not read file: C:\\PCB\\DLOAD.LST\n"
            "  /c/PCB/DLOAD.LST: Input/output error\n");
  EXPECT_EQ(host.fileContent(kDownloadPath), original);

  host.out.clear();
  host.err.clear();
  host.failures.clear();
  EXPECT_EQ(finishRun(host, runSiftlist(host, {"SIFTLIST", "-n"})), 0);
  EXPECT_TRUE(host.out.ends_with(" seconds.\n\n")) << host.out;
  EXPECT_EQ(host.err, "");
}

TEST(BackupNameTest, CutsTheFileNamePartAtItsFirstDot) {
  struct Case {
    const char* download;
    const char* backup;
  };
  constexpr Case kCases[] = {
      {"DLOAD.LST", "DLOAD.OLD"},
      {"C:\\PCB\\DIR.LST", "C:\\PCB\\DIR.OLD"},
      {"..\\PCB\\DIR.LST", "..\\PCB\\DIR.OLD"},
      {"C:\\PCB\\DLOAD", "C:\\PCB\\DLOAD.OLD"},
      {"C:\\BBS.2\\DIR.LST", "C:\\BBS.2\\DIR.OLD"},
      {"C:\\BBS.2\\DLOAD", "C:\\BBS.2\\DLOAD.OLD"},
      {".\\DLOAD", ".\\DLOAD.OLD"},
      {"..\\DLOAD", "..\\DLOAD.OLD"},
      {"DLOAD.LST.BAK", "DLOAD.OLD"},
      {"DLOAD.", "DLOAD.OLD"},
      {"DLOAD.OLD", "DLOAD.OLD"},
      {"C:DLOAD.LST", "C:DLOAD.OLD"},
      {"/srv/bbs.d/dload.lst", "/srv/bbs.d/dload.OLD"},
      {"C:\\PCB/sub.d/DIR.LST", "C:\\PCB/sub.d/DIR.OLD"},
      {"..LST", "..LST.OLD"},  // Leading dots are skipped before the cut.
      {"C:\\PCB\\.DLOAD.LST", "C:\\PCB\\.DLOAD.OLD"},
      {"...", "....OLD"},
      {"", ".OLD"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.download);
    EXPECT_EQ(backupName(c.download), c.backup);
  }
}

// One run at a time in a directory: the lock is taken once the command line is read, so
// a bad argument still gets its usage, and a second run ends before it touches any file.
TEST_F(RunSequenceTest, SecondRunInTheDirectoryEndsAtOnce) {
  host.lockedElsewhere.insert("/c/PCB");
  std::set<std::string> before = filesLeft();
  EXPECT_EQ(run({"-x"}), 253);
  host.out.clear();
  host.err.clear();
  host.operations.clear();
  EXPECT_EQ(run({"-s"}), 255);
  EXPECT_EQ(host.out,
            "\n\nSiftlist - Version 1.0.\n"
            "Copyright (c) 2026 The Siftlist Authors. MIT License.\n\n");
  EXPECT_EQ(host.err, "\n ERROR: Siftlist is already running in this directory.\n");
  EXPECT_EQ(host.operations, std::vector<std::string>{});
  EXPECT_EQ(filesLeft(), before);

  // A file system without the lock lets the run go on.
  host.locksSupported = false;
  host.err.clear();
  EXPECT_EQ(run({}), -1);
  EXPECT_EQ(host.err, "");
}

TEST_F(RunSequenceTest, ACopyBesideTheDownloadFileThatFailsIsAWriteFailure) {
  host.mounts["/c/DATA"] = 2;
  host.addFile("/c/DATA/DLOAD.LST", original);
  setDownloadFileName("C:\\DATA\\DLOAD.LST");
  host.failures.insert("write /c/DATA/DLOAD.$$$");
  host.reasons["write /c/DATA/DLOAD.$$$"] = "No space left on device";
  EXPECT_EQ(run({}), 255);
  EXPECT_EQ(host.err,
            "\n ERROR: Could not write file: C:\\DATA\\DLOAD.$$$\n"
            "  /c/DATA/DLOAD.$$$: No space left on device\n");
  EXPECT_EQ(host.fileContent("/c/DATA/DLOAD.LST"), original);
  EXPECT_FALSE(host.exists(HostPath("/c/DATA/DLOAD.$$$")));
  host.failures.clear();
  host.err.clear();
  EXPECT_EQ(run({}), -1);
  EXPECT_EQ(host.fileContent("/c/DATA/DLOAD.LST"), kept);
  EXPECT_EQ(host.fileContent("/c/DATA/DLOAD.OLD"), original);
}

TEST_F(RunSequenceTest, ReplacedDownloadFileKeepsItsModeAndOwner) {
  host.setAccess(kDownloadPath, 0640, 501, 502);
  ASSERT_EQ(run({}), -1);
  FileInfo replaced = host.stat(HostPath(kDownloadPath));
  EXPECT_EQ(replaced.mode, 0640u);
  EXPECT_EQ(replaced.owner, 501u);
  EXPECT_EQ(replaced.group, 502u);
}

TEST_F(RunSequenceTest, FailedBackupOrReplacementLeavesTheDownloadFile) {
  struct Case {
    std::set<std::string> failures;
    const char* message;
  };
  // Where the link fails and then its copy, the copy's failure is the reason given.
  const Case cases[] = {
      {{"link /c/PCB/.DLOAD.OLD.new", "create /c/PCB/.DLOAD.OLD.new"},
       "\n ERROR: Could not make backup file: C:\\PCB\\DLOAD.OLD\n"
       "  /c/PCB/.DLOAD.OLD.new: create refused\n"},
      {{"link /c/PCB/.DLOAD.OLD.new", "write /c/PCB/.DLOAD.OLD.new"},
       "\n ERROR: Could not make backup file: C:\\PCB\\DLOAD.OLD\n"
       "  /c/PCB/.DLOAD.OLD.new: write refused\n"},
      {{"remove /c/PCB/.DLOAD.OLD.new"},
       "\n ERROR: Could not make backup file: C:\\PCB\\DLOAD.OLD\n"
       "  /c/PCB/.DLOAD.OLD.new: remove refused\n"},
      {{"rename /c/PCB/DOWNLOAD.$$$"},
       "\n ERROR: Could not replace file: C:\\PCB\\DLOAD.LST\n"
       "  /c/PCB/DLOAD.LST: rename refused\n"},
      {{"write /c/PCB/DOWNLOAD.$$$"},
       "\n ERROR: Could not write file: DOWNLOAD.$$$\n  /c/PCB/DOWNLOAD.$$$: write refused\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(*c.failures.begin());
    host.failures = c.failures;
    host.reasons.clear();
    for (const std::string& failure : c.failures)
      host.reasons[failure] = failure.substr(0, failure.find(' ')) + " refused";
    host.out.clear();
    host.err.clear();
    host.addFile(kDownloadPath, original);
    EXPECT_EQ(run({}), 255);
    EXPECT_EQ(host.err, c.message);
    EXPECT_EQ(host.fileContent(kDownloadPath), original);
    // Everything up to the filter's report was printed; no sizes follow.
    std::size_t at = host.out.find(report);
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(host.out.size(), at + report.size());
    if (host.hasFile(kBackupPath)) {
      EXPECT_EQ(host.fileContent(kBackupPath), original);
    }
  }
}

// Every host call of the replacement fails in turn, on a host that renames the work file, on
// one that links the open work file beside the download file, and with the download file on
// another file system (the copy). After each, one of three states holds: (a) the download
// file and the earlier backup as they were, no hidden name left; (b) the new download file and
// the old content as the backup; (c) the new download file, the earlier backup, and the old
// content under the hidden name, which the message names. The next run settles (c) first.
TEST_F(RunSequenceTest, EveryReplacementStepFailedInTurnLeavesOneOfThreeStates) {
  const std::string earlier = "the backup of the night before\r\n";
  const std::string kHidden = "/c/PCB/.DLOAD.OLD.new";
  struct Variant {
    const char* what;
    bool linksOpenFiles;
    bool otherMount;
  };
  constexpr Variant kVariants[] = {
      {"work file renamed", false, false},
      {"open work file linked", true, false},
      {"copied across mounts", true, true},
  };
  for (const Variant& variant : kVariants) {
    SCOPED_TRACE(variant.what);
    host.linksOpenFiles = variant.linksOpenFiles;
    host.mounts.clear();
    if (variant.otherMount)
      host.mounts["/c/PCB/FILES"] = 2;  // Any other directory: DOWNLOAD.$$$ is on /c/PCB.
    auto fresh = [&] {
      host.failures.clear();
      host.err.clear();
      host.out.clear();
      host.addFile(kDownloadPath, original);
      host.addFile(kBackupPath, earlier);
      (void)host.removeFile(HostPath(kHidden));
      (void)host.removeFile(HostPath("/c/PCB/DOWNLOAD.$$$"));
      host.operations.clear();
    };
    fresh();
    if (variant.otherMount)
      host.failures.insert("exdev /c/PCB/DOWNLOAD.$$$");
    ASSERT_EQ(run({}), -1) << host.err;
    auto closed =
        std::find(host.operations.begin(), host.operations.end(), "close /c/PCB/DOWNLOAD.$$$");
    ASSERT_NE(closed, host.operations.end());
    // The keys that fail each call of the replacement, in the order the run makes them.
    std::vector<std::string> keys;
    for (auto it = closed + 1; it != host.operations.end(); ++it) {
      std::vector<std::string> words;
      std::istringstream parts(*it);
      for (std::string word; parts >> word;)
        words.push_back(word);
      if (words[0] == "link" && words[1] == "open")
        keys.push_back("link " + words[3]);
      else if (words[0] == "link")
        keys.push_back("link " + words[2]);
      else if (words[0] == "create")
        keys.insert(keys.end(), {*it, "write " + words[1], "sync " + words[1]});
      else if (words[0] == "rename" || words[0] == "remove" || words[0] == "close")
        keys.push_back(words[0] + " " + words[1]);
    }
    ASSERT_GE(keys.size(), 4u);
    int states[3] = {};  // How often each state was met.
    for (const std::string& key : keys) {
      SCOPED_TRACE(key);
      fresh();
      if (variant.otherMount)
        host.failures.insert("exdev /c/PCB/DOWNLOAD.$$$");
      host.failures.insert(key);
      int status = run({});
      std::string now = host.fileContent(kDownloadPath);
      std::string backup = host.fileContent(kBackupPath);
      bool hidden = host.exists(HostPath(kHidden));
      if (status == -1) {
        EXPECT_TRUE(now == kept && backup == original && !hidden) << "state (b)";
        ++states[1];
        continue;
      }
      EXPECT_EQ(status, 255);
      if (now == original) {
        EXPECT_TRUE(backup == earlier && !hidden) << "state (a)";
        ++states[0];
        continue;
      }
      EXPECT_TRUE(now == kept && backup == earlier && hidden) << "state (c)";
      ++states[2];
      EXPECT_EQ(host.fileContent(kHidden), original);
      EXPECT_TRUE(
          host.err.starts_with("\n ERROR: Could not make backup file: C:\\PCB\\DLOAD.OLD\n"))
          << host.err;
      EXPECT_TRUE(host.err.ends_with("  The replaced file is kept as " + kHidden + "\n"))
          << host.err;
      // The next run puts the replaced file in the backup's place before anything else.
      host.failures.clear();
      host.err.clear();
      host.operations.clear();
      ASSERT_EQ(run({}), -1) << host.err;
      EXPECT_FALSE(host.exists(HostPath(kHidden)));
      EXPECT_EQ(host.fileContent(kDownloadPath), kept);  // Nothing more to drop.
      EXPECT_EQ(host.fileContent(kBackupPath), kept);
      auto settled = std::find(host.operations.begin(), host.operations.end(),
                               "rename " + kHidden + " " + kBackupPath);
      auto created =
          std::find(host.operations.begin(), host.operations.end(), "create /c/PCB/DOWNLOAD.$$$");
      EXPECT_TRUE(settled < created) << "settled before the work file is made";
    }
    EXPECT_GT(states[0], 0);
    EXPECT_GT(states[2], 0);
  }
}

// A run that was killed after it kept the old content under the hidden name, but before the
// new file took the download file's name, left a second name of the download file: the next
// run removes it, and the earlier backup stays until its own replacement.
TEST_F(RunSequenceTest, HiddenNameOfTheDownloadFileItselfIsRemovedAtTheStart) {
  host.addFile(kDownloadPath, original);
  host.addFile(kBackupPath, "earlier\r\n");
  host.addHardLink("/c/PCB/.DLOAD.OLD.new", kDownloadPath);
  ASSERT_EQ(run({"--dry-run"}), -1) << host.err;
  EXPECT_TRUE(host.exists(HostPath("/c/PCB/.DLOAD.OLD.new"))) << "a dry run changes nothing";
  host.operations.clear();
  ASSERT_EQ(run({}), -1) << host.err;
  EXPECT_EQ(host.fileContent(kDownloadPath), kept);
  EXPECT_EQ(host.fileContent(kBackupPath), original);
  EXPECT_FALSE(host.exists(HostPath("/c/PCB/.DLOAD.OLD.new")));
  EXPECT_NE(
      std::find(host.operations.begin(), host.operations.end(), "remove /c/PCB/.DLOAD.OLD.new"),
      host.operations.end());
}

// The last steps, on a host that links the open work file into the download file's
// directory and on one that renames the work file itself: a crossing of mounts (which two
// mounts of one file system give too, their device numbers equal) is met with the copy, and
// the run completes; any other refusal ends it with the download file as it was.
TEST_F(RunSequenceTest, FinalRenameFallsBackToTheCopyOnlyAcrossMounts) {
  struct Case {
    bool linksOpenFiles;
    const char* failure;
    int status;  // -1 for a complete run.
    const char* err;
  };
  const Case cases[] = {
      {false, "exdev /c/PCB/DOWNLOAD.$$$", -1, ""},
      {true, "exdev /c/PCB/DOWNLOAD.$$$", -1, ""},
      {true, "link /c/PCB/DLOAD.$$$", -1, ""},  // No hard links there: the copy goes too.
      {false, "rename /c/PCB/DOWNLOAD.$$$", 255,
       "\n ERROR: Could not replace file: C:\\PCB\\DLOAD.LST\n"
       "  /c/PCB/DLOAD.LST: Input/output error\n"},
      {true, "rename /c/PCB/DLOAD.$$$", 255,
       "\n ERROR: Could not replace file: C:\\PCB\\DLOAD.LST\n"
       "  /c/PCB/DLOAD.LST: Input/output error\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.failure) + (c.linksOpenFiles ? ", open files linked" : ""));
    host.linksOpenFiles = c.linksOpenFiles;
    host.failures = {c.failure};
    host.err.clear();
    host.operations.clear();
    host.addFile(kDownloadPath, original);
    EXPECT_EQ(run({}), c.status);
    EXPECT_EQ(host.err, c.err);
    EXPECT_EQ(host.fileContent(kDownloadPath), c.status == -1 ? kept : original);
    EXPECT_EQ(host.fileContent(kBackupPath), original);
    // Nothing is left beside the download file; the work file goes once it is in place.
    EXPECT_FALSE(host.exists(HostPath("/c/PCB/DLOAD.$$$")));
    EXPECT_EQ(host.exists(HostPath("/c/PCB/DOWNLOAD.$$$")), c.status != -1);
    bool copied = std::find(host.operations.begin(), host.operations.end(),
                            "create /c/PCB/DLOAD.$$$") != host.operations.end();
    EXPECT_EQ(copied, c.status == -1 && std::string(c.failure).rfind("rename", 0) != 0);
  }
}

// A host that names the open work file: the download file becomes the very file this run
// wrote, whatever the work file's name holds by then, and that name is never renamed.
TEST_F(RunSequenceTest, OpenWorkFileIsLinkedBesideTheDownloadFile) {
  host.linksOpenFiles = true;
  ASSERT_EQ(run({}), -1) << host.err;
  EXPECT_EQ(host.fileContent(kDownloadPath), kept);
  for (const std::string& operation : host.operations)
    EXPECT_NE(operation.rfind("rename /c/PCB/DOWNLOAD.$$$", 0), 0u) << operation;
  EXPECT_NE(std::find(host.operations.begin(), host.operations.end(),
                      "link open /c/PCB/DOWNLOAD.$$$ /c/PCB/DLOAD.$$$"),
            host.operations.end());
  EXPECT_EQ(filesLeft().count("/c/PCB/DOWNLOAD.$$$"), 0u);
}

// A node that keeps the old file open past the wait after the replacement writes into the
// backup: the run completes and says so after the sizes.
TEST_F(RunSequenceTest, WriterLeftOnTheOldFileIsToldAfterTheSizes) {
  host.writerCheck = [&](const std::string&) {
    return host.hasFile(kBackupPath) ? WriterState::kWriting : WriterState::kNone;
  };
  ASSERT_EQ(run({}), -1) << host.err;
  EXPECT_EQ(host.fileContent(kDownloadPath), kept);
  EXPECT_NE(host.out.find("\nInitial file size: 3k\nFinal file size:   2k\nTime Elapsed:"),
            std::string::npos);
  EXPECT_EQ(host.err,
            "\n WARNING: A process still has the old download file open; what it adds goes to "
            "C:\\PCB\\DLOAD.OLD\n");
}

TEST_F(RunSequenceTest, LinkedDownloadFileIsReplacedWhereItPoints) {
  (void)host.removeFile(HostPath(kDownloadPath));
  host.addFile("/c/DATA/DLOAD.LST", original);
  host.addLink(kDownloadPath, "/c/DATA/DLOAD.LST");
  ASSERT_EQ(run({}), -1) << host.err;
  EXPECT_EQ(host.realPath(HostPath(kDownloadPath)).value_or(HostPath()).text(),
            "/c/DATA/DLOAD.LST");
  EXPECT_EQ(host.fileContent("/c/DATA/DLOAD.LST"), kept);
  EXPECT_EQ(host.fileContent(kBackupPath), original);
}

TEST_F(RunSequenceTest, SizeOfAHiddenFileIsReportedAsMinusOne) {
  (void)host.removeFile(HostPath(kDownloadPath));
  host.addFile("/c/PCB/.DLOAD.LST", original);
  setDownloadFileName("C:\\PCB\\.DLOAD.LST");
  ASSERT_EQ(run({}), -1) << host.err;
  EXPECT_NE(host.out.find("\nInitial file size: -1k\nFinal file size:   -1k\nTime"),
            std::string::npos)
      << host.out;
  EXPECT_EQ(host.fileContent("/c/PCB/.DLOAD.LST"), kept);
  EXPECT_EQ(host.fileContent("/c/PCB/.DLOAD.OLD"), original);
}

TEST_F(RunSequenceTest, BackupByCopyWhereNoLinkCanBeMade) {
  host.failures = {"link /c/PCB/DLOAD.OLD"};
  ASSERT_EQ(run({}), -1) << host.err;
  EXPECT_EQ(host.fileContent(kBackupPath), original);
  EXPECT_EQ(host.fileContent(kDownloadPath), kept);
}

TEST_F(RunSequenceTest, DownloadFileThatWouldBeItsOwnBackupIsKept) {
  struct Case {
    const char* name;  // Line 46 of PCBOARD.DAT.
    const char* path;  // The download file on the host.
    const char* backup;
  };
  constexpr Case kCases[] = {
      {"C:\\PCB\\DLOAD.OLD", "/c/PCB/DLOAD.OLD", "C:\\PCB\\DLOAD.OLD"},
      {"C:\\PCB\\dload.old", "/c/PCB/dload.old", "C:\\PCB\\dload.OLD"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    (void)host.removeFile(HostPath(kDownloadPath));
    (void)host.removeFile(HostPath(kBackupPath));
    host.addFile(c.path, original);
    setDownloadFileName(c.name);
    host.err.clear();
    EXPECT_EQ(run({}), 255);
    EXPECT_EQ(host.err, "\n ERROR: Could not make backup file: " + std::string(c.backup) + "\n");
    EXPECT_EQ(host.fileContent(c.path), original);
    (void)host.removeFile(HostPath(c.path));
  }
}

TEST_F(RunSequenceTest, SecondRunReplacesTheFirstRunsBackup) {
  // Host names in lower case keep their names: the download file's and an older backup's.
  (void)host.removeFile(HostPath(kDownloadPath));
  host.addFile("/c/PCB/dload.lst", original);
  host.addFile("/c/PCB/dload.old", "from an earlier week\r\n");
  ASSERT_EQ(run({}), -1) << host.err;
  EXPECT_EQ(host.fileContent("/c/PCB/dload.old"), original);
  EXPECT_EQ(host.fileContent("/c/PCB/dload.lst"), kept);

  host.out.clear();
  ASSERT_EQ(run({}), -1) << host.err;
  // Nothing was dropped this time, and the backup is the file as this run found it.
  EXPECT_NE(host.out.find("\nTotal lines processed:    2\nFiles no longer on board: 0\n"
                          "Entries Remaining:        2\n\nInitial file size: 2k\n"
                          "Final file size:   2k\n"),
            std::string::npos)
      << host.out;
  EXPECT_EQ(host.fileContent("/c/PCB/dload.old"), kept);
  EXPECT_EQ(host.fileContent("/c/PCB/dload.lst"), kept);
  std::set<std::string> left = filesLeft();
  EXPECT_EQ(left.count("/c/PCB/dload.lst"), 1u);
  EXPECT_EQ(left.count("/c/PCB/dload.old"), 1u);
  EXPECT_EQ(left.count("/c/PCB/DLOAD.LST"), 0u);
  EXPECT_EQ(left.count("/c/PCB/DLOAD.OLD"), 0u);
}

}  // namespace
}  // namespace siftlist
