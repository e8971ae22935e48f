// Runs a complete prune of a small board once for every call of every file operation that
// the run makes, with that one call failing (ENOSPC, EIO, EACCES) or the process killed
// there, in quick and slow mode, with the download file beside the work files or on another
// file system. After each run the download file holds exactly its old or its new content,
// the backup holds the old content whenever the new is in place, and a run that failed said
// so on standard error with status 255.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "program_run.h"

namespace {

namespace fs = std::filesystem;
using siftlist::testing::ProgramRun;
using siftlist::testing::readFile;
using siftlist::testing::runProgram;
using siftlist::testing::writeFile;

const std::vector<std::string> kOperations = {"open-write", "write", "fsync", "close",
                                              "rename",     "link",  "unlink"};
const std::vector<std::string> kActions = {"ENOSPC", "EIO", "EACCES", "SIGKILL"};

struct Variant {
  const char* name;
  bool slow;
  bool otherFileSystem;  // The download file on /dev/shm, the work files on the disk.
  bool linked = false;   // The download file's name is a symbolic link to it.
};

// Test listings show a variant by its name, not as its bytes.
void PrintTo(const Variant& variant, std::ostream* out) { *out << variant.name; }

struct Board {
  fs::path root;      // The current directory of the run.
  fs::path download;  // Where the download file lives.
  std::string downloadName;  // As PCBOARD.DAT names it.
  std::string backupName;
  fs::path backup;  // Where the backup lives.
  fs::path outputs;
};

std::string lines(int count, int at, const std::string& name, int at2 = 0,
                  const std::string& name2 = "") {
  std::string text;
  for (int line = 1; line <= count; ++line)
    text += (line == at ? name : line == at2 ? name2 : "line " + std::to_string(line)) + "\r\n";
  return text;
}

// A download file big enough that its filtered copy takes several writes.
std::string downloadFile() {
  std::string text;
  for (int i = 0; i < 24000; ++i) {
    const char* date = i % 3 == 1 ? "01-14-1993" : "06-30-1994";
    const char* name = i % 5 == 2 ? "GONE.ZIP" : i % 2 == 0 ? "FILE.ZIP" : "KEEP.ZIP";
    text += std::to_string(i) + ",A," + date + ",U," + name + ",descr\r\n";
  }
  return text;
}

class FaultInjectionTest : public ::testing::TestWithParam<Variant> {
 protected:
  void SetUp() override {
    if (GetParam().otherFileSystem) {
      struct stat shm {};
      struct stat here {};
      if (::stat("/dev/shm", &shm) != 0 || ::stat(fs::temp_directory_path().c_str(), &here) != 0 ||
          shm.st_dev == here.st_dev)
        GTEST_SKIP() << "no second file system at /dev/shm";
    }
    char pattern[] = "/tmp/siftlist-faults-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    scratch_ = pattern;
    if (GetParam().otherFileSystem) {
      char other[] = "/dev/shm/siftlist-faults-XXXXXX";
      ASSERT_NE(mkdtemp(other), nullptr);
      other_ = other;
    }
    old_ = downloadFile();
  }

  void TearDown() override {
    std::error_code ignored;
    if (!scratch_.empty() && !HasFailure())
      fs::remove_all(scratch_, ignored);
    if (!other_.empty())
      fs::remove_all(other_, ignored);
  }

  // A fresh board: PCBOARD.DAT, the area file, one download path file, two files on the
  // board, the download file and a backup left by an earlier run.
  Board makeBoard() {
    Board board;
    board.root = scratch_ / "board";
    board.outputs = scratch_ / "outputs";
    fs::remove_all(board.root);
    fs::create_directories(board.root / "FILES");
    board.download = GetParam().otherFileSystem ? other_
                     : GetParam().linked       ? board.root / "REAL"
                                               : board.root;
    if (board.download != board.root)
      fs::remove_all(board.download);
    fs::create_directories(board.download);
    board.downloadName = GetParam().otherFileSystem ? (other_ / "DLOAD.LST").string()
                                                    : std::string("DLOAD.LST");
    board.backupName = GetParam().otherFileSystem ? (other_ / "DLOAD.OLD").string()
                                                  : std::string("DLOAD.OLD");
    writeFile(board.root / "PCBOARD.DAT", lines(46, 31, "AREA.DAT", 46, board.downloadName));
    writeFile(board.root / "AREA.DAT", lines(33, 33, "DLPATH.LST"));
    writeFile(board.root / "DLPATH.LST", "FILES\\\r\n");
    writeFile(board.root / "FILES" / "FILE.ZIP", "file");
    writeFile(board.root / "FILES" / "KEEP.ZIP", "keep");
    writeFile(board.download / "DLOAD.LST", old_);
    if (GetParam().linked)
      fs::create_symlink("REAL/DLOAD.LST", board.root / "DLOAD.LST");
    // The backup lies beside the name the board gives, not beside the file a link reaches.
    board.backup = (GetParam().linked ? board.root : board.download) / "DLOAD.OLD";
    writeFile(board.backup, "a backup from the run before\r\n");
    return board;
  }

  ProgramRun run(const Board& board, const std::vector<std::string>& fault) {
    std::vector<std::string> arguments = {SIFTLIST_BINARY, "-p01/15/93"};
    if (GetParam().slow)
      arguments.emplace_back("-s");
    std::vector<std::string> environment = {
        "TZ=UTC", "LC_ALL=C", "PATH=/usr/bin:/bin", "LD_PRELOAD=" SIFTLIST_FAULT_SHIM,
        "SIFTLIST_FAULT_LOG=" + (scratch_ / "calls.log").string(),
        // A sanitizer build wants its runtime first; the shim only wraps the C library.
        "ASAN_OPTIONS=verify_asan_link_order=0"};
    environment.insert(environment.end(), fault.begin(), fault.end());
    fs::remove(scratch_ / "calls.log");
    return runProgram(SIFTLIST_BINARY, board.root, arguments, environment, 60, board.outputs);
  }

  std::vector<std::vector<std::string>> callLog() {
    std::vector<std::vector<std::string>> calls;
    std::istringstream log(readFile(scratch_ / "calls.log"));
    for (std::string line; std::getline(log, line);) {
      std::vector<std::string> fields;
      std::istringstream parts(line);
      for (std::string field; std::getline(parts, field, '\t');)
        fields.push_back(field);
      calls.push_back(fields);
    }
    return calls;
  }

  fs::path scratch_;
  fs::path other_;
  std::string old_;
};

TEST_P(FaultInjectionTest, EveryFaultLeavesTheOldFileOrTheNewWithItsBackup) {
  // A run without faults gives the new content and the number of calls of each operation.
  Board board = makeBoard();
  ProgramRun clean = run(board, {});
  ASSERT_EQ(clean.status, 0) << clean.err;
  const std::string fresh = readFile(board.download / "DLOAD.LST");
  // Whole files are compared as bytes; on a mismatch only the sizes are shown.
  ASSERT_TRUE(fresh != old_) << "the clean run changes the download file";
  ASSERT_TRUE(readFile(board.backup) == old_) << "the clean run keeps the old file as backup";
  std::map<std::string, int> counts;
  std::vector<std::vector<std::string>> calls = callLog();
  for (const auto& call : calls)
    ++counts[call[0]];

  // The new content is written out and synced before it takes the download file's name,
  // and the backup is linked (or copied) before that.
  const std::string downloadPath = (board.download / "DLOAD.LST").string();
  bool backupMade = false;
  bool renamed = false;
  std::map<std::string, std::string> lastCall;
  for (const auto& call : calls) {
    if ((call[0] == "link" || call[0] == "open-write") && call.back().ends_with("DLOAD.OLD"))
      backupMade = true;
    if (call[0] == "rename" && call.size() == 3 && call[2] == downloadPath) {
      EXPECT_TRUE(backupMade) << "the backup comes first";
      EXPECT_EQ(lastCall[call[1]], "close") << "the new file is complete before the rename";
      renamed = true;
    }
    if (call.size() >= 2) {
      if (call[0] == "fsync" && lastCall[call[1]] == "write")
        lastCall[call[1]] = "synced";
      else if (call[0] == "close" && lastCall[call[1]] == "synced")
        lastCall[call[1]] = "close";
      else if (call[0] == "write" || call[0] == "open-write")
        lastCall[call[1]] = "write";
    }
  }
  EXPECT_TRUE(renamed) << "the new content reaches the download file by a rename";

  const std::set<std::string> failures = {
      "\n ERROR: Could not open file: DOWNLOAD.$$$\n",
      "\n ERROR: Could not write file: DOWNLOAD.$$$\n",
      "\n ERROR: Could not make backup file: " + board.backupName + "\n",
      "\n ERROR: Could not replace file: " + board.downloadName + "\n",
      "\n Error opening DLX.$$$.\n",
      "\n ERROR: Could not write file: DLX.$$$\n",
      "\n ERROR: Could not write file: DLX.SRT\n"};

  int injected = 0;
  int survived = 0;
  int failedRuns = 0;
  for (const std::string& operation : kOperations) {
    for (int at = 1; at <= counts[operation]; ++at) {
      for (const std::string& action : kActions) {
        SCOPED_TRACE(operation + " call " + std::to_string(at) + " " + action);
        board = makeBoard();
        ProgramRun faulted = run(board, {"SIFTLIST_FAULT_OP=" + operation,
                                         "SIFTLIST_FAULT_AT=" + std::to_string(at),
                                         "SIFTLIST_FAULT_ACTION=" + action});
        bool fired = readFile(scratch_ / "calls.log").find("fault\t" + operation) !=
                     std::string::npos;
        EXPECT_TRUE(fired) << "the run makes the same calls as the clean one";
        injected += fired ? 1 : 0;
        int before = ::testing::UnitTest::GetInstance()->current_test_info()->result()
                         ->total_part_count();

        EXPECT_FALSE(faulted.timedOut);
        ASSERT_TRUE(fs::is_regular_file(board.download / "DLOAD.LST")) << "never missing";
        std::string now = readFile(board.download / "DLOAD.LST");
        EXPECT_TRUE(now == old_ || now == fresh) << "never partial: " << now.size() << " bytes";
        if (GetParam().linked) {
          EXPECT_TRUE(fs::is_symlink(board.root / "DLOAD.LST")) << "the link stays";
        }
        if (now == fresh) {
          EXPECT_TRUE(readFile(board.backup) == old_) << "the backup holds the old";
        }
        if (action == "SIGKILL") {
          EXPECT_EQ(faulted.signal, SIGKILL);
        } else if (faulted.status == 0) {
          EXPECT_TRUE(now == fresh) << "a run that reports success has replaced the file";
          EXPECT_EQ(faulted.err, "");
          EXPECT_TRUE(faulted.out.ends_with(" seconds.\n\n")) << faulted.out;
        } else {
          ++failedRuns;
          EXPECT_EQ(faulted.status, 255);
          EXPECT_EQ(failures.count(faulted.err), 1u) << "message: " << faulted.err;
          EXPECT_TRUE(now == old_) << "a failed run leaves the download file as it was";
          if (GetParam().otherFileSystem) {
            EXPECT_FALSE(fs::exists(board.download / "DLOAD.$$$")) << "the copy is removed";
          }
        }
        int after = ::testing::UnitTest::GetInstance()->current_test_info()->result()
                        ->total_part_count();
        survived += fired && after == before ? 1 : 0;
      }
    }
  }
  std::printf("%s: %d faults injected, %d survived (%d runs ended with an error message)\n",
              GetParam().name, injected, survived, failedRuns);
  RecordProperty("faults_injected", injected);
  RecordProperty("faults_survived", survived);
  EXPECT_GT(injected, 0);
  EXPECT_EQ(survived, injected);
}

INSTANTIATE_TEST_SUITE_P(Modes, FaultInjectionTest,
                         ::testing::Values(Variant{"quick", false, false},
                                           Variant{"slow", true, false},
                                           Variant{"quick_other_file_system", false, true},
                                           Variant{"slow_other_file_system", true, true},
                                           Variant{"quick_linked_download_file", false, false,
                                                   true}),
                         [](const auto& variant) { return std::string(variant.param.name); });

}  // namespace
