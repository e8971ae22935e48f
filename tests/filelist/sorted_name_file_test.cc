// Tests of the system file list on disk: DLX.$$$ as the build writes it, the bucket sort
// into blank-padded records through DLX.SRT, its stops, and the lookup in the records.
#include "filelist/sorted_name_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <initializer_list>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "fake_host.h"

namespace siftlist {
namespace {

constexpr const char* kList = "/bbs/PCB/DLX.$$$";
constexpr const char* kSorted = "/bbs/PCB/DLX.SRT";

// The sort's progress line when it runs to the end.
const std::string kProgress = "Sorting file list." + std::string(23, '.') + ".\n";

std::string record(std::string_view name) {
  return std::string(name) + std::string(13 - name.size(), ' ');
}

std::string records(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names)
    text += record(name);
  return text;
}

std::string listLines(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names)
    text += name + "\r\n";
  return text;
}

// A board whose current directory, C:\PCB, holds the list file.
class SortedNameFileTest : public testing::Test {
 protected:
  SortedNameFileTest() {
    host_.env["SIFTLIST_DRIVE_C"] = "/bbs";
    host_.cwd = "/bbs/PCB";
    host_.addDirectory("/bbs/PCB");
  }

  void addAreas() {
    host_.addFile("/bbs/FILES/DL1/B.ZIP", "");
    host_.addFile("/bbs/FILES/DL1/A.ZIP", "");
    host_.addFile("/bbs/FILES/DL1/OLD", "");
    host_.addDirectory("/bbs/FILES/DL1/SUBDIR");
    host_.addFile("/bbs/FILES/DL2/b.zip", "");
    host_.addFile("/bbs/FILES/DL2/C.ZIP", "");
    host_.addFile("/bbs/PCB/%IDX/X.ZIP", "");
  }

  // Runs the build over the entries, the first given being the oldest; the exit status,
  // or -1 when the run went on.
  int build(std::initializer_list<const char*> entries, std::uint32_t& nameCount) {
    NameList directoryList;
    for (const char* entry : entries)
      directoryList.add(entry);
    DosFiles files(host_);
    return endStatus(host_, SortedNameFile::build(files, directoryList, "DLX.$$$", nameCount));
  }

  int sort(std::uint32_t nameCount) {
    DosFiles files(host_);
    return endStatus(host_, SortedNameFile::sort(files, "DLX.$$$", nameCount));
  }

  FakeHost host_;
};

// The build, listing on the run's own thread or on three work threads, with the same result.
class SortedNameFileBuildTest : public SortedNameFileTest,
                                public testing::WithParamInterface<unsigned> {
 protected:
  SortedNameFileBuildTest() { host_.threads = GetParam(); }
};

INSTANTIATE_TEST_SUITE_P(Threads, SortedNameFileBuildTest, testing::Values(0u, 3u),
                         ThreadsTestName());

TEST_P(SortedNameFileBuildTest, BuildWritesOneCrLfLinePerNameInListingOrder) {
  addAreas();
  host_.addFile(kList, "left from an earlier run\r\n");
  std::uint32_t nameCount = 0;
  EXPECT_EQ(build({"C:\\FILES\\DL2\\", "%IDX\\", "C:\\GONE\\", "C:\\FILES\\DL1\\"}, nameCount), -1);
  EXPECT_EQ(nameCount, 5u);
  // The newest entry first; the index line is passed over though a file matches it.
  EXPECT_EQ(host_.fileContent(kList), "A.ZIP\r\nB.ZIP\r\nOLD\r\nB.ZIP\r\nC.ZIP\r\n");
  EXPECT_EQ(host_.out, "");
  EXPECT_EQ(host_.err, "");
}

TEST_P(SortedNameFileBuildTest, BuildOfAnEmptyDirectoryListLeavesAnEmptyList) {
  host_.addFile(kList, "left from an earlier run\r\n");
  std::uint32_t nameCount = 0;
  EXPECT_EQ(build({}, nameCount), 1);
  EXPECT_EQ(host_.err, "\nERROR: No directories in search path list.\n");
  EXPECT_TRUE(host_.hasFile(kList));
  EXPECT_EQ(host_.fileContent(kList), "");
}

TEST_P(SortedNameFileBuildTest, BuildStops) {
  struct StopCase {
    const char* failure;
    int status;
    const char* message;
    bool listLeft;  // A list cut short by a failed write goes; an unfinished one stays.
  };
  constexpr StopCase kCases[] = {
      {"create /bbs/PCB/DLX.$$$", 255,
       "\n Error opening DLX.$$$.\n  /bbs/PCB/DLX.$$$: Input/output error\n", false},
      {"write /bbs/PCB/DLX.$$$", 255,
       "\n ERROR: Could not write file: DLX.$$$\n  /bbs/PCB/DLX.$$$: Input/output error\n", false},
      {"close /bbs/PCB/DLX.$$$", 255,
       "\n ERROR: Could not write file: DLX.$$$\n  /bbs/PCB/DLX.$$$: Input/output error\n", false},
      {"list /bbs/FILES/DL2", 255,
       "\n ERROR: Could not read directory: C:\\FILES\\DL2\\\n"
       "  /bbs/FILES/DL2: Input/output error\n",
       true},
  };
  addAreas();
  for (const StopCase& row : kCases) {
    SCOPED_TRACE(row.failure);
    host_.failures = {row.failure};
    host_.err.clear();
    std::uint32_t nameCount = 0;
    EXPECT_EQ(build({"C:\\FILES\\DL2\\", "C:\\FILES\\DL1\\"}, nameCount), row.status);
    EXPECT_EQ(host_.err, row.message);
    EXPECT_EQ(host_.out, "");
    EXPECT_EQ(host_.exists(HostPath(kList)), row.listLeft);
    if (row.listLeft) {
      // DL1's names were taken but not yet written out when DL2 failed: the list stays as the
      // failed build left it, not completed by its going.
      EXPECT_EQ(host_.fileContent(kList), "");
    }
    (void)host_.removeFile(HostPath(kList));
  }
}

TEST_F(SortedNameFileTest, SortWritesBlankPaddedRecordsBucketByBucket) {
  host_.addFile(
      kList, listLines({"x1", "W.ZIP", "\x80.ZIP", "_.ZIP", "ABCDEFGH.ZIP", "A", "@.ZIP", "0.ZIP",
                        "B.ZIP", "!", "X.ZIP", "Z.ZIP", "a.zip", "B.ZIP", "\xff", "AB"}));
  EXPECT_EQ(sort(16), -1);
  std::string sorted = host_.fileContent(kList);
  // Below 'A', 'A' to 'W', then 'X' and up: lower case and bytes from 128 last.
  EXPECT_EQ(sorted,
            records({"!", "0.ZIP", "@.ZIP", "A", "AB", "ABCDEFGH.ZIP", "B.ZIP", "B.ZIP", "W.ZIP",
                     "X.ZIP", "Z.ZIP", "_.ZIP", "a.zip", "x1", "\x80.ZIP", "\xff"}));
  EXPECT_EQ(sorted.substr(0, 13), "!            ");
  EXPECT_EQ(sorted.substr(5 * 13, 13), "ABCDEFGH.ZIP ");
  EXPECT_EQ(host_.out, kProgress);
  EXPECT_EQ(host_.err, "");
  // The sorted file takes the list's name only once it is complete and closed.
  EXPECT_EQ(host_.operations,
            (std::vector<std::string>{"open /bbs/PCB/DLX.$$$", "remove /bbs/PCB/DLX.SRT",
                                      "create /bbs/PCB/DLX.SRT", "close /bbs/PCB/DLX.SRT",
                                      "remove /bbs/PCB/DLX.$$$",
                                      "rename /bbs/PCB/DLX.SRT /bbs/PCB/DLX.$$$"}));
  EXPECT_EQ(host_.filePaths(), std::vector<std::string>{kList});
}

TEST_F(SortedNameFileTest, SortOfNoNamesLeavesAnEmptyList) {
  host_.addFile(kList, "");
  EXPECT_EQ(sort(0), -1);
  EXPECT_EQ(host_.fileContent(kList), "");
  EXPECT_EQ(host_.out, kProgress);
  EXPECT_EQ(host_.filePaths(), std::vector<std::string>{kList});
}

TEST_F(SortedNameFileTest, SortNeedsTheListFile) {
  EXPECT_EQ(sort(3), 255);
  // The message has no line end; the open's reason follows on a line of its own, though the
  // create of the sorted file came after it.
  EXPECT_EQ(
      host_.err,
      "\n Error opening input file: DLX.$$$\n  /bbs/PCB/DLX.$$$: No such file or directory\n");
  EXPECT_EQ(host_.out, "Sorting file list.");
  EXPECT_TRUE(host_.hasFile(kSorted));
}

struct Group {
  char first;  // The first byte of every name of the group.
  std::uint32_t count;
};

struct BucketCase {
  std::array<Group, 3> groups;  // In bucket order; unused ones have a count of 0.
  int status;
  std::string_view out;
};

const BucketCase kBucketCases[] = {
    {{{{'0', 4095}}}, -1, kProgress},
    {{{{'0', 4096}}}, 253, "Sorting file list."},
    {{{{'B', 8192}}}, -1, kProgress},
    {{{{'B', 8193}}}, 253, "Sorting file list..."},  // Dots of A and B.
    {{{{'x', 8192}}}, -1, kProgress},
    {{{{'\x80', 8193}}}, 253, kProgress},
    {{{{'@', 4095}, {'A', 8192}, {'X', 8192}}}, -1, kProgress},
};

TEST_F(SortedNameFileTest, BucketsHoldTheirLimitAndNoMore) {
  for (const BucketCase& row : kBucketCases) {
    std::string trace;
    for (const Group& group : row.groups) {
      if (group.count != 0)
        trace += std::to_string(group.count) + " names from byte " +
                 std::to_string(static_cast<unsigned char>(group.first)) + "; ";
    }
    SCOPED_TRACE(trace);
    std::vector<std::string> unsorted;
    std::vector<std::string> sorted;
    for (const Group& group : row.groups) {
      for (std::uint32_t i = 0; i < group.count; ++i) {
        std::string number = std::to_string(i);
        sorted.push_back(group.first + std::string(7 - number.size(), '0') + number);
      }
    }
    unsorted.assign(sorted.rbegin(), sorted.rend());
    host_.addFile(kList, listLines(unsorted));
    host_.out.clear();
    host_.err.clear();
    EXPECT_EQ(sort(static_cast<std::uint32_t>(unsorted.size())), row.status);
    EXPECT_EQ(host_.out, row.out);
    if (row.status == -1) {
      EXPECT_EQ(host_.fileContent(kList), records(sorted));
      EXPECT_EQ(host_.err, "");
    } else {
      EXPECT_EQ(host_.err, "ERROR: Too many files to handle, sorry.\n");
    }
  }
}

TEST_F(SortedNameFileTest, SortStopsWhenTheSortedListCannotBeMadeWhole) {
  struct FailureCase {
    const char* failure;
    const char* file;
    bool listKept;        // DLX.$$$ still holds the unsorted list.
    const char* refused;  // The host path of the refused call: a rename's new name.
  };
  constexpr FailureCase kCases[] = {
      {"write /bbs/PCB/DLX.SRT", "DLX.SRT", true, "/bbs/PCB/DLX.SRT"},
      {"close /bbs/PCB/DLX.SRT", "DLX.SRT", true, "/bbs/PCB/DLX.SRT"},
      {"remove /bbs/PCB/DLX.$$$", "DLX.$$$", true, "/bbs/PCB/DLX.$$$"},
      {"rename /bbs/PCB/DLX.SRT", "DLX.SRT", false, "/bbs/PCB/DLX.$$$"},
  };
  const std::string list = listLines({"C.ZIP", "A.ZIP", "B.ZIP"});
  for (const FailureCase& row : kCases) {
    SCOPED_TRACE(row.failure);
    host_.failures = {row.failure};
    host_.out.clear();
    host_.err.clear();
    host_.addFile(kList, list);
    EXPECT_EQ(sort(3), 255);
    EXPECT_EQ(host_.err, "\n ERROR: Could not write file: " + std::string(row.file) + "\n  " +
                             row.refused + ": Input/output error\n");
    EXPECT_EQ(host_.out, kProgress);
    EXPECT_EQ(host_.hasFile(kList), row.listKept);
    if (row.listKept) {
      EXPECT_EQ(host_.fileContent(kList), list);
    }
    // A sorted file whose write failed is removed; one that only missed its rename stays.
    EXPECT_EQ(host_.exists(HostPath(kSorted)), std::string(row.failure).starts_with("re"));
    (void)host_.removeFile(HostPath(kSorted));
  }
}

TEST_F(SortedNameFileTest, SortStopsWhenTheSortFileCannotBeCreated) {
  host_.addFile(kList, listLines({"B.ZIP", "A.ZIP"}));
  host_.failures.insert("create /bbs/PCB/DLX.SRT");
  host_.reasons["create /bbs/PCB/DLX.SRT"] = "Disk quota exceeded";
  EXPECT_EQ(sort(2), 255);
  EXPECT_EQ(host_.err,
            "\n ERROR: Could not write file: DLX.SRT\n  /bbs/PCB/DLX.SRT: Disk quota exceeded\n");
}

// Counts the reads that the lookup makes of the list file.
class CountingSource : public ByteSource {
 public:
  CountingSource(std::unique_ptr<ByteSource> inner, std::size_t& reads)
      : inner_(std::move(inner)), reads_(reads) {}
  IoResult<std::size_t> read(char* buffer, std::size_t capacity) override {
    ++reads_;
    return inner_->read(buffer, capacity);
  }
  IoResult<std::size_t> readAt(std::uint64_t offset, char* buffer, std::size_t capacity) override {
    ++reads_;
    return inner_->readAt(offset, buffer, capacity);
  }
  IoResult<> seek(std::uint64_t offset) override { return inner_->seek(offset); }

 private:
  std::unique_ptr<ByteSource> inner_;
  std::size_t& reads_;
};

// A lookup over records that hold `names`, already in order.
class LookupTest : public SortedNameFileTest {
 protected:
  SortedNameFile& open(const std::vector<std::string>& names) {
    lookup_.reset();
    host_.addFile(kList, records(names));
    files_ = std::make_unique<DosFiles>(host_);
    DosResult<std::unique_ptr<ByteSource>> reader = files_->openRead("DLX.$$$");
    EXPECT_TRUE(reader);
    reads_ = 0;
    lookup_ = std::make_unique<SortedNameFile>(
        *files_, "DLX.$$$", std::make_unique<CountingSource>(std::move(*reader), reads_),
        static_cast<std::uint32_t>(names.size()));
    return *lookup_;
  }

  std::unique_ptr<DosFiles> files_;
  std::unique_ptr<SortedNameFile> lookup_;
  std::size_t reads_ = 0;
};

TEST_F(LookupTest, FindsExactlyTheNamesOfTheRecords) {
  SortedNameFile& lookup =
      open({"!README", "0FILE.ZIP", "A.ZIP", "ABCDEFGH.ZIP", "B.ZIP", "B.ZIP", "W.ZIP", "X.ZIP",
            "Z.ZIP", "_X.ZIP", "a.zip", "\x80.ZIP", "\xff\xff"});
  struct LookupCase {
    std::string_view key;
    bool found;
  };
  constexpr LookupCase kCases[] = {
      {"!README", true},   // The first record.
      {"\xff\xff", true},  // The last.
      {"B.ZIP", true},     // Two records of one name.
      {"ABCDEFGH.ZIP", true},   {"_X.ZIP", true},       {"a.zip", true},
      {"\x80.ZIP", true},       {"!", false},       // Before the first.
      {"\xff\xff\xff", false},                      // Beyond the last.
      {"\xff", false},          {"AA.ZIP", false},  // Between two records.
      {"C.ZIP", false},         {"A.zip", false},   // Another case.
      {"A.ZIP ", false},                            // A trailing blank.
      {"ABCDEFGH.ZIPX", false}, {"ABCDEFGH.ZI", false}, {"", false},
  };
  // Twice over, so that every answer also follows a lookup that read to the end.
  for (int round = 0; round < 2; ++round) {
    for (const LookupCase& row : kCases) {
      SCOPED_TRACE(testing::PrintToString(std::string(row.key)));
      EXPECT_EQ(lookup.contains(row.key), row.found);
    }
  }
  EXPECT_TRUE(lookup.contains("A.ZIP"));
}

TEST_F(LookupTest, NoNamesNoMatches) {
  SortedNameFile& lookup = open({});
  EXPECT_FALSE(lookup.contains("A.ZIP"));
  EXPECT_FALSE(lookup.contains(""));
  EXPECT_EQ(reads_, 0u);
}

// Sorted names, duplicates among them, from a few bytes spread over the whole order.
std::vector<std::string> generatedNames(std::size_t count, unsigned& seed) {
  constexpr std::string_view kBytes = "0AMWXZ_a\x80\xff";
  auto nextRandom = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) & 0x7fffu;
  };
  std::vector<std::string> names;
  while (names.size() < count) {
    if (!names.empty() && nextRandom() % 8 == 0) {
      names.push_back(names[nextRandom() % names.size()]);
      continue;
    }
    std::size_t length = 1 + nextRandom() % (nextRandom() % 4 == 0 ? 12 : 6);
    std::string name;
    for (std::size_t i = 0; i < length; ++i)
      name += kBytes[nextRandom() % kBytes.size()];
    names.push_back(name);
  }
  std::sort(names.begin(), names.end());  // std::string orders bytes as unsigned.
  return names;
}

TEST_F(LookupTest, AgreesWithAPlainSearchAtEverySize) {
  // Lists past 262,144 names reach below the levels of the search that stay in memory.
  constexpr std::size_t kSizes[] = {1,   2,    3,     4,     5,     7,      8,      9,      16,
                                    100, 1000, 65535, 65536, 65537, 200703, 262143, 262144, 300000};
  unsigned seed = 12345;
  for (std::size_t size : kSizes) {
    SCOPED_TRACE("names " + std::to_string(size));
    std::vector<std::string> names = generatedNames(size, seed);
    std::set<std::string> present(names.begin(), names.end());
    SortedNameFile& lookup = open(names);
    std::size_t mostReads = static_cast<std::size_t>(std::ceil(std::log2(size))) + 1;

    std::vector<std::string> keys = {"", std::string(1, '\x01'), "\xff\xff\xff\xff"};
    std::size_t stride = std::max<std::size_t>(1, size / 20000);
    for (std::size_t i = 0; i < size; i += stride) {
      const std::string& name = names[i];
      keys.push_back(name);
      keys.push_back(name + "A");
      keys.push_back(name.substr(0, name.size() - 1));
      std::string next = name;
      next.back() = static_cast<char>(next.back() + 1);
      keys.push_back(next);
    }
    keys.push_back(names.front());
    keys.push_back(names.back());
    std::vector<std::string> strangers = generatedNames(2000, seed);
    keys.insert(keys.end(), strangers.begin(), strangers.end());

    std::size_t mismatches = 0;
    std::size_t overReads = 0;
    std::size_t readsAfterFirst = 0;
    for (const std::string& key : keys) {
      std::size_t before = reads_;
      if (lookup.contains(key) != (present.count(key) != 0) && ++mismatches <= 5)
        ADD_FAILURE() << "lookup of " << testing::PrintToString(key);
      if (reads_ - before > mostReads)
        ++overReads;
      if (&key != &keys.front())
        readsAfterFirst += reads_ - before;
    }
    EXPECT_EQ(mismatches, 0u);
    EXPECT_EQ(overReads, 0u) << "lookups that read more than " << mostReads << " records";
    // Every list the sort can make (at most 4095 + 24 * 8192 names) is searched in memory
    // once the first lookup has read it; past 2^18 names the deepest probes read.
    if (size <= std::size_t{1} << 18)
      EXPECT_EQ(readsAfterFirst, 0u);
    else
      EXPECT_GT(readsAfterFirst, 0u);
  }
}

// A list that cannot be read ends the run with the host's reason, wherever the read fails:
// while the cache of a short or a long list is read, or at a probe past the cache.
TEST_F(LookupTest, AListThatCannotBeReadEndsTheRunWithTheReason) {
  struct FailCase {
    const char* what;
    std::size_t size;
    bool afterFirstLookup;
  };
  constexpr FailCase kCases[] = {
      {"short list", 3, false},
      {"long list", 300000, false},
      {"probe past the cache", 300000, true},
  };
  for (const FailCase& row : kCases) {
    SCOPED_TRACE(row.what);
    unsigned seed = 7;
    std::vector<std::string> names = generatedNames(row.size, seed);
    SortedNameFile& lookup = open(names);
    host_.failures.clear();
    host_.err.clear();
    if (row.afterFirstLookup) {
      ASSERT_TRUE(lookup.contains(names.front()));
    }
    host_.failures = {std::string("read ") + kList};
    host_.reasons = {{std::string("read ") + kList, "Stale file handle"}};
    // The first search that cannot be answered keeps its entry and the failure.
    EXPECT_EQ(lookup.searchFailure(), nullptr);
    bool kept = false;
    for (std::size_t i = 0; i < names.size() && lookup.searchFailure() == nullptr; ++i)
      kept = lookup.contains(names[i]);
    ASSERT_NE(lookup.searchFailure(), nullptr);
    EXPECT_TRUE(kept);
    EXPECT_EQ(failureText(*lookup.searchFailure()),
              "\n ERROR: Could not read file: DLX.$$$\n  /bbs/PCB/DLX.$$$: Stale file handle\n");
    EXPECT_EQ(lookup.searchFailure()->status, 255);
    EXPECT_EQ(lookup.searchFailure()->stream, Stream::kErr);
    // Every later search keeps its entry too, absent or not, and reads nothing more.
    std::size_t readsAtFailure = reads_;
    EXPECT_TRUE(lookup.contains("N.ZIP"));
    EXPECT_TRUE(lookup.contains(names.back()));
    EXPECT_EQ(reads_, readsAtFailure);
    EXPECT_EQ(host_.err, "");
  }
}

TEST_P(SortedNameFileBuildTest, BuiltAndSortedListAnswersLookups) {
  host_.addFile("/bbs/FILES/DL1/readme.txt", "");
  host_.addFile("/bbs/FILES/DL1/ZZ.ZIP", "");
  host_.addFile("/bbs/FILES/DL1/_X.ZIP", "");
  host_.addFile("/bbs/FILES/DL2/1.ZIP", "");
  host_.addFile("/bbs/FILES/DL2/\x80.ZIP", "");
  host_.addFile("/bbs/FILES/DL2/ZZ.ZIP", "");
  host_.addFile("/bbs/FILES/DL2/M.ZIP", "");
  std::uint32_t nameCount = 0;
  ASSERT_EQ(build({"C:\\FILES\\DL1\\", "C:\\FILES\\DL2\\"}, nameCount), -1);
  ASSERT_EQ(sort(nameCount), -1);
  EXPECT_EQ(host_.fileContent(kList),
            records({"1.ZIP", "M.ZIP", "README.TXT", "ZZ.ZIP", "ZZ.ZIP", "_X.ZIP", "\x80.ZIP"}));
  DosFiles files(host_);
  DosResult<std::unique_ptr<ByteSource>> reader = files.openRead("DLX.$$$");
  ASSERT_TRUE(reader);
  SortedNameFile lookup(files, "DLX.$$$", std::move(*reader), nameCount);
  for (const char* name : {"1.ZIP", "M.ZIP", "README.TXT", "ZZ.ZIP", "_X.ZIP", "\x80.ZIP"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(lookup.contains(name));
  }
  EXPECT_FALSE(lookup.contains("readme.txt"));
  EXPECT_FALSE(lookup.contains("N.ZIP"));
}

}  // namespace
}  // namespace siftlist
