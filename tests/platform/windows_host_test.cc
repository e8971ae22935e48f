// Tests of the Windows host on a real (or Wine's) Windows: names as UTF-8, listings with
// aliases and attributes, the sharing a board needs, and dates before 1970.
#include "platform/windows_host.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/dos_files.h"

namespace siftlist {
namespace {

// Converts in two passes: the first call has no output buffer and only returns the length, the
// second fills a string of that length. The byte count is passed, so no terminator is counted: the
// 9 UTF-8 bytes of "Über.txt" become 8 wide characters. Empty text gives length 0 and an empty
// result.
std::wstring wide(const std::string& text) {
  int length =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring result(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(),
                      length);
  return result;
}

// A path as Win32 takes it past 260 characters.
std::wstring win32Wide(const std::string& path) { return wide(win32LongPath(path)); }

// Gives each test a new host and an empty folder of its own. Folder set-up and clean-up call Win32
// directly, so they do not depend on the host being tested.
class WindowsHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char temp[MAX_PATH + 1];
    ASSERT_GT(GetTempPathA(sizeof temp, temp), 0u);
    // The counter separates the tests of one process and the process id separates runs side by
    // side. GetTempPathA ends its path with a backslash, so the name is appended without one.
    static int made = 0;
    folder_ = std::string(temp) + "siftlist-host-test-" + std::to_string(GetCurrentProcessId()) +
              "-" + std::to_string(++made);
    // CreateDirectoryA fails on a name that exists, so no test starts among another run's files.
    ASSERT_TRUE(CreateDirectoryA(folder_.c_str(), nullptr) != 0);
  }
  // Cleans one level only: a subfolder goes only if it is already empty, so a test that fills one
  // has to empty it itself before it returns.
  void TearDown() override {
    WIN32_FIND_DATAA found{};
    HANDLE search = FindFirstFileA((folder_ + "\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
      do {
        std::string name = found.cFileName;
        // A search for * also returns the folder itself and its parent, which must not reach the
        // removal below.
        if (name == "." || name == "..")
          continue;
        std::string path = folder_ + "\\" + name;
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
          RemoveDirectoryA(path.c_str());
          continue;
        }
        // DeleteFileA refuses a read-only file, so the attributes are reset first.
        SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileA(path.c_str());
      } while (FindNextFileA(search, &found) != 0);
      // An open search keeps the folder in use, so it is closed before the folder is removed.
      FindClose(search);
    }
    RemoveDirectoryA(folder_.c_str());
  }

  HostPath path(const std::string& name) const { return HostPath(folder_ + "\\" + name); }

  // Goes through createNew, which refuses a name that exists, so a test can write each name once
  // unless it removes or renames the file in between. The sink is closed on return, leaving no
  // writer behind.
  void write(const std::string& name, const std::string& content) {
    std::unique_ptr<ByteSink> sink;
    ASSERT_EQ(host_.createNew(path(name), sink), IoStatus::kOk);
    ASSERT_EQ(sink->write(content.data(), content.size()), IoStatus::kOk);
    ASSERT_EQ(sink->sync(), IoStatus::kOk);
    ASSERT_EQ(sink->close(), IoStatus::kOk);
  }

  WindowsHost host_;
  std::string folder_;
};

TEST_F(WindowsHostTest, NamesCrossAsUtf8AndListingsCarryAliasesAndAttributes) {
  // The literal is split because a hex escape takes every hex digit that follows: unsplit, the
  // "be" of "ber" would be read as part of \x9C.
  const std::string accented =
      "\xC3\x9C"
      "ber.txt";  // "Über.txt"
  write(accented, "u");
  write("longfilename.zip", "long");
  write("HIDDEN.ZIP", "h");
  ASSERT_TRUE(SetFileAttributesW(wide(path("HIDDEN.ZIP").text()).c_str(), FILE_ATTRIBUTE_HIDDEN) !=
              0);
  ASSERT_TRUE(CreateDirectoryW(wide(path("SUB").text()).c_str(), nullptr) != 0);

  std::vector<HostEntry> entries;
  ASSERT_EQ(host_.readDirectory(HostPath(folder_), entries), IoStatus::kOk);
  // The order of a listing is the file system's own, so it is sorted by bytes for the indexes
  // below: 'H', 'S', 'l', then 0xC3, the first byte of the accented name.
  std::sort(entries.begin(), entries.end(),
            [](const HostEntry& a, const HostEntry& b) { return a.name < b.name; });
  // Two files, the hidden file and the subfolder make four: the "." and ".." entries are not
  // passed on.
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0].name, "HIDDEN.ZIP");
  ASSERT_TRUE(entries[0].attributes);
  EXPECT_NE(*entries[0].attributes & kAttributeHidden, 0);
  EXPECT_EQ(entries[1].name, "SUB");
  EXPECT_EQ(entries[1].kind, EntryKind::kDirectory);
  EXPECT_EQ(*entries[1].attributes & kAttributeDirectory, kAttributeDirectory);
  EXPECT_EQ(entries[2].name, "longfilename.zip");
  EXPECT_EQ(entries[2].kind, EntryKind::kFile);
  // The alias's form is the file system's own: LONGFI~1.ZIP on Windows, another on Wine.
  EXPECT_TRUE(isDosName(entries[2].shortName)) << entries[2].shortName;
  EXPECT_EQ(entries[3].name, accented);
  EXPECT_TRUE(host_.exists(path(accented)));
  EXPECT_TRUE(host_.stat(path("HIDDEN.ZIP")).hidden);
  EXPECT_FALSE(host_.stat(path(accented)).hidden);
  // The alias has to work as a path too, not just appear in the listing.
  EXPECT_TRUE(host_.exists(path(entries[2].shortName)));
}

TEST_F(WindowsHostTest, OpensOnlyFilesAndReadsAtAnOffsetWithoutMoving) {
  write("DLOAD.LST", "0123456789");
  std::unique_ptr<ByteSource> source;
  EXPECT_EQ(host_.openRead(HostPath(folder_), source), IoStatus::kNotFound);
  EXPECT_EQ(host_.openRead(path("NONE.LST"), source), IoStatus::kNotFound);
  EXPECT_EQ(host_.openRead(path("NONE\\X.LST"), source), IoStatus::kNotFound);
  // The file was written as DLOAD.LST; the lower-case name must find it as well.
  ASSERT_EQ(host_.openRead(path("dload.lst"), source), IoStatus::kOk);
  char buffer[16];
  std::size_t got = 0;
  ASSERT_EQ(source->read(buffer, 3, got), IoStatus::kOk);
  EXPECT_EQ(std::string(buffer, got), "012");
  // Asks for 16 bytes at offset 7 of a 10-byte file and gets the last 3. The read position stays
  // at 3, where the first read left it, so the next read gives the 7 bytes "3456789".
  ASSERT_EQ(source->readAt(7, buffer, sizeof buffer, got), IoStatus::kOk);
  EXPECT_EQ(std::string(buffer, got), "789");
  ASSERT_EQ(source->read(buffer, sizeof buffer, got), IoStatus::kOk);
  EXPECT_EQ(std::string(buffer, got), "3456789");
  // The end of the file is a successful read of 0 bytes, not a failure.
  ASSERT_EQ(source->read(buffer, sizeof buffer, got), IoStatus::kOk);
  EXPECT_EQ(got, 0u);
}

TEST_F(WindowsHostTest, RefusalsKeepThePathAndTheSystemsOwnWords) {
  std::unique_ptr<ByteSource> source;
  std::vector<std::string> reasons;
  for (const HostPath& refused : {path("NONE.LST"), HostPath(folder_)}) {
    SCOPED_TRACE(refused.text());
    // Clears the refusal of the round before, so the one checked below can only come from this
    // open.
    host_.forgetRefusal();
    EXPECT_EQ(host_.openRead(refused, source), IoStatus::kNotFound);
    ASSERT_TRUE(host_.lastRefusal());
    EXPECT_EQ(host_.lastRefusal()->path, refused);
    const std::string& reason = host_.lastRefusal()->reason;
    // The system message, on one line: its own line end is not kept.
    EXPECT_FALSE(reason.empty());
    EXPECT_EQ(reason.find_first_of("\r\n"), std::string::npos) << reason;
    EXPECT_FALSE(reason.ends_with(' ')) << reason;
    reasons.push_back(reason);
  }
  // Both opens return the same kNotFound, so only the kept reason can tell the two causes apart.
  EXPECT_NE(reasons[0], reasons[1]) << "a missing file and a folder are told apart";
}

TEST_F(WindowsHostTest, TheBoardKeepsWritingAndRenamingAFileSiftlistHasOpen) {
  write("DLOAD.LST", "entries\r\n");
  std::unique_ptr<ByteSource> source;
  ASSERT_EQ(host_.openRead(path("DLOAD.LST"), source), IoStatus::kOk);
  // A node that opens the download file to append, sharing it only for reading and writing.
  HANDLE node = CreateFileW(wide(path("DLOAD.LST").text()).c_str(), FILE_APPEND_DATA,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  // Not fatal, so the rename below is still tried. The node does not share deletion, so its open
  // would fail if the host's own handle had asked for delete access.
  EXPECT_NE(node, INVALID_HANDLE_VALUE) << GetLastError();
  // The node's handle does not share deletion and would block the rename, so it is closed first.
  // The host's source stays open, which is the case under test.
  if (node != INVALID_HANDLE_VALUE)
    CloseHandle(node);
  EXPECT_EQ(host_.renameFile(path("DLOAD.LST"), path("MOVED.LST")), IoStatus::kOk);
  FileInfo moved = host_.stat(path("MOVED.LST"));
  EXPECT_EQ(moved.kind, EntryKind::kFile);
  EXPECT_EQ(moved.size, 9u);
}

TEST_F(WindowsHostTest, BackupLinkSharesTheFileAndRenameReplaces) {
  write("DLOAD.LST", "old");
  write("DOWNLOAD.$$$", "new");
  ASSERT_EQ(host_.linkFile(path("DLOAD.LST"), path("DLOAD.OLD")), IoStatus::kOk);
  // A link is a second name for one file, so both names report the same inode.
  EXPECT_EQ(host_.stat(path("DLOAD.OLD")).inode, host_.stat(path("DLOAD.LST")).inode);
  // The rename replaces only the name DLOAD.LST; the old file lives on under DLOAD.OLD.
  ASSERT_EQ(host_.renameFile(path("DOWNLOAD.$$$"), path("DLOAD.LST")), IoStatus::kOk);
  EXPECT_EQ(host_.stat(path("DLOAD.LST")).size, 3u);
  EXPECT_FALSE(host_.exists(path("DOWNLOAD.$$$")));
  // The rename has already taken this name away: removing a missing file counts as success.
  EXPECT_EQ(host_.removeFile(path("DOWNLOAD.$$$")), IoStatus::kOk);
  EXPECT_EQ(host_.stat(path("DLOAD.OLD")).kind, EntryKind::kFile);
}

TEST_F(WindowsHostTest, ALockedDownloadFileStaysReadableAndWritableForTheBoard) {
  write("DLOAD.LST", "entries\r\n");
  std::unique_ptr<ByteSource> first;
  std::unique_ptr<ByteSource> second;
  ASSERT_EQ(host_.openRead(path("DLOAD.LST"), first), IoStatus::kOk);
  ASSERT_EQ(host_.openRead(path("DLOAD.LST"), second), IoStatus::kOk);
  ASSERT_EQ(first->lockExclusive(), LockResult::kLocked);
  // Both sources come from one host in one process, and the second is still refused: the lock
  // belongs to the open file, not to the process.
  EXPECT_EQ(second->lockExclusive(), LockResult::kBusy);
  // A node appends and reads as usual while the run holds its lock.
  std::unique_ptr<ByteSink> node;
  ASSERT_EQ(host_.openAppend(path("DLOAD.LST"), node), IoStatus::kOk);
  ASSERT_EQ(node->write("more\r\n", 6), IoStatus::kOk);
  ASSERT_EQ(node->sync(), IoStatus::kOk);
  ASSERT_EQ(node->close(), IoStatus::kOk);
  char buffer[32];
  std::size_t got = 0;
  // The second source was opened before the append and still sees it: 9 bytes and then 6.
  ASSERT_EQ(second->readAt(0, buffer, sizeof buffer, got), IoStatus::kOk);
  EXPECT_EQ(std::string(buffer, got), "entries\r\nmore\r\n");
  // Destroying the source gives up its lock, so the other one can now take it.
  first.reset();
  EXPECT_EQ(second->lockExclusive(), LockResult::kLocked);
}

TEST_F(WindowsHostTest, WritersAreToldByAnOpenThatDeniesWriting) {
  write("DLOAD.LST", "entries\r\n");
  std::unique_ptr<ByteSource> source;
  ASSERT_EQ(host_.openRead(path("DLOAD.LST"), source), IoStatus::kOk);
  EXPECT_EQ(source->writers(), WriterState::kNone);
  HANDLE reader = CreateFileW(wide(path("DLOAD.LST").text()).c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  EXPECT_EQ(source->writers(), WriterState::kNone);  // A node that only reads is no writer.
  HANDLE writer = CreateFileW(wide(path("DLOAD.LST").text()).c_str(), FILE_APPEND_DATA,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  // Append access counts as writing, although this handle shares everything itself.
  EXPECT_EQ(source->writers(), WriterState::kWriting);
  CloseHandle(writer);
  // The state is found anew at each call, so it falls back as soon as the writer closes, even with
  // the reader still open.
  EXPECT_EQ(source->writers(), WriterState::kNone);
  CloseHandle(reader);
}

TEST_F(WindowsHostTest, WorkFilesAreCreatedNewAndAppendsLandAtTheEnd) {
  write("DOWNLOAD.$$$", "stale");
  std::unique_ptr<ByteSink> sink;
  EXPECT_NE(host_.createNew(path("DOWNLOAD.$$$"), sink), IoStatus::kOk);
  ASSERT_EQ(host_.removeFile(path("DOWNLOAD.$$$")), IoStatus::kOk);
  ASSERT_EQ(host_.createNew(path("DOWNLOAD.$$$"), sink), IoStatus::kOk);
  ASSERT_EQ(sink->write("new\r\n", 5), IoStatus::kOk);
  // Taken from the open sink, before the close, to be compared with what the name leads to
  // afterwards.
  FileInfo written = sink->describe();
  ASSERT_EQ(sink->close(), IoStatus::kOk);
  FileInfo named = host_.stat(path("DOWNLOAD.$$$"));
  EXPECT_TRUE(written.sameFile(named));
  EXPECT_EQ(named.size, 5u);
  EXPECT_GT(named.modified, 0);
  EXPECT_EQ(host_.entryInfo(path("DOWNLOAD.$$$")).kind, EntryKind::kFile);
  EXPECT_EQ(host_.entryInfo(path("NONE.$$$")).kind, EntryKind::kMissing);
  // Opening to append never creates the file, and a folder is refused too.
  EXPECT_NE(host_.openAppend(path("NONE.$$$"), sink), IoStatus::kOk);
  EXPECT_NE(host_.openAppend(HostPath(folder_), sink), IoStatus::kOk);
}

TEST_F(WindowsHostTest, OneRunAtATimeInAFolder) {
  ASSERT_EQ(host_.lockDirectory(HostPath(folder_)), LockResult::kLocked);
  // Another run is another process; another thread stands for it, as a mutex is held by the
  // thread that took it.
  LockResult other = LockResult::kLocked;
  std::string folder = folder_;
  // Joined at once, so the result is written before it is read. It starts as kLocked, so the check
  // passes only if the second host really reported busy.
  std::thread([&] {
    WindowsHost second;
    other = second.lockDirectory(HostPath(folder));
  }).join();
  EXPECT_EQ(other, LockResult::kBusy);
}

// A folder that Windows marks read-only (every folder of a CD-ROM) is a folder like any
// other: the walk of a path list enters it.
TEST_F(WindowsHostTest, AReadOnlyFolderIsListedAsAFolder) {
  ASSERT_TRUE(CreateDirectoryW(wide(path("CDROM").text()).c_str(), nullptr) != 0);
  write("CDROM\\A.ZIP", "a");
  std::wstring folder = wide(path("CDROM").text());
  ASSERT_TRUE(SetFileAttributesW(folder.c_str(), FILE_ATTRIBUTE_READONLY) != 0);
  DosFiles files(host_);
  std::vector<DosEntry> entries;
  // Both results are kept and judged only after the clean-up: a failed ASSERT returns at once, and
  // TearDown can remove neither a read-only folder nor one that still holds a file.
  IoStatus listed = files.list(folder_ + "\\*.*", ListFilter::kWithDirectories, entries);
  std::vector<DosEntry> inside;
  IoStatus listedInside = files.list(folder_ + "\\CDROM\\*.*", ListFilter::kPlainFiles, inside);
  SetFileAttributesW(folder.c_str(), FILE_ATTRIBUTE_NORMAL);
  DeleteFileW(wide(path("CDROM\\A.ZIP").text()).c_str());
  ASSERT_EQ(listed, IoStatus::kOk);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name, "CDROM");
  // An exact comparison: the read-only bit must not show in the entry.
  EXPECT_EQ(entries[0].attribute, kAttributeDirectory);
  ASSERT_EQ(listedInside, IoStatus::kOk);
  ASSERT_EQ(inside.size(), 1u);
  EXPECT_EQ(inside[0].name, "A.ZIP");
}

// Names reach the file system whole: a trailing blank or dot is part of the name, and a
// path past 260 characters is one path.
TEST_F(WindowsHostTest, NamesKeepTrailingBlanksAndDotsAndLongPathsWork) {
  write("CNAMES", "the area file");
  std::unique_ptr<ByteSource> source;
  // Win32 normally strips trailing blanks and dots, which would make this open CNAMES.
  EXPECT_EQ(host_.openRead(path("CNAMES  "), source), IoStatus::kNotFound);
  EXPECT_EQ(host_.openRead(path("CNAMES."), source), IoStatus::kNotFound);
  EXPECT_FALSE(host_.exists(path("CNAMES ")));
  EXPECT_EQ(host_.openRead(path("CNAMES"), source), IoStatus::kOk);

  std::string deep;
  std::vector<std::string> made;
  std::vector<HostEntry> entries;
  for (int level = 0; level < 30; ++level) {
    deep += (level == 0 ? "" : "\\") + std::string("FOLDER") + std::to_string(level);
    made.push_back(deep);
    // Asked before each folder is made, so a missing folder has to be reported as such at every
    // depth, past 260 characters too.
    ASSERT_EQ(host_.readDirectory(path(deep), entries), IoStatus::kNotFound);
    ASSERT_TRUE(CreateDirectoryW(win32Wide(path(deep).text()).c_str(), nullptr) != 0);
  }
  // The 30 names take 10 x 7 + 20 x 8 = 230 characters and the backslashes between them 29. These
  // 259, with the test folder and one more backslash in front, pass 260.
  ASSERT_GT(path(deep).text().size(), 260u);
  write(deep + "\\DEEP.ZIP", "deep");
  EXPECT_EQ(host_.stat(path(deep + "\\DEEP.ZIP")).size, 4u);
  EXPECT_EQ(host_.readDirectory(path(deep), entries), IoStatus::kOk);
  EXPECT_EQ(entries.size(), 1u);
  EXPECT_EQ(host_.removeFile(path(deep + "\\DEEP.ZIP")), IoStatus::kOk);
  // Deepest first, as a folder can be removed only when it is empty; TearDown would not reach
  // below the first level.
  for (auto folder = made.rbegin(); folder != made.rend(); ++folder)
    RemoveDirectoryW(win32Wide(path(*folder).text()).c_str());
}

TEST(WindowsHostDatesTest, LocalDatesBeforeAndAfter1970) {
  WindowsHost host;
  // Noon UTC, so any time zone within twelve hours gives the same day.
  struct DateCase {
    std::int64_t seconds;
    CalendarDate date;
  };
  // The first row lies half a day after the start of day -11888. Division that rounds towards zero
  // would give day -11887, the 16th instead of the 15th.
  constexpr DateCase kCases[] = {
      {-1027080000, {1937, 6, 15}},  // As far back as a cutoff of 32767 days reaches.
      {43200, {1970, 1, 1}},
      {951825600, {2000, 2, 29}},
      {1766404800, {2025, 12, 22}},
  };
  for (const DateCase& c : kCases) {
    SCOPED_TRACE(c.seconds);
    CalendarDate date = host.localDate(c.seconds);
    EXPECT_EQ(date.year, c.date.year);
    EXPECT_EQ(date.month, c.date.month);
    EXPECT_EQ(date.day, c.date.day);
  }
  // The bound is the midnight UTC that starts the day of the last row: 1766404800 - 43200.
  EXPECT_GT(host.now(), 1766361600);
  EXPECT_GT(host.freeMemory(), 0u);
}

TEST(WindowsHostDrivesTest, TheSystemDriveIsADriveAndPathsAreWindowsPaths) {
  WindowsHost host;
  std::string cwd = host.currentDirectory().text();
  ASSERT_GE(cwd.size(), 3u);
  EXPECT_EQ(cwd[1], ':');
  // Clearing bit 0x20 makes an ASCII letter upper case: 'c' (0x63) becomes 'C' (0x43).
  std::optional<HostPath> root = host.driveRoot(static_cast<char>(cwd[0] & ~0x20));
  ASSERT_TRUE(root);
  EXPECT_EQ(root->text().substr(1), ":\\");
  EXPECT_EQ(host.pathStyle().listSeparator, ';');
  std::optional<HostPath> real = host.realPath(HostPath(cwd));
  ASSERT_TRUE(real);
  EXPECT_EQ(real->text().substr(1, 2), ":\\");
}

}  // namespace
}  // namespace siftlist
