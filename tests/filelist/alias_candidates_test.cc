// Tests of the alias candidates: which aliases fit the files taken, in memory and past the
// memory bound in their sorted work file, and the work file's stops.
#include "filelist/alias_candidates.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fake_host.h"

namespace siftlist {
namespace {

constexpr const char* kWorkFile = "/bbs/PCB/DLXALIAS.$$$";
constexpr const char* kSortFile = "/bbs/PCB/DLXALIAS.SRT";

// Host names as a board's files come under an emulator, and many more that share their
// beginnings, so that the candidates fill many runs of the work file.
std::vector<std::string> hostNames() {
  std::vector<std::string> names = {
      "Commander Keen 4.zip", "a.tar.gz",   "longnoextension", "NAME.EXT.", "x.html", "A B.ZIP",
      "README.TXT",           "readme.txt", "TRAIL.ZIP "};
  for (int i = 0; i < 150; ++i)
    names.push_back("Zeta archive number " + std::to_string(i * 7 % 150) + ".arj");
  return names;
}

struct FitCase {
  const char* alias;
  bool fits;
};

constexpr FitCase kFits[] = {
    {"COMMAN~1.ZIP", true},  {"COMMAN~3.ZIP", true}, {"COMMAN~1.EXE", false},
    {"COMMAN~1", false},     {"A~1.GZ", true},       {"A~1.G", true},
    {"A~1", false},          {"LONGNO~1", true},     {"LONGNO~1.TXT", false},
    {"NAME~1", true},        {"NAME~1.EXT", false},  {"X~1.HTM", true},
    {"AB~2.ZIP", true},      {"README~1.TXT", true}, {"README~1.TX", true},
    {"TRAIL~1.ZIP", true},   {"ZETAAR~9.ARJ", true}, {"ZETAA~99.AR", true},
    {"ZETAAR~1.ZIP", false}, {"ZETAB~1.ARJ", false}, {"B~1.ZIP", false},
    {"ZZ~1", false},         {"\x01~1", false},      {"zetaar~1.arj", false},
};

// Takes every host name and makes the candidates ready to search; the first failure ends it.
Outcome<> takeAll(AliasCandidates& candidates) {
  for (const std::string& name : hostNames()) {
    if (Outcome<> added = candidates.add(name); !added)
      return added;
  }
  return candidates.finish();
}

class AliasCandidatesTest : public testing::Test {
 protected:
  AliasCandidatesTest() {
    host_.env["SIFTLIST_DRIVE_C"] = "/bbs";
    host_.cwd = "/bbs/PCB";
    host_.addDirectory("/bbs/PCB");
  }

  // Takes every host name, then asks for each alias of the table.
  void takeAndCheck(AliasCandidates& candidates) {
    ASSERT_TRUE(takeAll(candidates));
    for (const FitCase& c : kFits) {
      SCOPED_TRACE(c.alias);
      EXPECT_EQ(candidates.fits(c.alias), c.fits);
    }
  }

  FakeHost host_;
};

TEST_F(AliasCandidatesTest, InMemoryTheHostIsNeverTouched) {
  DosFiles files(host_);
  AliasCandidates candidates(files);
  takeAndCheck(candidates);
  EXPECT_TRUE(candidates.inMemory());
  candidates.removeWorkFile();
  EXPECT_EQ(host_.operations, std::vector<std::string>{});
}

TEST_F(AliasCandidatesTest, PastTheBoundTheyAreSortedInAWorkFileOfTheirOwn) {
  DosFiles files(host_);
  // Two records a run: some 240 runs, merged sixteen at a time in two passes.
  AliasCandidates candidates(files, 2 * kAliasKeySize);
  takeAndCheck(candidates);
  EXPECT_FALSE(candidates.inMemory());
  // Each record once, in order, after the last pass: the 150 archives share three.
  std::string sorted = host_.fileContent(kWorkFile);
  ASSERT_EQ(sorted.size() % kAliasKeySize, 0u);
  for (std::size_t at = kAliasKeySize; at < sorted.size(); at += kAliasKeySize) {
    EXPECT_LT(sorted.compare(at - kAliasKeySize, kAliasKeySize, sorted, at, kAliasKeySize), 0);
  }
  std::vector<std::string> passes;
  for (const std::string& operation : host_.operations) {
    if (operation.starts_with("rename "))
      passes.push_back(operation);
  }
  EXPECT_EQ(passes,
            std::vector<std::string>(2, std::string("rename ") + kSortFile + " " + kWorkFile));
  candidates.removeWorkFile();
  EXPECT_EQ(host_.operations.back(), std::string("remove ") + kWorkFile);
  EXPECT_EQ(host_.filePaths(), std::vector<std::string>{});
}

TEST_F(AliasCandidatesTest, TheWorkFileIsSearchedThroughItsSampledRecords) {
  // Thousands of distinct records, sampled into one to many blocks: blocks small enough to
  // be read whole and blocks searched record by record give the in-memory answers.
  std::vector<std::string> names;
  names.reserve(1500);
  for (int i = 0; i < 1500; ++i)
    names.push_back(std::to_string(100000 + i * 37) + " file." + (i % 2 == 0 ? "zip" : "arj"));
  DosFiles files(host_);
  AliasCandidates inMemory(files);
  for (const std::string& name : names)
    ASSERT_TRUE(inMemory.add(name));
  ASSERT_TRUE(inMemory.finish());
  for (std::size_t indexKeys : {std::size_t{1}, std::size_t{3}, std::size_t{1000}}) {
    SCOPED_TRACE(indexKeys);
    AliasCandidates candidates(files, 64 * kAliasKeySize, indexKeys);
    for (const std::string& name : names)
      ASSERT_TRUE(candidates.add(name));
    ASSERT_TRUE(candidates.finish());
    ASSERT_FALSE(candidates.inMemory());
    int fitting = 0;
    int asked = 0;
    for (int prefix = 99990; prefix < 156000; prefix += 7) {
      for (const char* extension : {".ZIP", ".ARJ", ".Z", ""}) {
        std::string alias = std::to_string(prefix).substr(0, 6) + "~1" + extension;
        bool fits = inMemory.fits(alias);
        fitting += fits ? 1 : 0;
        ++asked;
        ASSERT_EQ(candidates.fits(alias), fits) << alias;
      }
    }
    // About one name in seven is asked for: with its extension (and .zip cut to .Z too).
    EXPECT_GT(fitting, 300);
    EXPECT_GT(asked, 10 * fitting);
    candidates.removeWorkFile();
  }
}

TEST_F(AliasCandidatesTest, ALargeBoundKeepsEveryCandidateInMemory) {
  DosFiles files(host_);
  AliasCandidates candidates(files, kAliasMemoryBound);
  takeAndCheck(candidates);
  EXPECT_TRUE(candidates.inMemory());
  EXPECT_EQ(host_.operations, std::vector<std::string>{});
}

struct StopCase {
  const char* failure;
  const char* message;
};

TEST_F(AliasCandidatesTest, WorkFileThatCannotBeWrittenOrPutInPlaceEndsTheRun) {
  constexpr StopCase kCases[] = {
      {"create /bbs/PCB/DLXALIAS.$$$",
       "\n ERROR: Could not write file: DLXALIAS.$$$\n  /bbs/PCB/DLXALIAS.$$$: Input/output "
       "error\n"},
      {"write /bbs/PCB/DLXALIAS.$$$",
       "\n ERROR: Could not write file: DLXALIAS.$$$\n  /bbs/PCB/DLXALIAS.$$$: Input/output "
       "error\n"},
      {"create /bbs/PCB/DLXALIAS.SRT",
       "\n ERROR: Could not write file: DLXALIAS.SRT\n  /bbs/PCB/DLXALIAS.SRT: Input/output "
       "error\n"},
      {"close /bbs/PCB/DLXALIAS.SRT",
       "\n ERROR: Could not write file: DLXALIAS.SRT\n  /bbs/PCB/DLXALIAS.SRT: Input/output "
       "error\n"},
      {"remove /bbs/PCB/DLXALIAS.$$$",
       "\n ERROR: Could not write file: DLXALIAS.$$$\n  /bbs/PCB/DLXALIAS.$$$: Input/output "
       "error\n"},
      {"rename /bbs/PCB/DLXALIAS.SRT",  // The host names the rename by its target.
       "\n ERROR: Could not write file: DLXALIAS.SRT\n  /bbs/PCB/DLXALIAS.$$$: Input/output "
       "error\n"},
  };
  for (const StopCase& c : kCases) {
    SCOPED_TRACE(c.failure);
    FakeHost host;
    host.env["SIFTLIST_DRIVE_C"] = "/bbs";
    host.cwd = "/bbs/PCB";
    host.addDirectory("/bbs/PCB");
    host.failures = {c.failure};
    DosFiles files(host);
    AliasCandidates candidates(files, 2 * kAliasKeySize);
    EXPECT_EQ(endStatus(host, takeAll(candidates)), 255);
    EXPECT_EQ(host.err, c.message);
    // A work file whose write failed goes, so a full disk gets its room back.
    std::string failure = c.failure;
    if (failure.starts_with("write") || failure.starts_with("close")) {
      EXPECT_FALSE(host.hasFile(failure.substr(failure.find(' ') + 1)));
    }
  }
}

TEST_F(AliasCandidatesTest, AnUnfinishedWorkFileStaysAsItsWrittenBlocksLeftIt) {
  DosFiles files(host_);
  {
    AliasCandidates candidates(files, 2 * kAliasKeySize);
    for (const std::string& name : hostNames())
      ASSERT_TRUE(candidates.add(name));
    ASSERT_FALSE(candidates.inMemory());
  }  // The run failed before finish().
  // The records taken were still in the writer, less than a block of them: none reached it.
  EXPECT_TRUE(host_.hasFile(kWorkFile));
  EXPECT_EQ(host_.fileContent(kWorkFile), "");
}

// A list that holds no name, whose searches fail once `failing` is set.
class FailingList : public NameLookup {
 public:
  bool contains(std::string_view /*name*/) override {
    ++asked;
    if (failing && !failure)
      failure = fail("the list's failure", 255).error();
    return failing;
  }
  const Failure* searchFailure() const override { return failure ? &*failure : nullptr; }

  int asked = 0;
  bool failing = false;
  std::optional<Failure> failure;
};

TEST_F(AliasCandidatesTest, ASearchThatCannotReadTheWorkFileKeepsTheEntryAndTheFirstFailure) {
  DosFiles files(host_);
  // One sampled record: every search past the first record reads the work file.
  AliasCandidates candidates(files, 2 * kAliasKeySize, 1);
  ASSERT_TRUE(takeAll(candidates));
  ASSERT_FALSE(candidates.fits("ZETAAR~1.ZIP"));
  FailingList list;
  AliasFittingLookup lookup(list, candidates);
  EXPECT_EQ(lookup.searchFailure(), nullptr);

  // The work file is read through the file that the last merge pass created under the name
  // DLXALIAS.SRT, and the host names that in its refusal.
  host_.failures = {std::string("read ") + kSortFile};
  host_.reasons = {{std::string("read ") + kSortFile, "Stale file handle"}};
  EXPECT_TRUE(lookup.contains("ZETAAR~1.ZIP"));  // Fits nothing, but cannot be known so.
  ASSERT_NE(lookup.searchFailure(), nullptr);
  EXPECT_EQ(failureText(*lookup.searchFailure()),
            "\n ERROR: Could not read file: DLXALIAS.$$$\n  /bbs/PCB/DLXALIAS.SRT: Stale file "
            "handle\n");
  EXPECT_EQ(lookup.searchFailure()->status, 255);
  EXPECT_EQ(host_.err, "");

  // Later searches keep their entries and ask neither the file nor the list, so the list
  // cannot put a failure of its own in place of the first.
  list.failing = true;
  int asked = list.asked;
  std::size_t operations = host_.operations.size();
  EXPECT_TRUE(lookup.contains("ZETAB~1.ARJ"));
  EXPECT_TRUE(lookup.contains("NOTALIAS.ZIP"));
  EXPECT_EQ(list.asked, asked);
  EXPECT_EQ(host_.operations.size(), operations);
  EXPECT_EQ(failureText(*lookup.searchFailure()).substr(0, 42),
            "\n ERROR: Could not read file: DLXALIAS.$$$");
}

TEST_F(AliasCandidatesTest, WorkFileSwappedBeforeTheSearchIsNotRead) {
  DosFiles files(host_);
  AliasCandidates candidates(files, 2 * kAliasKeySize);
  for (const std::string& name : hostNames())
    ASSERT_TRUE(candidates.add(name));
  // Someone puts a file of their own in the work file's place before the merge reads it.
  std::string written = host_.fileContent(kWorkFile);
  ASSERT_TRUE(host_.removeFile(HostPath(kWorkFile)));
  host_.addFile(kWorkFile, written);
  EXPECT_EQ(endStatus(host_, candidates.finish()), 255);
  EXPECT_TRUE(host_.err.starts_with("\n ERROR: Could not read file: DLXALIAS.$$$\n")) << host_.err;
}

}  // namespace
}  // namespace siftlist
