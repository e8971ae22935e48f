// Tests of the system file list held in memory: its size from the free memory, the build
// from the directory list, its stops, and the lookup.
#include "filelist/file_name_table.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fake_host.h"
#include "filelist/directory_scan.h"

namespace siftlist {
namespace {

using namespace std::string_view_literals;

// Free memory that leaves room for exactly `slots` names above the reserve.
constexpr std::uint32_t memoryFor(std::uint32_t slots) { return 128000 + 13 * slots; }

struct CapacityCase {
  std::uint32_t memory;
  std::uint32_t capacity;  // 0: the run ends.
};

constexpr CapacityCase kCapacityCases[] = {
    {0, 0},
    {127999, 0},
    {128000, 0},
    {128012, 0},
    {128013, 1},
    {memoryFor(1000) + 12, 1000},
    {memoryFor(65535), 65535},
    {memoryFor(65536), 65536},  // Wider than 16 bits on this host.
    {memoryFor(1048576) - 1, 1048575},
    {memoryFor(1048576), 1048576},
    {memoryFor(1048576) + 13, 1048576},  // Bounded.
    {4294967295u, 1048576},
};

TEST(FileNameTableTest, CapacityComesFromTheFreeMemory) {
  for (const CapacityCase& row : kCapacityCases) {
    SCOPED_TRACE("memory " + std::to_string(row.memory));
    FakeHost host;
    host.memory = row.memory;
    if (row.capacity == 0) {
      EXPECT_EQ(endStatus(host, FileNameTable::create(host)), 254);
      EXPECT_EQ(host.out, "Not Enough Memory for quick mode.\n");
      EXPECT_EQ(host.err, "");
    } else {
      Outcome<FileNameTable> made = FileNameTable::create(host);
      ASSERT_TRUE(made);
      FileNameTable& table = *made;
      EXPECT_EQ(table.capacity(), row.capacity);
      EXPECT_EQ(host.out, "");
      EXPECT_FALSE(table.contains("", 0));
    }
  }
}

// A board with two file areas and a directory that is gone, listed on the run's own thread
// or on three work threads, with the same result.
class FileNameTableBuildTest : public testing::TestWithParam<unsigned> {
 protected:
  FileNameTableBuildTest() {
    host_.threads = GetParam();
    host_.env["SIFTLIST_DRIVE_C"] = "/bbs";
    host_.cwd = "/bbs/PCB";
    host_.addFile("/bbs/FILES/DL1/B.ZIP", "");
    host_.addFile("/bbs/FILES/DL1/A.ZIP", "");
    host_.addFile("/bbs/FILES/DL1/OLD", "");
    host_.addDirectory("/bbs/FILES/DL1/SUBDIR");
    host_.addFile("/bbs/FILES/DL2/b.zip", "");  // Listed as B.ZIP, a second time.
    host_.addFile("/bbs/FILES/DL2/C.ZIP", "");
  }

  // Builds from the entries, the first given being the oldest entry of the list; the number
  // of names taken.
  Outcome<std::uint32_t> tryBuild(std::uint32_t capacity, const std::vector<std::string>& entries) {
    host_.memory = memoryFor(capacity);
    Outcome<FileNameTable> made = FileNameTable::create(host_);
    if (!made)
      return unexpected(std::move(made).error());
    table_.emplace(std::move(*made));
    NameList directoryList;
    for (const std::string& entry : entries)
      directoryList.add(entry);
    DosFiles files(host_);
    std::uint32_t nameCount = 0;
    if (Outcome<> built = table_->build(files, directoryList, nameCount); !built)
      return unexpected(std::move(built).error());
    return nameCount;
  }

  // A build that must succeed.
  std::uint32_t build(std::uint32_t capacity, const std::vector<std::string>& entries) {
    Outcome<std::uint32_t> built = tryBuild(capacity, entries);
    if (!built) {
      ADD_FAILURE() << failureText(built.error());
      return 0;
    }
    return *built;
  }

  // The status of the run that `build` ended, or -1 when it went on.
  int endedStatus(std::uint32_t capacity, const std::vector<std::string>& entries) {
    return endStatus(host_, tryBuild(capacity, entries));
  }

  FakeHost host_;
  std::optional<FileNameTable> table_;
};

TEST_P(FileNameTableBuildTest, TakesEveryPlainFileDuplicatesIncluded) {
  std::uint32_t nameCount = build(100, {"C:\\FILES\\DL1\\", "C:\\GONE\\", "C:\\FILES\\DL2\\"});
  EXPECT_EQ(nameCount, 5u);
  EXPECT_EQ(host_.out, "");
  EXPECT_EQ(host_.err, "");
  table_->sort(nameCount);
  for (const char* name : {"A.ZIP", "B.ZIP", "C.ZIP", "OLD"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(table_->contains(name, nameCount));
  }
  for (const char* name : {"SUBDIR", "b.zip", "D.ZIP", "DL1", ""}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(table_->contains(name, nameCount));
  }
}

TEST_P(FileNameTableBuildTest, ExactlyCapacityNamesFitOneMoreEndsTheRun) {
  struct FullCase {
    std::uint32_t capacity;
    int status;
  };
  // Five names: A.ZIP, B.ZIP, OLD, then B.ZIP and C.ZIP.
  constexpr FullCase kCases[] = {{5, -1}, {6, -1}, {4, 253}, {3, 253}, {1, 253}};
  for (const FullCase& row : kCases) {
    SCOPED_TRACE("capacity " + std::to_string(row.capacity));
    host_.out.clear();
    EXPECT_EQ(endedStatus(row.capacity, {"C:\\FILES\\DL2\\", "C:\\FILES\\DL1\\"}), row.status);
    EXPECT_EQ(host_.out, row.status == -1
                             ? ""
                             : "Too many files for quick mode, try again with the \n-s option.");
    EXPECT_EQ(host_.err, "");
  }
}

TEST_P(FileNameTableBuildTest, NewestEntryIsListedFirst) {
  // The newest entry fills the table before the unreadable oldest one is reached.
  host_.failures.insert("list /bbs/FILES/DL2");
  EXPECT_EQ(endedStatus(1, {"C:\\FILES\\DL2\\", "C:\\FILES\\DL1\\"}), 253);
  EXPECT_EQ(host_.err, "");
}

TEST_P(FileNameTableBuildTest, EmptyDirectoryListEndsTheRun) {
  EXPECT_EQ(endedStatus(100, {}), 1);
  EXPECT_EQ(host_.err, "\nERROR: No directories in search path list.\n");
  EXPECT_EQ(host_.out, "");
}

TEST_P(FileNameTableBuildTest, UnreadableDirectoryEndsTheRun) {
  host_.failures.insert("list /bbs/FILES/DL2");
  EXPECT_EQ(endedStatus(100, {"C:\\FILES\\DL2\\", "C:\\FILES\\DL1\\"}), 255);
  EXPECT_EQ(host_.err,
            "\n ERROR: Could not read directory: C:\\FILES\\DL2\\\n"
            "  /bbs/FILES/DL2: Input/output error\n");
  EXPECT_EQ(host_.out, "");
}

TEST_P(FileNameTableBuildTest, OfTwoUnreadableDirectoriesTheOneListedFirstIsReported) {
  host_.failures = {"list /bbs/FILES/DL1", "list /bbs/FILES/DL2"};
  // On threads, DL1's listing is held back until DL2's has failed: a batch of missing
  // directories between them puts the two on different threads.
  std::mutex mutex;
  std::condition_variable done;
  bool laterDone = false;
  bool heldBack = false;
  if (GetParam() > 0) {
    host_.listingDone = [&](const std::string& path) {
      std::unique_lock<std::mutex> lock(mutex);
      if (path == "/bbs/FILES/DL2") {
        laterDone = true;
        done.notify_all();
      } else if (path == "/bbs/FILES/DL1") {
        heldBack = done.wait_for(lock, std::chrono::seconds(10), [&] { return laterDone; });
      }
    };
  }
  std::vector<std::string> entries{"C:\\FILES\\DL2\\"};
  for (std::size_t i = 0; i < directory_scan::kBatchSize; ++i)
    entries.push_back("C:\\GONE" + std::to_string(i) + "\\");
  entries.push_back("C:\\FILES\\DL1\\");
  EXPECT_EQ(endedStatus(100, entries), 255);
  EXPECT_EQ(host_.err,
            "\n ERROR: Could not read directory: C:\\FILES\\DL1\\\n"
            "  /bbs/FILES/DL1: Input/output error\n");
  EXPECT_EQ(heldBack, GetParam() > 0);
}

// An entry whose name cannot be resolved ends the run at its own turn: every earlier entry
// is taken first, and an earlier stop wins.
TEST_P(FileNameTableBuildTest, AnEntryThatCannotBeResolvedStopsTheRunAtItsTurn) {
  struct StopCase {
    const char* entry;
    const char* failure;  // Injected, or "".
    std::uint32_t capacity;
    int status;
    const char* out;
    const char* err;
  };
  const StopCase kCases[] = {
      {"X:\\FILES\\", "", 100, 255, "",
       "\n ERROR: Drive X: is not mapped. Set SIFTLIST_DRIVE_X to its directory.\n"},
      // C:\files is matched without case, by reading C:\, which fails.
      {"C:\\files\\DL2\\", "list /bbs", 100, 255, "",
       "\n ERROR: Could not read directory: C:\\files\\DL2\\\n  /bbs: Input/output error\n"},
      // DL1's names fill the table first.
      {"X:\\FILES\\", "", 2, 253, "Too many files for quick mode, try again with the \n-s option.",
       ""},
      {"C:\\files\\DL2\\", "list /bbs", 2, 253,
       "Too many files for quick mode, try again with the \n-s option.", ""},
  };
  for (const StopCase& row : kCases) {
    SCOPED_TRACE(std::string(row.entry) + " capacity " + std::to_string(row.capacity));
    host_.failures.clear();
    if (*row.failure != '\0')
      host_.failures.insert(row.failure);
    host_.out.clear();
    host_.err.clear();
    EXPECT_EQ(endedStatus(row.capacity, {"C:\\FILES\\DL2\\", row.entry, "C:\\FILES\\DL1\\"}),
              row.status);
    EXPECT_EQ(host_.out, row.out);
    EXPECT_EQ(host_.err, row.err);
  }
}

// Many directories, more than the threads take at a time: the names are taken in
// directory-list order, so the stop that comes first in that order ends the run, whichever
// listing finished first.
TEST_P(FileNameTableBuildTest, ManyDirectoriesAreTakenInListOrder) {
  struct ManyCase {
    int failing;  // The position in list order of a directory that cannot be read.
    int status;
  };
  // 60 directories of one file each, in a table of 40 names: the 41st directory's name is
  // one too many, once its listing was read.
  constexpr ManyCase kCases[] = {{1, 255}, {40, 255}, {41, 255}, {42, 253}, {60, 253}};
  constexpr int kDirectories = 60;
  for (const ManyCase& row : kCases) {
    SCOPED_TRACE("failing " + std::to_string(row.failing));
    FakeHost& host = host_;
    host.failures.clear();
    std::vector<std::string> entries;
    for (int i = kDirectories - 1; i >= 0; --i) {
      std::string name = "M" + std::to_string(100 + i);
      host.addFile("/bbs/MANY/" + name + "/F" + std::to_string(100 + i) + ".ZIP", "");
      entries.push_back("C:\\MANY\\" + name + "\\");  // The last given is the first listed.
    }
    host.failures.insert("list /bbs/MANY/M" + std::to_string(100 + row.failing - 1));
    EXPECT_EQ(endedStatus(40, entries), row.status);
  }
}

TEST_P(FileNameTableBuildTest, EntriesAreUsedAsPatterns) {
  struct PatternCase {
    const char* entry;
    std::uint32_t names;
  };
  host_.addFile("/bbs/PCB/%IDX/X.ZIP", "");
  host_.addFile("/bbs/PCB/PCBOARD.DAT", "");
  host_.addFile("/bbs/FILESET.TXT", "");
  constexpr PatternCase kCases[] = {
      {"%IDX\\", 1},  // An index line is listed like any other entry.
      {"%C:\\PCB\\DLPATH.IDX", 0},
      {"", 1},                   // "*.*" alone: the current directory.
      {"C:\\FILES", 1},          // C:\FILES*.* lists C:\ for FILES...: FILESET.TXT.
      {"C:\\FILES\\DL1\\B", 1},  // ...\DL1\B*.*: B.ZIP.
  };
  for (const PatternCase& row : kCases) {
    SCOPED_TRACE(row.entry);
    EXPECT_EQ(build(10, {row.entry}), row.names);
  }
  std::uint32_t nameCount = build(10, {"%IDX\\"});
  table_->sort(nameCount);
  EXPECT_TRUE(table_->contains("X.ZIP", nameCount));
}

INSTANTIATE_TEST_SUITE_P(Threads, FileNameTableBuildTest, testing::Values(0u, 3u),
                         ThreadsTestName());

// A sorted table of the given names, each a file of its own directory-list entry.
class FileNameTableLookupTest : public testing::Test {
 protected:
  std::uint32_t load(std::initializer_list<std::string_view> names) {
    host_.env["SIFTLIST_DRIVE_C"] = "/bbs";
    NameList directoryList;
    int area = 0;
    for (std::string_view name : names) {
      std::string directory = "/bbs/A" + std::to_string(area++);
      host_.addFile(directory + "/" + std::string(name), "");
      directoryList.add("C:\\A" + std::to_string(area - 1) + "\\");
    }
    host_.memory = memoryFor(1000);
    Outcome<FileNameTable> made = FileNameTable::create(host_);
    if (!made) {
      ADD_FAILURE() << failureText(made.error());
      return 0;
    }
    table_.emplace(std::move(*made));
    DosFiles files(host_);
    std::uint32_t nameCount = 0;
    if (Outcome<> built = table_->build(files, directoryList, nameCount); !built)
      ADD_FAILURE() << failureText(built.error());
    table_->sort(nameCount);
    return nameCount;
  }

  FakeHost host_;
  std::optional<FileNameTable> table_;
};

TEST_F(FileNameTableLookupTest, FindsExactlyTheNamesHeld) {
  std::uint32_t nameCount =
      load({"Z.ZIP", "\x80.ZIP", "A.ZIP", "README.TXT", "_X.ZIP", "1.ZIP", "ABCDEFGH.ZIP", "\xff.Z",
            "M.ZIP", "M.ZIP", "A", "X.ZIP", "W.ZIP"});
  ASSERT_EQ(nameCount, 13u);
  struct LookupCase {
    std::string_view key;
    bool found;
  };
  constexpr LookupCase kCases[] = {
      {"Z.ZIP", true},        {"\x80.ZIP", true},  // Above 'Z' in unsigned byte order.
      {"\xff.Z", true},       {"1.ZIP", true},           {"A", true},
      {"A.ZIP", true},        {"M.ZIP", true},           {"README.TXT", true},
      {"ABCDEFGH.ZIP", true}, {"_X.ZIP", true},          {"\x7f.ZIP", false},
      {"readme.txt", false},  {"README.TXT ", false},    // A trailing blank.
      {" README.TXT", false}, {"ABCDEFGH.ZIPX", false},  // Longer than 12 never matches.
      {"ABCDEFGH.ZI", false}, {"README.TXT\0"sv, false}, {"", false},
      {"0", false},           {"\xff\xff", false},
  };
  for (const LookupCase& row : kCases) {
    SCOPED_TRACE(testing::PrintToString(std::string(row.key)));
    EXPECT_EQ(table_->contains(row.key, nameCount), row.found);
    EXPECT_FALSE(table_->contains(row.key, 0));  // No names: nothing is found.
  }
}

}  // namespace
}  // namespace siftlist
