// Tests of the board's download paths: the area file, the download path files and the
// index files that they name.
#include "discovery/download_paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "fake_host.h"
#include "name_list_walk.h"

namespace siftlist {
namespace {

// An area file: each name on the 33rd line of its group, after 32 lines of conference
// data that must never be taken for a name.
std::string areaFile(const std::vector<std::string>& names) {
  std::string text;
  for (std::size_t group = 0; group < names.size(); ++group) {
    for (int line = 1; line <= 32; ++line)
      text += "CONF" + std::to_string(group) + " LINE " + std::to_string(line) + "\r\n";
    text += names[group] + "\r\n";
  }
  return text;
}

// `count` filler lines, X1 onwards, each ended by `lineEnd`. They place what follows them: text
// put after lines(32) stands on the 33rd line, and lines(32) at the end of a file stops one line
// short of another name.
std::string lines(int count, const std::string& lineEnd = "\r\n") {
  std::string text;
  for (int i = 1; i <= count; ++i)
    text += "X" + std::to_string(i) + lineEnd;
  return text;
}

// Drive C is /c, the run starts in C:\PCB, and the area file CNAMES there names `pathFiles`.
void makeBoard(FakeHost& host, const std::vector<std::string>& pathFiles) {
  host.env["SIFTLIST_DRIVE_C"] = "/c";
  host.addDirectory("/c/PCB");
  // An empty `pathFiles` leaves CNAMES present but empty, for tests that write their own content
  // over it.
  host.addFile("/c/PCB/CNAMES", areaFile(pathFiles));
  host.cwd = "/c/PCB";
}

// Both steps on the board's area file.
Outcome<> collectBoth(FakeHost& host, NameList& paths, NameList& directories) {
  DosFiles files(host);
  // A failure of the first step is returned as it is, so the second step never runs on a list that
  // is incomplete.
  if (Outcome<> collected = collectDownloadPathFiles(files, "CNAMES", paths); !collected)
    return collected;
  // The two lists stand in the other order here than in this helper's own parameters. Both are
  // NameList, so a swap would still compile.
  return collectDownloadDirectories(files, directories, paths);
}

// An index file: the record count N, the rest of the 128-byte header, N records of 13
// bytes and then the directory fields, each NUL-padded to 64 bytes.
std::string indexFile(std::int16_t records, const std::vector<std::string>& fields) {
  // The unsigned copy keeps the bit pattern, so the mask and the shift below also work for a
  // negative count: -1 becomes 0xFFFF and is written as the bytes FF FF. The low byte goes first.
  auto count = static_cast<std::uint16_t>(records);
  std::string bytes;
  bytes += static_cast<char>(count & 0xFF);
  bytes += static_cast<char>(count >> 8);
  bytes += std::string(126, 'h');
  // A negative count adds no record bytes, so the fields then start right at offset 128. Without
  // this check the cast to size_t would turn -1 into a huge length.
  if (records > 0)
    bytes += std::string(13 * static_cast<std::size_t>(records), 'r');
  // A field of 64 bytes or more gets no padding; the min keeps the unsigned subtraction from
  // wrapping for a longer one. With no records, three fields give 128 + 3 * 64 = 320 bytes.
  for (const std::string& field : fields)
    bytes += field + std::string(64 - std::min<std::size_t>(64, field.size()), '\0');
  return bytes;
}

// Holds a board whose area file starts out empty, and the two lists that the steps fill. Tests
// with a table of cases mostly build a FakeHost and lists of their own for each case, so that no
// file, message or list entry carries over from one case to the next.
class DownloadPathsTest : public testing::Test {
 protected:
  DownloadPathsTest() { makeBoard(host, {}); }

  // Both steps on an area file holding `areaContent`; the status of the run's end, or -1.
  int collect(const std::string& areaContent) {
    host.addFile("/c/PCB/CNAMES", areaContent);
    // The lists are members and are not cleared here, so a test that calls this more than once
    // must expect no names from the earlier calls.
    return endStatus(host, collectBoth(host, pathFileList, directoryList));
  }

  // How often the host file was opened. `path` is the host's path, such as /c/I.IDX, not the DOS
  // name, and must match the recorded operation exactly.
  std::size_t opened(const std::string& path) const {
    return static_cast<std::size_t>(
        std::count(host.operations.begin(), host.operations.end(), "open " + path));
  }

  FakeHost host;
  NameList pathFileList;
  NameList directoryList;
};

// Checks the first step alone: which lines become names, which are passed over, and that the list
// runs from the last name back to the first. Only an empty name and a lone dot are passed over; a
// dot with a blank after it is kept, and names that differ in case are separate entries.
TEST_F(DownloadPathsTest, AreaFileNamesOnEvery33rdLine) {
  struct Case {
    const char* what;
    std::string area;
    std::vector<std::string> names;  // Newest first.
  };
  // Stands after the Ctrl-Z in the last case. Were the file read on past that mark, B.LST would be
  // the 66th line and show up as a second name.
  const std::string groupOfB = areaFile({"B.LST"});
  // In the case of the 126-character line, that line counts as reads 1 and 2 and the thirty
  // fillers as reads 3 to 32, so A.LST is read 33 although it is only the 32nd physical line.
  const Case cases[] = {
      {"empty file", "", {}},
      {"32 lines", lines(32), {}},
      {"33 lines", areaFile({"A.LST"}), {"A.LST"}},
      {"33 lines, the last without a line end", lines(32) + "A.LST", {"A.LST"}},
      {"65 lines", areaFile({"A.LST"}) + lines(32), {"A.LST"}},
      {"66 lines", areaFile({"A.LST", "B.LST"}), {"B.LST", "A.LST"}},
      {"line 33 empty", areaFile({"", "B.LST"}), {"B.LST"}},
      {"line 33 a dot", areaFile({".", "B.LST"}), {"B.LST"}},
      {"names kept as written", areaFile({". ", " b.lst", "B.LST "}), {"B.LST ", " b.lst", ". "}},
      {"the same name twice", areaFile({"A.LST", "A.LST", "a.lst"}), {"a.lst", "A.LST"}},
      {"LF line ends", lines(32, "\n") + "A.LST\n", {"A.LST"}},
      {"a 126-character line takes two reads",
       std::string(126, 'L') + "\r\n" + lines(30) + "A.LST\r\n",
       {"A.LST"}},
      {"Ctrl-Z ends the file", areaFile({"A.LST"}) + "\x1a" + groupOfB, {"A.LST"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeHost board;
    makeBoard(board, {});
    board.addFile("/c/PCB/CNAMES", c.area);
    DosFiles files(board);
    NameList list;
    ASSERT_TRUE(collectDownloadPathFiles(files, "C:\\PCB\\CNAMES", list));
    EXPECT_EQ(walk(list), c.names);
    EXPECT_EQ(board.err, "");
  }
}

TEST_F(DownloadPathsTest, AreaFileThatCannotBeOpened) {
  // The host's reason follows, for the host file the name led to.
  struct Case {
    const char* name;
    const char* reason;
  };
  // The empty name leads to the current directory, so it fails as a directory does and not as a
  // missing file.
  constexpr Case kCases[] = {
      {"C:\\PCB\\NONE", "  /c/PCB/NONE: No such file or directory\n"},
      {"", "  /c/PCB: Is a directory\n"},
      {"C:\\PCB", "  /c/PCB: Is a directory\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    DosFiles files(host);
    NameList list;
    // All cases share the fixture's host, so the message of the case before must go first.
    host.err.clear();
    EXPECT_EQ(endStatus(host, collectDownloadPathFiles(files, c.name, list)), 255);
    EXPECT_EQ(host.err, "\n Error opening " + std::string(c.name) + ".\n" + c.reason);
  }
}

TEST_F(DownloadPathsTest, NoDownloadPathFileEndsTheRun) {
  struct Case {
    const char* what;
    std::string area;
  };
  const Case cases[] = {
      {"32 lines", lines(32)},
      {"only an empty name and a dot", areaFile({"", "."}) + lines(32)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    host.err.clear();
    // A board without download path files ends with status 1, while files that cannot be opened or
    // read end with 255.
    EXPECT_EQ(collect(c.area), 1);
    EXPECT_EQ(host.err, "\nERROR: Could not find download path file names.\n");
    EXPECT_EQ(host.out, "");
  }
}

TEST_F(DownloadPathsTest, DirectoriesComeNewestFirstIndexFieldsBeforeTheirLine) {
  host.addFile("/c/PCB/A.LST", "C:\\A1\\\r\n%C:\\A.IDX\r\n");
  host.addFile("/c/A.IDX", indexFile(0, {"C:\\X1\\", "C:\\X2\\"}));
  host.addFile("/c/PCB/B.LST", "C:\\B1\\\r\nC:\\B2\\\r\n");
  ASSERT_EQ(collect(areaFile({"B.LST", "A.LST"})), -1);

  EXPECT_EQ(walk(pathFileList), (std::vector<std::string>{"A.LST", "B.LST"}));
  EXPECT_EQ(walk(directoryList), (std::vector<std::string>{"C:\\B2\\", "C:\\B1\\", "%C:\\A.IDX",
                                                           "C:\\X2\\", "C:\\X1\\", "C:\\A1\\"}));
  // The index file is opened as soon as its line is met, before the next download path file.
  EXPECT_EQ(host.operations, (std::vector<std::string>{"open /c/PCB/CNAMES", "open /c/PCB/A.LST",
                                                       "open /c/A.IDX", "open /c/PCB/B.LST"}));
  EXPECT_EQ(host.err, "");
}

TEST_F(DownloadPathsTest, DirectoryLinesAreTakenAsTheyStand) {
  struct Case {
    const char* what;
    std::string content;
    std::vector<std::string> directories;  // Newest first.
  };
  // 3 + 127 = 130 characters: the first read takes 126 and the second the last four, which become
  // an entry of their own and, being newer, come first.
  const std::string longLine = "C:\\" + std::string(127, 'D');
  // NONE.IDX does not exist in the case with the blank before '%', so treating that line as an
  // index name would end the run instead of giving an entry.
  const Case cases[] = {
      {"case kept, two entries", "C:\\FILES\\\r\nc:\\files\\\r\n", {"c:\\files\\", "C:\\FILES\\"}},
      {"blanks kept", " C:\\DL1\\\r\nC:\\DL1\\  \r\n", {"C:\\DL1\\  ", " C:\\DL1\\"}},
      {"the same line twice, one entry",
       "C:\\DL1\\\r\nC:\\DL2\\\r\nC:\\DL1\\\r\n",
       {"C:\\DL2\\", "C:\\DL1\\"}},
      {"empty lines give the empty name once", "\r\nC:\\DL1\\\r\n\r\n\n", {"C:\\DL1\\", ""}},
      {"a blank before '%' makes a directory line", " %C:\\NONE.IDX\r\n", {" %C:\\NONE.IDX"}},
      {"the last line without a line end", "C:\\DL1\\\r\nC:\\DL2\\", {"C:\\DL2\\", "C:\\DL1\\"}},
      {"CR dropped inside a line", "C:\\D\rL1\\\r\n", {"C:\\DL1\\"}},
      {"a 130-character line gives two reads",
       longLine + "\r\n",
       {longLine.substr(126), longLine.substr(0, 126)}},
      {"an empty file gives nothing", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeHost board;
    makeBoard(board, {"DL.LST"});
    board.addFile("/c/PCB/DL.LST", c.content);
    NameList paths;
    NameList directories;
    ASSERT_TRUE(collectBoth(board, paths, directories));
    EXPECT_EQ(walk(directories), c.directories);
    EXPECT_EQ(board.err, "");
  }
}

TEST_F(DownloadPathsTest, DuplicatesAcrossFilesAreEnteredOnce) {
  host.addFile("/c/PCB/A.LST", "C:\\SHARED\\\r\nC:\\A\\\r\n%C:\\I.IDX\r\n");
  host.addFile("/c/PCB/B.LST", "%C:\\I.IDX\r\nC:\\SHARED\\\r\nC:\\FROMINDEX\\\r\n%C:\\I.IDX\r\n");
  host.addFile("/c/I.IDX", indexFile(1, {"C:\\FROMINDEX\\", "C:\\A\\"}));
  ASSERT_EQ(collect(areaFile({"A.LST", "B.LST"})), -1);
  // B.LST is read first; the index file only once, though three lines name it.
  EXPECT_EQ(walk(directoryList),
            (std::vector<std::string>{"C:\\SHARED\\", "%C:\\I.IDX", "C:\\A\\", "C:\\FROMINDEX\\"}));
  EXPECT_EQ(opened("/c/I.IDX"), 1u);
  EXPECT_EQ(opened("/c/PCB/A.LST"), 1u);
  EXPECT_EQ(opened("/c/PCB/B.LST"), 1u);
}

TEST_F(DownloadPathsTest, IndexFileFields) {
  struct Case {
    const char* what;
    std::string index;
    std::vector<std::string> fields;  // In file order; the list gives them reversed.
  };
  const std::string field64(64, 'F');
  // The nine bytes are added without padding, so the file ends inside its second field, at 128 +
  // 64 + 9 = 201 bytes.
  const std::string shortLast = indexFile(0, {"C:\\FULL\\"}) + std::string("C:\\SHORT\\", 9);
  // With N = -1, a reader that took 128 + 13 * N would start inside the header at
  // offset 115, and one that took N as 0 would find the field at 128.
  std::string negative = indexFile(-1, {"C:\\AT128\\"});
  negative.replace(115, 9, "C:\\AT115\\");
  negative[124] = '\0';
  // Strings with a NUL inside are built with an explicit length, since a plain literal would stop
  // at the NUL and the hidden text would never reach the file: 5 + 1 + 10 = 16 bytes for the field
  // with C:\HIDDEN\.
  const Case cases[] = {
      {"N = 0, 320 bytes: three fields from offset 128",
       indexFile(0, {"C:\\F1\\", "C:\\F2\\", "C:\\F3\\"}),
       {"C:\\F1\\", "C:\\F2\\", "C:\\F3\\"}},
      {"N = 2, 154 bytes: no field", indexFile(2, {}), {}},
      {"N = 2: the records are passed over", indexFile(2, {"C:\\AFTER\\"}), {"C:\\AFTER\\"}},
      {"N negative: no field", negative, {}},
      {"a 64-byte field without NUL",
       indexFile(0, {field64, "C:\\NEXT\\"}),
       {field64, "C:\\NEXT\\"}},
      {"a short last field ends with the file", shortLast, {"C:\\FULL\\", "C:\\SHORT\\"}},
      {"text ends at the first NUL",
       indexFile(0, {std::string("C:\\A\\\0C:\\HIDDEN\\", 16)}),
       {"C:\\A\\"}},
      {"empty fields are passed over", indexFile(0, {"", "C:\\B\\", ""}), {"C:\\B\\"}},
      {"the same text twice", indexFile(0, {"C:\\B\\", "C:\\B\\"}), {"C:\\B\\"}},
      {"a field equal to a directory line", indexFile(0, {"C:\\DL1\\", "C:\\B\\"}), {"C:\\B\\"}},
      {"shorter than the header", indexFile(0, {}).substr(0, 100), {}},
      {"one byte", std::string(1, '\0'), {}},
      {"empty", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeHost board;
    makeBoard(board, {"DL.LST"});
    board.addFile("/c/PCB/DL.LST", "C:\\DL1\\\r\n%C:\\BBS\\DIR.IDX\r\n");
    board.addFile("/c/BBS/DIR.IDX", c.index);
    NameList paths;
    NameList directories;
    ASSERT_TRUE(collectBoth(board, paths, directories));

    // The expected list is built newest first: the '%' line, the fields from last to first, then
    // the directory line. A case without fields still leaves the two lines.
    std::vector<std::string> expected{"%C:\\BBS\\DIR.IDX"};
    for (auto field = c.fields.rbegin(); field != c.fields.rend(); ++field)
      expected.push_back(*field);
    expected.push_back("C:\\DL1\\");
    EXPECT_EQ(walk(directories), expected);
  }
}

TEST_F(DownloadPathsTest, OpenFailuresEndTheRun) {
  struct Case {
    const char* what;
    const char* pathFile;  // DL.LST's content; absent when null.
    const char* message;
  };
  // The message shows the whole line with its '%', while the host path is made from the text after
  // it. A '%' alone leaves an empty name, which leads to the current directory. In the last case
  // the blank before C: keeps it from being taken as a drive, so the name is looked up under
  // /c/PCB.
  constexpr Case kCases[] = {
      {"download path file missing", nullptr,
       "\nError: Could not open DL.LST.\n  /c/PCB/DL.LST: No such file or directory\n"},
      {"index file missing", "C:\\DL1\\\r\n%C:\\A.IDX\r\n",
       "\nERROR: Could not open index file%C:\\A.IDX.\n  /c/A.IDX: No such file or directory\n"},
      {"a '%' line alone", "C:\\DL1\\\r\n%\r\n",
       "\nERROR: Could not open index file%.\n  /c/PCB: Is a directory\n"},
      {"index name kept as written", "% C:\\A.IDX \r\n",
       "\nERROR: Could not open index file% C:\\A.IDX .\n"
       "  /c/PCB/ C:/A.IDX : No such file or directory\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    FakeHost board;
    makeBoard(board, {"DL.LST"});
    if (c.pathFile != nullptr)
      board.addFile("/c/PCB/DL.LST", c.pathFile);
    NameList paths;
    NameList directories;
    EXPECT_EQ(endStatus(board, collectBoth(board, paths, directories)), 255);
    EXPECT_EQ(board.err, c.message);
    EXPECT_EQ(board.out, "");
  }
}

TEST_F(DownloadPathsTest, ReadErrorsEndTheRunNamingTheFile) {
  // A file that fails part-way may have named any directory: none of its directories' files
  // are known to be gone, so nothing may be judged by what was read.
  struct Case {
    const char* failing;  // The host file whose reads fail.
    const char* message;
  };
  // The first line of each message has the name as the board's files give it, the second the host
  // path with the host's reason.
  constexpr Case kCases[] = {
      {"/c/PCB/CNAMES", "\n ERROR: Could not read file: CNAMES\n  /c/PCB/CNAMES: I/O\n"},
      {"/c/PCB/DL.LST", "\n ERROR: Could not read file: DL.LST\n  /c/PCB/DL.LST: I/O\n"},
      // Without its '%'.
      {"/c/A.IDX", "\n ERROR: Could not read file: C:\\A.IDX\n  /c/A.IDX: I/O\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.failing);
    FakeHost board;
    makeBoard(board, {"DL.LST"});
    board.addFile("/c/PCB/DL.LST", "C:\\DL1\\\r\n%C:\\A.IDX\r\n");
    board.addFile("/c/A.IDX", indexFile(0, {"C:\\DL2\\"}));
    // The file exists and opens; only its reads fail, which sets these cases apart from the open
    // failures above.
    board.failures = {std::string("read ") + c.failing};
    board.reasons[std::string("read ") + c.failing] = "I/O";
    NameList paths;
    NameList directories;
    EXPECT_EQ(endStatus(board, collectBoth(board, paths, directories)), 255);
    EXPECT_EQ(board.err, c.message);
    EXPECT_EQ(board.out, "");
  }
}

TEST_F(DownloadPathsTest, EarlierPathFilesAreReadBeforeAFailingOne) {
  // The list is read newest first: B.LST (named last) opens before the missing A.LST.
  host.addFile("/c/PCB/B.LST", "C:\\B\\\r\n");
  EXPECT_EQ(collect(areaFile({"A.LST", "B.LST"})), 255);
  EXPECT_EQ(host.err,
            "\nError: Could not open A.LST.\n  /c/PCB/A.LST: No such file or directory\n");
  EXPECT_EQ(host.operations, (std::vector<std::string>{"open /c/PCB/CNAMES", "open /c/PCB/B.LST",
                                                       "open /c/PCB/A.LST"}));
  // What B.LST gave stays in the list after the failure, so a caller must go by the returned
  // outcome and not by whether the list has entries.
  EXPECT_EQ(walk(directoryList), std::vector<std::string>{"C:\\B\\"});
}

}  // namespace
}  // namespace siftlist
