// Tests of the Windows host on a real (or Wine's) Windows: names as UTF-8, listings with
// aliases and attributes, the sharing a board needs, dates before 1970, and who an access
// list lets change a place.
#include "host/windows_host.h"

#include <gtest/gtest.h>
#include <windows.h>
// windows.h first: aclapi.h and sddl.h build on its types.
#include <aclapi.h>
#include <sddl.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace siftlist {
namespace {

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

// True for a name in the 8.3 form a file system gives as an entry's alias: up to eight
// characters, and up to three after one dot, none of them lower case or blank.
bool isAliasForm(std::string_view name) {
  std::size_t dot = name.find('.');
  std::string_view base = name.substr(0, dot);
  std::string_view extension = dot == std::string_view::npos ? "" : name.substr(dot + 1);
  auto plain = [](std::string_view part) {
    return std::none_of(part.begin(), part.end(),
                        [](char c) { return c == ' ' || c == '.' || (c >= 'a' && c <= 'z'); });
  };
  return !base.empty() && base.size() <= 8 && extension.size() <= 3 &&
         (dot == std::string_view::npos || !extension.empty()) && plain(base) && plain(extension);
}

// The value of a call that must succeed, or a failure of the test that names the refusal.
template <typename T>
T succeeded(IoResult<T> result) {
  EXPECT_TRUE(result) << (result || !result.error().refusal ? std::string()
                                                            : result.error().refusal->reason);
  if (!result)
    return T{};
  return std::move(*result);
}

class WindowsHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char temp[MAX_PATH + 1];
    ASSERT_GT(GetTempPathA(sizeof temp, temp), 0u);
    static int made = 0;
    folder_ = std::string(temp) + "siftlist-host-test-" + std::to_string(GetCurrentProcessId()) +
              "-" + std::to_string(++made);
    ASSERT_TRUE(CreateDirectoryA(folder_.c_str(), nullptr) != 0);
  }
  void TearDown() override {
    WIN32_FIND_DATAA found{};
    HANDLE search = FindFirstFileA((folder_ + "\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
      do {
        std::string name = found.cFileName;
        if (name == "." || name == "..")
          continue;
        std::string path = folder_ + "\\" + name;
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
          RemoveDirectoryA(path.c_str());
          continue;
        }
        SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileA(path.c_str());
      } while (FindNextFileA(search, &found) != 0);
      FindClose(search);
    }
    RemoveDirectoryA(folder_.c_str());
  }

  HostPath path(const std::string& name) const { return HostPath(folder_ + "\\" + name); }

  void write(const std::string& name, const std::string& content) {
    IoResult<std::unique_ptr<ByteSink>> sink = host_.createNew(path(name));
    ASSERT_TRUE(sink);
    ASSERT_TRUE((*sink)->write(content.data(), content.size()));
    ASSERT_TRUE((*sink)->sync());
    ASSERT_TRUE((*sink)->close());
  }

  std::vector<HostEntry> listing(const HostPath& directory) {
    return succeeded(host_.listDirectory(directory));
  }

  // How an open of `file` failed; none when it opened.
  std::optional<IoStatus> openFailure(const HostPath& file) {
    IoResult<std::unique_ptr<ByteSource>> source = host_.openRead(file);
    if (source)
      return std::nullopt;
    return source.error().status;
  }

  WindowsHost host_;
  std::string folder_;
};

TEST_F(WindowsHostTest, NamesCrossAsUtf8AndListingsCarryAliasesAndAttributes) {
  const std::string accented =
      "\xC3\x9C"
      "ber.txt";  // "Über.txt"
  write(accented, "u");
  write("longfilename.zip", "long");
  write("HIDDEN.ZIP", "h");
  ASSERT_TRUE(SetFileAttributesW(wide(path("HIDDEN.ZIP").text()).c_str(), FILE_ATTRIBUTE_HIDDEN) !=
              0);
  ASSERT_TRUE(CreateDirectoryW(wide(path("SUB").text()).c_str(), nullptr) != 0);

  std::vector<HostEntry> entries = listing(HostPath(folder_));
  std::sort(entries.begin(), entries.end(),
            [](const HostEntry& a, const HostEntry& b) { return a.name < b.name; });
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0].name, "HIDDEN.ZIP");
  ASSERT_TRUE(entries[0].attributes);
  EXPECT_NE(*entries[0].attributes & FILE_ATTRIBUTE_HIDDEN, 0u);
  EXPECT_EQ(entries[1].name, "SUB");
  EXPECT_EQ(entries[1].kind, EntryKind::kDirectory);
  ASSERT_TRUE(entries[1].attributes);
  EXPECT_EQ(*entries[1].attributes & FILE_ATTRIBUTE_DIRECTORY,
            static_cast<unsigned>(FILE_ATTRIBUTE_DIRECTORY));
  EXPECT_EQ(entries[2].name, "longfilename.zip");
  EXPECT_EQ(entries[2].kind, EntryKind::kFile);
  // The alias's form is the file system's own: LONGFI~1.ZIP on Windows, another on Wine.
  EXPECT_TRUE(isAliasForm(entries[2].shortName)) << entries[2].shortName;
  EXPECT_EQ(entries[3].name, accented);
  EXPECT_TRUE(host_.exists(path(accented)));
  EXPECT_TRUE(host_.stat(path("HIDDEN.ZIP")).hidden);
  EXPECT_FALSE(host_.stat(path(accented)).hidden);
  EXPECT_TRUE(host_.exists(path(entries[2].shortName)));
}

TEST_F(WindowsHostTest, OpensOnlyFilesAndReadsAtAnOffsetWithoutMoving) {
  write("DLOAD.LST", "0123456789");
  EXPECT_EQ(openFailure(HostPath(folder_)), IoStatus::kNotFound);
  EXPECT_EQ(openFailure(path("NONE.LST")), IoStatus::kNotFound);
  EXPECT_EQ(openFailure(path("NONE\\X.LST")), IoStatus::kNotFound);
  std::unique_ptr<ByteSource> source = succeeded(host_.openRead(path("dload.lst")));
  ASSERT_TRUE(source);
  char buffer[16];
  std::size_t got = succeeded(source->read(buffer, 3));
  EXPECT_EQ(std::string(buffer, got), "012");
  got = succeeded(source->readAt(7, buffer, sizeof buffer));
  EXPECT_EQ(std::string(buffer, got), "789");
  got = succeeded(source->read(buffer, sizeof buffer));
  EXPECT_EQ(std::string(buffer, got), "3456789");
  got = succeeded(source->read(buffer, sizeof buffer));
  EXPECT_EQ(got, 0u);
}

TEST_F(WindowsHostTest, RefusalsKeepThePathAndTheSystemsOwnWords) {
  std::vector<std::string> reasons;
  for (const HostPath& refused : {path("NONE.LST"), HostPath(folder_)}) {
    SCOPED_TRACE(refused.text());
    IoResult<std::unique_ptr<ByteSource>> source = host_.openRead(refused);
    ASSERT_FALSE(source);
    EXPECT_EQ(source.error().status, IoStatus::kNotFound);
    ASSERT_TRUE(source.error().refusal);
    EXPECT_EQ(source.error().refusal->path, refused);
    const std::string& reason = source.error().refusal->reason;
    // The system message, on one line: its own line end is not kept.
    EXPECT_FALSE(reason.empty());
    EXPECT_EQ(reason.find_first_of("\r\n"), std::string::npos) << reason;
    EXPECT_FALSE(reason.ends_with(' ')) << reason;
    reasons.push_back(reason);
  }
  EXPECT_NE(reasons[0], reasons[1]) << "a missing file and a folder are told apart";
}

TEST_F(WindowsHostTest, TheBoardKeepsWritingAndRenamingAFileSiftlistHasOpen) {
  write("DLOAD.LST", "entries\r\n");
  std::unique_ptr<ByteSource> source = succeeded(host_.openRead(path("DLOAD.LST")));
  ASSERT_TRUE(source);
  // A node that opens the download file to append, sharing it only for reading and writing.
  HANDLE node = CreateFileW(wide(path("DLOAD.LST").text()).c_str(), FILE_APPEND_DATA,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  EXPECT_NE(node, INVALID_HANDLE_VALUE) << GetLastError();
  if (node != INVALID_HANDLE_VALUE)
    CloseHandle(node);
  EXPECT_TRUE(host_.renameFile(path("DLOAD.LST"), path("MOVED.LST")));
  FileInfo moved = host_.stat(path("MOVED.LST"));
  EXPECT_EQ(moved.kind, EntryKind::kFile);
  EXPECT_EQ(moved.size, 9u);
}

TEST_F(WindowsHostTest, BackupLinkSharesTheFileAndRenameReplaces) {
  write("DLOAD.LST", "old");
  write("DOWNLOAD.$$$", "new");
  ASSERT_TRUE(host_.linkFile(path("DLOAD.LST"), path("DLOAD.OLD")));
  EXPECT_EQ(host_.stat(path("DLOAD.OLD")).inode, host_.stat(path("DLOAD.LST")).inode);
  ASSERT_TRUE(host_.renameFile(path("DOWNLOAD.$$$"), path("DLOAD.LST")));
  EXPECT_EQ(host_.stat(path("DLOAD.LST")).size, 3u);
  EXPECT_FALSE(host_.exists(path("DOWNLOAD.$$$")));
  EXPECT_TRUE(host_.removeFile(path("DOWNLOAD.$$$")));
  EXPECT_EQ(host_.stat(path("DLOAD.OLD")).kind, EntryKind::kFile);
}

TEST_F(WindowsHostTest, ALockedDownloadFileStaysReadableAndWritableForTheBoard) {
  write("DLOAD.LST", "entries\r\n");
  std::unique_ptr<ByteSource> first = succeeded(host_.openRead(path("DLOAD.LST")));
  std::unique_ptr<ByteSource> second = succeeded(host_.openRead(path("DLOAD.LST")));
  ASSERT_TRUE(first && second);
  ASSERT_EQ(first->lockExclusive(), LockResult::kLocked);
  EXPECT_EQ(second->lockExclusive(), LockResult::kBusy);
  // A node appends and reads as usual while the run holds its lock.
  std::unique_ptr<ByteSink> node = succeeded(host_.openAppend(path("DLOAD.LST")));
  ASSERT_TRUE(node);
  ASSERT_TRUE(node->write("more\r\n", 6));
  ASSERT_TRUE(node->sync());
  ASSERT_TRUE(node->close());
  char buffer[32];
  std::size_t got = succeeded(second->readAt(0, buffer, sizeof buffer));
  EXPECT_EQ(std::string(buffer, got), "entries\r\nmore\r\n");
  first.reset();
  EXPECT_EQ(second->lockExclusive(), LockResult::kLocked);
}

TEST_F(WindowsHostTest, WritersAreToldByAnOpenThatDeniesWriting) {
  write("DLOAD.LST", "entries\r\n");
  std::unique_ptr<ByteSource> source = succeeded(host_.openRead(path("DLOAD.LST")));
  ASSERT_TRUE(source);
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
  EXPECT_EQ(source->writers(), WriterState::kWriting);
  CloseHandle(writer);
  EXPECT_EQ(source->writers(), WriterState::kNone);
  CloseHandle(reader);
}

TEST_F(WindowsHostTest, WorkFilesAreCreatedNewAndAppendsLandAtTheEnd) {
  write("DOWNLOAD.$$$", "stale");
  EXPECT_FALSE(host_.createNew(path("DOWNLOAD.$$$")));
  ASSERT_TRUE(host_.removeFile(path("DOWNLOAD.$$$")));
  std::unique_ptr<ByteSink> sink = succeeded(host_.createNew(path("DOWNLOAD.$$$")));
  ASSERT_TRUE(sink);
  ASSERT_TRUE(sink->write("new\r\n", 5));
  FileInfo written = sink->describe();
  ASSERT_TRUE(sink->close());
  FileInfo named = host_.stat(path("DOWNLOAD.$$$"));
  EXPECT_TRUE(written.sameFile(named));
  EXPECT_EQ(named.size, 5u);
  EXPECT_GT(named.modified, 0);
  EXPECT_EQ(host_.entryInfo(path("DOWNLOAD.$$$")).kind, EntryKind::kFile);
  EXPECT_EQ(host_.entryInfo(path("NONE.$$$")).kind, EntryKind::kMissing);
  EXPECT_FALSE(host_.openAppend(path("NONE.$$$")));
  EXPECT_FALSE(host_.openAppend(HostPath(folder_)));
}

TEST_F(WindowsHostTest, OneRunAtATimeInAFolder) {
  ASSERT_EQ(host_.lockDirectory(HostPath(folder_)), LockResult::kLocked);
  // Another run is another process; another thread stands for it, as a mutex is held by the
  // thread that took it.
  LockResult other = LockResult::kLocked;
  std::string folder = folder_;
  std::thread([&] {
    WindowsHost second;
    other = second.lockDirectory(HostPath(folder));
  }).join();
  EXPECT_EQ(other, LockResult::kBusy);
}

// A folder that Windows marks read-only (every folder of a CD-ROM) is a folder like any
// other: listed as one, and listed in its turn. What the board's DOS view makes of its bits
// is that layer's to test.
TEST_F(WindowsHostTest, AReadOnlyFolderIsListedAsAFolder) {
  ASSERT_TRUE(CreateDirectoryW(wide(path("CDROM").text()).c_str(), nullptr) != 0);
  write("CDROM\\A.ZIP", "a");
  std::wstring folder = wide(path("CDROM").text());
  ASSERT_TRUE(SetFileAttributesW(folder.c_str(), FILE_ATTRIBUTE_READONLY) != 0);
  IoResult<std::vector<HostEntry>> listed = host_.listDirectory(HostPath(folder_));
  IoResult<std::vector<HostEntry>> listedInside = host_.listDirectory(path("CDROM"));
  SetFileAttributesW(folder.c_str(), FILE_ATTRIBUTE_NORMAL);
  DeleteFileW(wide(path("CDROM\\A.ZIP").text()).c_str());
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ((*listed)[0].name, "CDROM");
  EXPECT_EQ((*listed)[0].kind, EntryKind::kDirectory);
  ASSERT_TRUE((*listed)[0].attributes);
  // Windows keeps the read-only bit too; Wine does not keep it for a folder.
  EXPECT_EQ(*(*listed)[0].attributes & FILE_ATTRIBUTE_DIRECTORY,
            static_cast<unsigned>(FILE_ATTRIBUTE_DIRECTORY));
  ASSERT_TRUE(listedInside);
  ASSERT_EQ(listedInside->size(), 1u);
  EXPECT_EQ((*listedInside)[0].name, "A.ZIP");
  EXPECT_EQ((*listedInside)[0].kind, EntryKind::kFile);
}

// Names reach the file system whole: a trailing blank or dot is part of the name, and a
// path past 260 characters is one path.
TEST_F(WindowsHostTest, NamesKeepTrailingBlanksAndDotsAndLongPathsWork) {
  write("CNAMES", "the area file");
  EXPECT_EQ(openFailure(path("CNAMES  ")), IoStatus::kNotFound);
  EXPECT_EQ(openFailure(path("CNAMES.")), IoStatus::kNotFound);
  EXPECT_FALSE(host_.exists(path("CNAMES ")));
  EXPECT_EQ(openFailure(path("CNAMES")), std::nullopt);

  std::string deep;
  std::vector<std::string> made;
  for (int level = 0; level < 30; ++level) {
    deep += (level == 0 ? "" : "\\") + std::string("FOLDER") + std::to_string(level);
    made.push_back(deep);
    IoResult<std::vector<HostEntry>> missing = host_.listDirectory(path(deep));
    ASSERT_FALSE(missing);
    ASSERT_EQ(missing.error().status, IoStatus::kNotFound);
    ASSERT_TRUE(CreateDirectoryW(win32Wide(path(deep).text()).c_str(), nullptr) != 0);
  }
  ASSERT_GT(path(deep).text().size(), 260u);
  write(deep + "\\DEEP.ZIP", "deep");
  EXPECT_EQ(host_.stat(path(deep + "\\DEEP.ZIP")).size, 4u);
  EXPECT_EQ(listing(path(deep)).size(), 1u);
  EXPECT_TRUE(host_.removeFile(path(deep + "\\DEEP.ZIP")));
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
  EXPECT_GT(host.now(), 1766361600);
  EXPECT_GT(host.freeMemory(), 0u);
}

TEST(WindowsHostDrivesTest, TheSystemDriveIsADriveAndPathsAreWindowsPaths) {
  WindowsHost host;
  std::string cwd = host.currentDirectory().text();
  ASSERT_GE(cwd.size(), 3u);
  EXPECT_EQ(cwd[1], ':');
  std::optional<HostPath> root = host.driveRoot(static_cast<char>(cwd[0] & ~0x20));
  ASSERT_TRUE(root);
  EXPECT_EQ(root->text().substr(1), ":\\");
  EXPECT_EQ(host.pathStyle().listSeparator, ';');
  std::optional<HostPath> real = host.realPath(HostPath(cwd));
  ASSERT_TRUE(real);
  EXPECT_EQ(real->text().substr(1, 2), ":\\");
}

// The run's own account, and another, in the tables below.
constexpr wchar_t kOwnAccount[] = L"S-1-5-21-1-2-3-1001";

// A security descriptor made from its SDDL text, freed when it goes.
class Descriptor {
 public:
  explicit Descriptor(const std::wstring& sddl) {
    EXPECT_NE(ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                                   &descriptor_, nullptr),
              0)
        << "SDDL not taken, error " << GetLastError();
  }
  ~Descriptor() { LocalFree(descriptor_); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  PSECURITY_DESCRIPTOR get() const { return descriptor_; }

 private:
  PSECURITY_DESCRIPTOR descriptor_ = nullptr;
};

class Sid {
 public:
  explicit Sid(const wchar_t* text) { EXPECT_NE(ConvertStringSidToSidW(text, &sid_), 0); }
  ~Sid() { LocalFree(sid_); }
  Sid(const Sid&) = delete;
  Sid& operator=(const Sid&) = delete;
  PSID get() const { return sid_; }

 private:
  PSID sid_ = nullptr;
};

struct AccessCase {
  const wchar_t* sddl;
  bool elevatedRefuses;  // The verdict of a run as an administrator or SYSTEM.
  bool userRefuses;      // The verdict of a run as the board's own user, not elevated.
  const char* what;
};

// "0x1200a9" is read and run, "0x1301bf" modify (write, add, delete), FA full control; the
// own account is the run's, 1002 another. Folder and file rights share their bits.
const AccessCase kAccessCases[] = {
    {L"O:BAD:(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)", false, false,
     "administrators and SYSTEM change it, users read it"},
    {L"O:S-1-5-21-1-2-3-1001D:(A;;FA;;;SY)(A;;FA;;;S-1-5-21-1-2-3-1001)(A;;0x1200a9;;;WD)", false,
     false, "the run's own account owns it, everyone reads it"},
    {L"O:BAD:", false, false, "an empty list: the owner alone may change its permissions"},
    {L"O:BAD:(A;;FA;;;WD)", true, true, "everyone may do anything"},
    {L"O:BAD:(A;;GA;;;WD)", true, true, "everyone, by a generic right"},
    {L"O:BAD:(A;;0x2;;;WD)", true, true, "everyone may add a file"},
    {L"O:BA", true, true, "no access list at all"},
    {L"O:WDD:(A;;FA;;;SY)", true, true, "everyone owns it, so may change its permissions"},
    {L"O:BAD:(A;;0x1301bf;;;AU)", true, false, "authenticated users may modify it"},
    {L"O:BAD:(A;;0x4;;;AU)", true, false, "authenticated users may add a folder"},
    {L"O:BAD:(A;;GW;;;BU)", true, false, "users may write, by a generic right"},
    {L"O:BAD:(A;;SD;;;BG)", true, false, "guests may delete it"},
    {L"O:BAD:(A;;0x40;;;BU)", true, false, "users may delete what it holds"},
    {L"O:BAD:(A;;WD;;;IU)", true, false, "interactive users may change its permissions"},
    {L"O:BAD:(A;;WO;;;BU)", true, false, "users may take it over"},
    {L"O:BAD:(A;;FA;;;S-1-5-21-1-2-3-1002)", true, false, "another account has full control"},
    {L"O:S-1-5-21-1-2-3-1002D:(A;;FA;;;SY)", true, false,
     "another account owns it, so may change its permissions"},
    {L"O:S-1-5-21-1-2-3-1002D:(A;;FA;;;SY)(A;;0x1200a9;;;S-1-3-4)", false, false,
     "another account owns it, but OWNER RIGHTS lets the owner only read"},
    {L"O:S-1-5-21-1-2-3-1002D:(A;;FA;;;SY)(A;;FA;;;S-1-3-4)", true, false,
     "OWNER RIGHTS gives full control to another account that owns it"},
    {L"O:BAD:(A;;0x1200a9;;;BU)(A;;GA;;;CO)", false, false,
     "CREATOR OWNER is no account: it passes on to what is made inside"},
    {L"O:BAD:(A;OICIIO;FA;;;BU)", false, false, "users' rights pass only to what is made inside"},
    {L"O:BAD:(A;OICI;FA;;;BU)", true, false, "users' rights reach the folder and what is inside"},
    {L"O:BAD:(D;;0x1301bf;;;BU)(A;;0x1301bf;;;BU)", false, false,
     "users are denied modify before they are allowed it"},
    {L"O:BAD:(D;;FA;;;WD)(A;;FA;;;BU)(A;;FA;;;WD)", false, false,
     "everyone is denied what users and everyone are allowed after"},
    {L"O:BAD:(A;;0x1301bf;;;BU)(D;;0x1301bf;;;BU)", true, false,
     "users are allowed modify before they are denied it: the allowing entry counts"},
    {L"O:BAD:(D;;0x1301bf;;;AU)(A;;0x1301bf;;;BU)", true, false,
     "denied to authenticated users, allowed to users: a user who is not one may still write"},
    {L"O:BAD:(D;;0x2;;;BU)(A;;0x1301bf;;;BU)", true, false,
     "users are denied only adding files, and may still delete"},
};

TEST(WindowsAccessListTest,
     AnElevatedRunTrustsOnlyAdministratorsSystemAndItselfAUserRunAllButEveryone) {
  Sid own(kOwnAccount);
  for (const AccessCase& c : kAccessCases) {
    SCOPED_TRACE(c.what);
    Descriptor descriptor(c.sddl);
    EXPECT_EQ(othersCanChange(descriptor.get(), true, own.get()), c.elevatedRefuses);
    EXPECT_EQ(othersCanChange(descriptor.get(), false, own.get()), c.userRefuses);
  }
}

TEST(WindowsAccessListTest, AnElevatedRunWithoutItsOwnAccountTrustsOnlyAdministratorsAndSystem) {
  Descriptor descriptor(L"O:BAD:(A;;FA;;;SY)(A;;FA;;;BA)(A;;FA;;;S-1-5-21-1-2-3-1001)");
  Sid own(kOwnAccount);
  EXPECT_FALSE(othersCanChange(descriptor.get(), true, own.get()));
  EXPECT_TRUE(othersCanChange(descriptor.get(), true, nullptr));
}

// A null access list, which SDDL writes "D:NO_ACCESS_CONTROL" (Wine reads that as an empty
// list), made by hand.
TEST(WindowsAccessListTest, ANullAccessListLetsEveryoneWrite) {
  SECURITY_DESCRIPTOR descriptor{};
  ASSERT_NE(InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION), 0);
  ASSERT_NE(SetSecurityDescriptorDacl(&descriptor, TRUE, nullptr, FALSE), 0);
  Sid own(kOwnAccount);
  EXPECT_TRUE(othersCanChange(&descriptor, true, own.get()));
  EXPECT_TRUE(othersCanChange(&descriptor, false, own.get()));
}

// A folder made here, judged through the host: what its access list says, links followed,
// and nothing for a path that names nothing. Wine keeps its lists in the files' modes, so a
// list that lets everyone write is one it can keep.
TEST_F(WindowsHostTest, APlaceIsJudgedByItsOwnAccessList) {
  ASSERT_TRUE(CreateDirectoryW(win32Wide(folder_ + "\\own").c_str(), nullptr) != 0);
  ASSERT_TRUE(CreateDirectoryW(win32Wide(folder_ + "\\open").c_str(), nullptr) != 0);
  Descriptor everyone(L"D:P(A;OICI;FA;;;WD)");
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  PACL list = nullptr;
  ASSERT_NE(GetSecurityDescriptorDacl(everyone.get(), &present, &list, &defaulted), 0);
  std::wstring open = win32Wide(folder_ + "\\open");
  ASSERT_EQ(SetNamedSecurityInfoW(open.data(), SE_FILE_OBJECT,
                                  DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                  nullptr, nullptr, list, nullptr),
            static_cast<DWORD>(ERROR_SUCCESS));

  std::optional<AccessListVerdict> own = host_.judgeAccessList(path("own"));
  ASSERT_TRUE(own.has_value());
  EXPECT_FALSE(own->othersCanWrite);
  std::optional<AccessListVerdict> opened = host_.judgeAccessList(path("open"));
  ASSERT_TRUE(opened.has_value());
  EXPECT_TRUE(opened->othersCanWrite);
  EXPECT_EQ(opened->elevated, own->elevated);
  EXPECT_FALSE(host_.judgeAccessList(path("missing")).has_value());
  EXPECT_FALSE(host_.judgeAccessList(path("missing\\below")).has_value());
}

}  // namespace
}  // namespace siftlist
