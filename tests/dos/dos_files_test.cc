// Tests of the board's DOS view of the host: how DOS names reach host files through the
// drives, the search along PATH, DOS listings and sizes.
#include "dos/dos_files.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fake_host.h"

namespace siftlist {
namespace {

// Above the host everything speaks DOS names: the DOS view's operations on a name take no
// host path in its place.
template <typename Name>
concept RemovableBy = requires(DosFiles& files, Name name) {
  files.remove(name);
};
template <typename Name>
concept SizedBy = requires(DosFiles& files, Name name) {
  files.fileSize(name);
};
static_assert(RemovableBy<std::string_view> && !RemovableBy<HostPath> &&
              SizedBy<std::string_view> && !SizedBy<HostPath>);

std::string readAll(ByteSource& source) {
  std::string content;
  std::vector<char> block(4096);
  for (;;) {
    IoResult<std::size_t> got = source.read(block.data(), block.size());
    if (!got || *got == 0)
      return content;
    content.append(block.data(), *got);
  }
}

// What opening a DOS name reads, "(no file)" when the open fails, or the status and message
// of the failure that ends the run.
std::string opened(DosFiles& files, std::string_view name) {
  DosResult<std::unique_ptr<ByteSource>> source = files.openRead(name);
  if (!source) {
    const std::optional<Failure>& setup = source.error().setup;
    return setup ? std::to_string(setup->status) + failureText(*setup) : "(no file)";
  }
  return readAll(**source);
}

constexpr const char* kDriveDUnmapped =
    "255\n ERROR: Drive D: is not mapped. Set SIFTLIST_DRIVE_D to its directory.\n";
constexpr const char* kDriveCUnmapped =
    "255\n ERROR: Drive C: is not mapped. Set SIFTLIST_DRIVE_C to its directory.\n";

// The board tree for the name rules; every file holds its own host path.
void addNameTree(FakeHost& host) {
  for (const char* path :
       {"/srv/bbs/pcb/dir.lst", "/srv/bbs/pcb/sub/note.txt", "/srv/bbs/files/ABC.ZIP",
        "/srv/bbs/files/abc.zip", "/srv/bbs/files/Dl1/x.zip", "/srv/bbs/files/dl1/x.zip",
        "/srv/pcb/dir.lst", "/srv/bb/DIR.LST", "/home/op/dir.lst"})
    host.addFile(path, path);
  host.addLink("/link/bbs", "/srv/bbs");
}

struct NameCase {
  const char* drives;
  const char* cwd;
  const char* name;
  const char* opens;  // The host file read, or "(no file)".
};

constexpr NameCase kNameCases[] = {
    // Drives, either case of the letter, both separators.
    {"C=/srv/bbs", "/srv/bbs/pcb", "C:\\PCB\\DIR.LST", "/srv/bbs/pcb/dir.lst"},
    {"C=/srv/bbs", "/srv/bbs/pcb", "c:\\pcb\\dir.lst", "/srv/bbs/pcb/dir.lst"},
    {"C=/srv/bbs", "/srv/bbs/pcb", "C:/PCB/DIR.LST", "/srv/bbs/pcb/dir.lst"},
    {"C=/srv/bbs", "/srv/bbs/pcb", "C:\\PCB/SUB\\NOTE.TXT", "/srv/bbs/pcb/sub/note.txt"},
    // A drive without a directory is a setup mistake, not an empty drive: the run ends.
    {"C=/srv/bbs", "/srv/bbs/pcb", "D:\\PCB\\DIR.LST", kDriveDUnmapped},
    {"C=/srv/bbs", "/srv/bbs/pcb", "d:dir.lst", kDriveDUnmapped},
    {"c=/srv/bbs", "/srv/bbs/pcb", "C:\\PCB\\DIR.LST", kDriveCUnmapped},  // Upper case only.
    {"C=", "/srv/bbs/pcb", "C:\\PCB\\DIR.LST", kDriveCUnmapped},          // Empty is unset.
    {"C=/srv/nowhere", "/srv/bbs/pcb", "C:\\PCB\\DIR.LST",
     "255\n ERROR: SIFTLIST_DRIVE_C is not a directory: /srv/nowhere\n"},
    {"C=pcb/dir.lst", "/srv/bbs", "C:\\PCB\\DIR.LST",
     "255\n ERROR: SIFTLIST_DRIVE_C is not a directory: pcb/dir.lst\n"},
    {"C=/srv/bbs;D=/nowhere", "/srv/bbs/pcb", "C:\\PCB\\DIR.LST", "/srv/bbs/pcb/dir.lst"},
    {"C=/srv/bbs", "/srv/bbs/pcb", "DIR.LST", "/srv/bbs/pcb/dir.lst"},  // No drive, no check.
    {"C=bbs", "/srv", "C:\\PCB\\DIR.LST", "/srv/bbs/pcb/dir.lst"},      // Relative to the start.
    // X:rest without a separator.
    {"C=/srv/bbs", "/srv/bbs/pcb", "C:DIR.LST", "/srv/bbs/pcb/dir.lst"},
    {"C=/srv/bbs", "/home/op", "C:PCB\\DIR.LST", "/srv/bbs/pcb/dir.lst"},
    {"C=/srv/bbs", "/home/op", "C:DIR.LST", "(no file)"},
    {"C=/srv/bb", "/srv/bbs/pcb", "C:DIR.LST", "/srv/bb/DIR.LST"},         // Whole components only.
    {"C=/link/bbs", "/srv/bbs/pcb", "C:DIR.LST", "/srv/bbs/pcb/dir.lst"},  // Real paths.
    // A rooted name: the current drive, the longest that holds the current directory.
    {"C=/srv/bbs", "/srv/bbs/pcb", "\\PCB\\DIR.LST", "/srv/bbs/pcb/dir.lst"},
    {"C=/srv", "/srv/bbs/pcb", "\\PCB\\DIR.LST", "/srv/pcb/dir.lst"},
    {"C=/srv;D=/srv/bbs", "/srv/bbs/pcb", "\\PCB\\DIR.LST", "/srv/bbs/pcb/dir.lst"},
    {"C=/srv/bbs;D=/srv", "/srv/bbs/pcb", "\\PCB\\DIR.LST", "/srv/bbs/pcb/dir.lst"},
    {"C=/link/bbs", "/srv/bbs/pcb", "\\PCB\\DIR.LST", "/srv/bbs/pcb/dir.lst"},
    {"C=/srv/bbs", "/home/op", "\\SRV\\BBS\\PCB\\DIR.LST", "/srv/bbs/pcb/dir.lst"},
    {"C=/srv/bb", "/srv/bbs/pcb", "\\SRV\\BBS\\PCB\\DIR.LST", "/srv/bbs/pcb/dir.lst"},
    {"", "/srv/bbs/pcb", "/SRV/BBS/PCB/DIR.LST", "(no file)"},  // A host path as it stands.
    {"", "/srv/bbs/pcb", "/srv/bbs/pcb/dir.lst", "/srv/bbs/pcb/dir.lst"},
    // Relative names.
    {"C=/srv/bbs", "/srv/bbs/pcb", "DIR.LST", "/srv/bbs/pcb/dir.lst"},
    {"C=/srv/bbs", "/srv/bbs/pcb", "..\\FILES\\abc.zip", "/srv/bbs/files/abc.zip"},
    {"C=/srv/bbs", "/srv/bbs/pcb", ".\\SUB\\..\\DIR.LST", "/srv/bbs/pcb/dir.lst"},
    // Each component exact first, else the first that differs only in case, in byte order.
    {"C=/srv/bbs", "/srv/bbs/pcb", "C:\\FILES\\ABC.ZIP", "/srv/bbs/files/ABC.ZIP"},
    {"C=/srv/bbs", "/srv/bbs/pcb", "C:\\FILES\\abc.zip", "/srv/bbs/files/abc.zip"},
    {"C=/srv/bbs", "/srv/bbs/pcb", "C:\\FILES\\Abc.Zip", "/srv/bbs/files/ABC.ZIP"},
    {"C=/srv/bbs", "/srv/bbs/pcb", "C:\\FILES\\DL1\\X.ZIP", "/srv/bbs/files/Dl1/x.zip"},
    {"C=/srv/bbs", "/srv/bbs/pcb", "C:\\FILES\\dl1\\X.ZIP", "/srv/bbs/files/dl1/x.zip"},
    // Only plain files open.
    {"C=/srv/bbs", "/srv/bbs/pcb", "C:\\PCB", "(no file)"},
    {"C=/srv/bbs", "/srv/bbs/pcb", "C:\\PCB\\NONE.LST", "(no file)"},
};

TEST(DosFilesTest, NamesReachHostFilesByTheDriveAndCaseRules) {
  for (const NameCase& row : kNameCases) {
    SCOPED_TRACE(std::string(row.drives) + " in " + row.cwd + ": " + row.name);
    FakeHost host;
    addNameTree(host);
    mapDrives(host, row.drives);
    host.cwd = row.cwd;
    DosFiles files(host);
    EXPECT_EQ(opened(files, row.name), row.opens);
  }
}

TEST(DosFilesTest, CreatedFileTakesAnExistingEntrysName) {
  FakeHost host;
  mapDrives(host, "C=/srv/bbs");
  host.cwd = "/srv/bbs/pcb";
  host.addFile("/srv/bbs/pcb/dload.old", "previous backup");
  host.addDirectory("/srv/bbs/files/Dl1");
  DosFiles files(host);
  for (const char* name : {"C:\\PCB\\DLOAD.OLD", "C:\\PCB\\NEW.TXT", "C:\\FILES\\DL1\\NEW.TXT"}) {
    if (DosResult<std::unique_ptr<ByteSink>> sink = files.createNew(name)) {
      EXPECT_TRUE((*sink)->close());
    }
  }
  EXPECT_EQ(host.operations,
            (std::vector<std::string>{
                "remove /srv/bbs/pcb/dload.old", "create /srv/bbs/pcb/dload.old",
                "close /srv/bbs/pcb/dload.old", "remove /srv/bbs/pcb/NEW.TXT",
                "create /srv/bbs/pcb/NEW.TXT", "close /srv/bbs/pcb/NEW.TXT",
                "remove /srv/bbs/files/Dl1/NEW.TXT", "create /srv/bbs/files/Dl1/NEW.TXT",
                "close /srv/bbs/files/Dl1/NEW.TXT"}));
  EXPECT_EQ(host.fileContent("/srv/bbs/pcb/dload.old"), "");  // A new, empty file.
}

// Whatever a work file's name holds is put aside, never written through: a link to a file
// elsewhere, a hard link, a FIFO, a file another process keeps open. A directory stays.
TEST(DosFilesTest, WorkFilesAreCreatedAfresh) {
  FakeHost host;
  mapDrives(host, "C=/srv/bbs");
  host.cwd = "/srv/bbs/pcb";
  host.addFile("/etc/shadow", "secret");
  host.setAccess("/etc/shadow", 0600, 0, 0);
  host.addLink("/srv/bbs/pcb/download.$$$", "/etc/shadow");
  host.addHardLink("/srv/bbs/pcb/DLX.$$$", "/etc/shadow");
  host.addSpecial("/srv/bbs/pcb/DLX.SRT");
  host.addFile("/srv/bbs/pcb/OTHER.$$$", "planted");
  IoResult<std::unique_ptr<ByteSource>> planted = host.openRead(HostPath("/srv/bbs/pcb/OTHER.$$$"));
  ASSERT_TRUE(planted);
  DosFiles files(host);
  for (const char* name : {"DOWNLOAD.$$$", "DLX.$$$", "DLX.SRT", "OTHER.$$$"}) {
    SCOPED_TRACE(name);
    DosResult<std::unique_ptr<ByteSink>> sink = files.createNew(name);
    ASSERT_TRUE(sink);
    ASSERT_TRUE((*sink)->write("board data", 10));
    EXPECT_TRUE((*sink)->close());
    HostPath path = *files.hostPath(name);
    EXPECT_EQ(host.entryInfo(path).kind, EntryKind::kFile);  // Not a link any more.
    EXPECT_EQ(host.stat(path).mode, 0600u);
    EXPECT_EQ(host.fileContent(path.text()), "board data");
  }
  EXPECT_EQ(host.fileContent("/etc/shadow"), "secret");
  EXPECT_EQ(host.stat(HostPath("/etc/shadow")).mode, 0600u);
  std::array<char, 16> bytes{};
  IoResult<std::size_t> got = (*planted)->read(bytes.data(), bytes.size());
  ASSERT_TRUE(got);
  EXPECT_EQ(std::string(bytes.data(), *got), "planted");  // Its holder sees none of the data.

  ASSERT_TRUE(host.removeFile(HostPath("/srv/bbs/pcb/DLX.SRT")));
  host.addDirectory("/srv/bbs/pcb/DLX.SRT");
  EXPECT_FALSE(files.createNew("DLX.SRT"));
  EXPECT_TRUE(host.exists(HostPath("/srv/bbs/pcb/DLX.SRT")));
}

// Someone who can write the working directory puts a list of their own under a work file's
// name between its write and its next use: it is neither read nor renamed into use.
TEST(DosFilesTest, WorkFileIsUsedOnlyWhileItIsTheFileWritten) {
  enum class Plant { kNone, kFile, kLink, kRenamedOver };
  for (Plant plant : {Plant::kNone, Plant::kFile, Plant::kLink, Plant::kRenamedOver}) {
    SCOPED_TRACE(static_cast<int>(plant));
    FakeHost host;
    mapDrives(host, "C=/srv/bbs");
    host.cwd = "/srv/bbs/pcb";
    host.addFile("/srv/bbs/pcb/PLANTED", "ANY.ZIP      ");
    DosFiles files(host);
    for (const char* name : {"DLX.$$$", "DLX.SRT"}) {
      DosResult<std::unique_ptr<ByteSink>> sink = files.createNew(name);
      ASSERT_TRUE(sink);
      ASSERT_TRUE((*sink)->write("FILE.ZIP     ", 13));
      ASSERT_TRUE((*sink)->close());
    }
    switch (plant) {
      case Plant::kNone:
        break;
      case Plant::kFile:
        host.addFile("/srv/bbs/pcb/DLX.SRT", "ANY.ZIP      ");
        break;
      case Plant::kLink:
        ASSERT_TRUE(host.removeFile(HostPath("/srv/bbs/pcb/DLX.SRT")));
        host.addLink("/srv/bbs/pcb/DLX.SRT", "/srv/bbs/pcb/PLANTED");
        break;
      case Plant::kRenamedOver:
        ASSERT_TRUE(
            host.renameFile(HostPath("/srv/bbs/pcb/PLANTED"), HostPath("/srv/bbs/pcb/DLX.SRT")));
        break;
    }
    bool planted = plant != Plant::kNone;
    EXPECT_EQ(files.openRead("DLX.SRT").has_value(), !planted);
    EXPECT_TRUE(files.remove("DLX.$$$"));
    EXPECT_EQ(files.rename("DLX.SRT", "DLX.$$$").has_value(), !planted);
    // The list under the name at the end is read only when it is the one written.
    host.addFile("/srv/bbs/pcb/DLX.$$$", planted ? "ANY.ZIP      " : "FILE.ZIP     ");
    EXPECT_FALSE(files.openRead("DLX.$$$"));
  }
}

TEST(DosFilesTest, DotDotStopsAtTheDrivesRoot) {
  FakeHost host;
  mapDrives(host, "C=/srv/bbs");
  host.addDirectory("/srv/bbs/pcb");
  host.cwd = "/srv/bbs/pcb";
  DosFiles files(host);
  struct DotCase {
    const char* name;
    const char* path;
  };
  constexpr DotCase kCases[] = {
      {"C:\\..\\..\\etc\\passwd", "/srv/bbs/etc/passwd"},
      {"C:\\PCB\\..\\FILES", "/srv/bbs/FILES"},
      {"..\\..\\..\\etc", "/srv/bbs/etc"},
      {"\\..\\etc", "/srv/bbs/etc"},
      {"C:..\\..\\X", "/srv/bbs/X"},
      {"/srv/bbs/../etc", "/srv/bbs/../etc"},  // A host path stands as written.
  };
  for (const DotCase& row : kCases) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(files.hostPath(row.name).value_or(HostPath("(none)")).text(), row.path);
  }
  FakeHost unmapped;
  unmapped.cwd = "/home/sysop";
  DosFiles plain(unmapped);
  EXPECT_EQ(plain.hostPath("..\\..\\..\\etc").value_or(HostPath("(none)")).text(), "/etc");
}

TEST(DosFilesTest, RemovingWhatIsNotThereIsNoError) {
  FakeHost host;
  mapDrives(host, "C=/srv/bbs");
  host.cwd = "/srv/bbs/pcb";
  host.addFile("/srv/bbs/pcb/dlx.$$$", "A.ZIP\r\n");
  DosFiles files(host);
  EXPECT_TRUE(files.remove("DLX.SRT"));
  EXPECT_TRUE(files.remove("DLX.$$$"));
  EXPECT_FALSE(host.hasFile("/srv/bbs/pcb/dlx.$$$"));
}

struct LocateCase {
  const char* path;  // PATH, or nullptr when unset.
  const char* name;
  const char* found;  // The full path, or "(none)".
};

// The current directory is /srv/bbs/pcb, inside drive C (/srv/bbs).
constexpr LocateCase kLocateCases[] = {
    // The name as written first, its full path normalised.
    {"/opt/a", "pcboard.dat", "/srv/bbs/pcb/PCBOARD.DAT"},
    {"/opt/a", "..\\PCB\\.\\pcboard.dat", "/srv/bbs/pcb/PCBOARD.DAT"},
    {"/opt/a", "C:\\PCB\\..\\PCB\\PCBOARD.DAT", "/srv/bbs/pcb/PCBOARD.DAT"},
    {"/opt/a", "/opt/b/X.PTH", "/opt/b/X.PTH"},
    {"/opt/a", "DIRLIST.PTH", "/srv/bbs/pcb/dirlist.pth"},  // As written before PATH.
    // Then the last component along PATH, in order, matched without case.
    {"/opt/a:/opt/b", "x.pth", "/opt/a/x.pth"},
    {"/opt/b:/opt/a", "x.pth", "/opt/b/X.PTH"},
    {"/opt/none:/opt/b", "SUB\\ONLY.PTH", "/opt/b/only.pth"},
    {"/opt/none:/opt/b", "D:\\NOWHERE\\X.PTH", "/opt/b/X.PTH"},  // Unmapped drive.
    {"/opt/none:/opt/b", "C:ONLY.PTH", "/opt/b/only.pth"},
    {"//opt//b/:/opt/a", "X.PTH", "/opt/b/X.PTH"},
    // Empty and relative PATH entries are relative to the current directory.
    {"/opt/none::/opt/b", "SUB\\DIRLIST.PTH", "/srv/bbs/pcb/dirlist.pth"},
    {"/opt/none:/opt/b:", "SUB\\DIRLIST.PTH", "/srv/bbs/pcb/dirlist.pth"},
    {"tools:/opt/b", "SUB\\X.PTH", "/srv/bbs/pcb/tools/x.pth"},
    {"./tools/../tools/:/opt/b", "X.PTH", "/srv/bbs/pcb/tools/x.pth"},
    {"../pcb/tools", "X.PTH", "/srv/bbs/pcb/tools/x.pth"},
    // Not found.
    {"/opt/b", "SUB\\DIRLIST.PTH", "(none)"},
    {"/opt/a:/opt/b", "MISSING.PTH", "(none)"},
    {nullptr, "SUB\\DIRLIST.PTH", "(none)"},  // No PATH, no PATH directories.
    {"/opt/a:/opt/b", "*.PTH", "(none)"},     // A wildcard is never found.
    {"/opt/a:/opt/b", "X?PTH", "(none)"},
    {"/opt/a:/opt/b", "X.PT?", "(none)"},
    {"/opt/a:/opt/b", "C:\\PCB\\PCBOARD.*", "(none)"},
};

TEST(DosFilesTest, LocateTriesTheNameThenPath) {
  for (const LocateCase& row : kLocateCases) {
    SCOPED_TRACE(std::string(row.path == nullptr ? "(unset)" : row.path) + ": " + row.name);
    FakeHost host;
    mapDrives(host, "C=/srv/bbs");
    host.cwd = "/srv/bbs/pcb";
    host.addFile("/srv/bbs/pcb/PCBOARD.DAT", "");
    host.addFile("/srv/bbs/pcb/dirlist.pth", "");
    host.addFile("/srv/bbs/pcb/tools/x.pth", "");
    host.addFile("/opt/a/x.pth", "");
    host.addFile("/opt/b/X.PTH", "");
    host.addFile("/opt/b/only.pth", "");
    host.addDirectory("/opt/none");
    if (row.path != nullptr)
      host.env["PATH"] = row.path;
    DosFiles files(host);
    EXPECT_EQ(files.locate(row.name).value_or(HostPath("(none)")).text(), row.found);
  }
}

// The file areas for the listing rules; `cwd` is /srv/bbs/files, inside drive C.
void addListingTree(FakeHost& host) {
  mapDrives(host, "C=/srv/bbs");
  host.cwd = "/srv/bbs/files";
  host.addFile("/srv/bbs/FILES.BBS", "");
  host.addDirectory("/srv/bbs/filesx");
  host.addFile("/srv/bbs/files/file.zip", "abcde");
  host.addFile("/srv/bbs/files/File.Zip", "abc");
  host.addFile("/srv/bbs/files/readme", "");
  host.addFile("/srv/bbs/files/abcdefgh.txt", "");
  host.addFile("/srv/bbs/files/a.b", "");
  host.addFile("/srv/bbs/files/z.zip", "zz");
  host.addFile("/srv/bbs/files/_.zip", "");
  host.addFile("/srv/bbs/files/\x80.zip", "");
  // Names a DOS listing cannot give.
  host.addFile("/srv/bbs/files/longfilename.zip", "1234567");
  host.addFile("/srv/bbs/files/abcdefghi.txt", "");
  host.addFile("/srv/bbs/files/x.html", "");
  host.addFile("/srv/bbs/files/a.b.c", "");
  host.addFile("/srv/bbs/files/x.", "");
  host.addFile("/srv/bbs/files/.hidden", "h");
  host.addFile("/srv/bbs/files/.z", "");
  host.addFile("/srv/bbs/files/has sp.z", "");
  host.addFile("/srv/bbs/files/tab\t.z", "");
  host.addFile("/srv/bbs/files/del\x7f.z", "");
  host.addDirectory("/srv/bbs/files/.hiddir");
  host.addDirectory("/srv/bbs/files/long_directory");
  // Directories and links.
  host.addFile("/srv/bbs/files/sub/inner.zip", "");
  host.addLink("/srv/bbs/files/dirlink", "/srv/bbs/files/sub");
  host.addLink("/srv/bbs/files/link.zip", "z.zip");
  host.addLink("/srv/bbs/files/dangle.zip", "/nowhere/gone.zip");
}

// A listing as text: each entry's name and attribute byte on a line.
std::string listed(DosFiles& files, std::string_view pattern, ListFilter filter) {
  std::vector<DosEntry> entries{{"LEFT OVER", 99}};
  if (!files.list(pattern, filter, entries))
    return "(error)";
  std::string text;
  for (const DosEntry& entry : entries)
    text += entry.name + " " + std::to_string(entry.attribute) + "\n";
  return text;
}

constexpr ListFilter kPlain = ListFilter::kPlainFiles;
constexpr ListFilter kDirs = ListFilter::kWithDirectories;

struct ListCase {
  const char* pattern;
  ListFilter filter;
  const char* entries;
};

constexpr ListCase kListCases[] = {
    {"C:\\FILES\\*.*", kPlain,
     "A.B 0\nABCDEFGH.TXT 0\nFILE.ZIP 0\nFILE.ZIP 0\nLINK.ZIP 0\nREADME 0\nZ.ZIP 0\n_.ZIP 0\n"
     "\x80.ZIP 0\n"},
    {"C:\\FILES\\*.*", kDirs,
     "A.B 0\nABCDEFGH.TXT 0\nDIRLINK 16\nFILE.ZIP 0\nFILE.ZIP 0\nLINK.ZIP 0\nREADME 0\n"
     "SUB 16\nZ.ZIP 0\n_.ZIP 0\n\x80.ZIP 0\n"},
    {"c:/files/*.*", kPlain,
     "A.B 0\nABCDEFGH.TXT 0\nFILE.ZIP 0\nFILE.ZIP 0\nLINK.ZIP 0\nREADME 0\nZ.ZIP 0\n_.ZIP 0\n"
     "\x80.ZIP 0\n"},
    {"*.*", kPlain,
     "A.B 0\nABCDEFGH.TXT 0\nFILE.ZIP 0\nFILE.ZIP 0\nLINK.ZIP 0\nREADME 0\nZ.ZIP 0\n_.ZIP 0\n"
     "\x80.ZIP 0\n"},
    {"C:*.ZIP", kPlain, "FILE.ZIP 0\nFILE.ZIP 0\nLINK.ZIP 0\nZ.ZIP 0\n_.ZIP 0\n\x80.ZIP 0\n"},
    // Base name and extension matched apart, without case.
    {"C:\\FILES\\*.zip", kPlain,
     "FILE.ZIP 0\nFILE.ZIP 0\nLINK.ZIP 0\nZ.ZIP 0\n_.ZIP 0\n\x80.ZIP 0\n"},
    {"C:\\FILES\\f*.*", kPlain, "FILE.ZIP 0\nFILE.ZIP 0\n"},
    {"C:\\FILES\\?.ZIP", kPlain, "Z.ZIP 0\n_.ZIP 0\n\x80.ZIP 0\n"},
    {"C:\\FILES\\*", kDirs, "DIRLINK 16\nREADME 0\nSUB 16\n"},
    {"C:\\FILES\\*.?", kPlain, "A.B 0\nREADME 0\n"},
    {"C:\\FILES\\README.*", kPlain, "README 0\n"},
    {"C:\\FILES\\file.zip", kPlain, "FILE.ZIP 0\nFILE.ZIP 0\n"},
    {"C:\\FILES\\SUB", kPlain, ""},
    {"C:\\FILES\\SUB", kDirs, "SUB 16\n"},
    {"C:\\FILES\\LONGFILENAME.ZIP", kPlain, ""},
    {"C:\\FILES\\DANGLE.ZIP", kPlain, ""},
    // A pattern without a separator lists the directory above.
    {"C:\\FILES*.*", kPlain, "FILES.BBS 0\n"},
    {"C:\\FILES*.*", kDirs, "FILES 16\nFILES.BBS 0\nFILESX 16\n"},
    // Wildcards only in the last component; links to directories are followed.
    {"C:\\F*\\*.*", kPlain, ""},
    {"C:\\FILES\\SUB\\*.*", kPlain, "INNER.ZIP 0\n"},
    {"C:\\FILES\\DIRLINK\\*.*", kPlain, "INNER.ZIP 0\n"},
    // Nothing there: empty, silently.
    {"C:\\NOPE\\*.*", kPlain, ""},
    {"C:\\FILES\\FILE.ZIP\\*.*", kPlain, ""},
};

// What a size that failed gives in place of one, so that it compares unequal to any size.
constexpr std::int64_t kNoSize = -2;

TEST(DosFilesTest, ABoardFileIsJudgedOnceAndReachedByTheHostPathsItResolvedTo) {
  // The name matches a link without case; the file behind it lies in another directory.
  FakeHost host;
  host.env["SIFTLIST_DRIVE_C"] = "/b";
  host.cwd = "/b/PCB";
  host.addFile("/data/lists/DLOAD.LST", "1,D,01-14-1993,1,A.ZIP\r\n");
  host.addLink("/b/PCB/dload.lst", "/data/lists/DLOAD.LST");
  DosFiles files(host);
  Outcome<OpenedBoardFile> opened = files.openBoardFile("C:\\PCB\\DLOAD.LST");
  ASSERT_TRUE(opened);
  const BoardFile& board = opened->file;
  EXPECT_EQ(board.name, "C:\\PCB\\DLOAD.LST");
  EXPECT_EQ(board.path.text(), "/b/PCB/dload.lst");
  EXPECT_EQ(board.target.text(), "/data/lists/DLOAD.LST");
  EXPECT_EQ(board.directory.text(), "/data/lists");
  EXPECT_TRUE(board.identity.sameFile(host.entryInfo(HostPath("/data/lists/DLOAD.LST"))));
  // Both directories are held and judged, the link's first.
  EXPECT_EQ(host.held, (std::vector<std::string>{"/b/PCB", "/data/lists"}));
  char bytes[64] = {};
  IoResult<std::size_t> got = opened->source->readAt(0, bytes, sizeof bytes);
  ASSERT_TRUE(got);
  EXPECT_EQ(std::string(bytes, *got), "1,D,01-14-1993,1,A.ZIP\r\n");

  // Appends go to the file behind the link, and only while it is the file expected.
  DosResult<std::unique_ptr<ByteSink>> appended = files.openAppend(board, board.identity);
  ASSERT_TRUE(appended);
  ASSERT_TRUE((*appended)->write("2\r\n", 3));
  ASSERT_TRUE((*appended)->close());
  EXPECT_EQ(host.fileContent("/data/lists/DLOAD.LST"), "1,D,01-14-1993,1,A.ZIP\r\n2\r\n");
  host.addFile("/data/lists/DLOAD.LST", "planted\r\n");
  EXPECT_FALSE(files.openAppend(board, board.identity));
  EXPECT_EQ(host.fileContent("/data/lists/DLOAD.LST"), "planted\r\n");
}

TEST(DosFilesTest, ABoardFileThatCannotBeHadEndsTheRunAsTheOpenSays) {
  struct Row {
    const char* what;
    std::vector<const char*> hostNames;
    const char* name;
    const char* err;
  };
  const std::vector<Row> rows = {
      {"missing",
       {},
       "C:\\PCB\\DLOAD.LST",
       "\n ERROR: Could not open file: C:\\PCB\\DLOAD.LST\n"
       "  /b/PCB/DLOAD.LST: No such file or directory\n"},
      {"two answer",
       {"dload.lst", "DLOAD.LST"},
       "C:\\PCB\\DLOAD.LST",
       "\n ERROR: Two files answer to C:\\PCB\\DLOAD.LST: DLOAD.LST, dload.lst\n"},
      {"no drive",
       {"DLOAD.LST"},
       "D:\\DLOAD.LST",
       "\n ERROR: Drive D: is not mapped. Set SIFTLIST_DRIVE_D to its directory.\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    FakeHost host;
    host.env["SIFTLIST_DRIVE_C"] = "/b";
    host.addDirectory("/b/PCB");
    for (const char* name : row.hostNames)
      host.addFile(std::string("/b/PCB/") + name, "");
    DosFiles files(host);
    Outcome<OpenedBoardFile> opened = files.openBoardFile(row.name);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().status, 255);
    EXPECT_EQ(failureText(opened.error()), row.err);
    EXPECT_EQ(host.held, std::vector<std::string>{}) << "nothing is judged of a file not had";
  }
}

TEST(DosFilesTest, NameWithANulByteNamesNoHostFile) {
  // Cut at the NUL, each name would reach a file that is there; whole, it names none.
  FakeHost host;
  host.cwd = "/b";
  host.addFile("/b/DLOAD", "entries");
  host.addFile("/b/FILES/A.ZIP", "zip");
  DosFiles files(host);
  const std::string name("DLOAD\0.LST", 10);
  DosResult<std::unique_ptr<ByteSource>> source = files.openRead(name);
  ASSERT_FALSE(source);
  EXPECT_EQ(source.error().status, IoStatus::kNotFound);
  DosResult<std::unique_ptr<ByteSink>> sink = files.createNew(name);
  ASSERT_FALSE(sink);
  EXPECT_EQ(sink.error().status, IoStatus::kNotFound);
  EXPECT_EQ(files.fileSize(name).value_or(kNoSize), -1);
  EXPECT_FALSE(files.locate(name));
  DosResult<HostPath> behind = files.hostPath(name);
  ASSERT_FALSE(behind);
  EXPECT_FALSE(behind.error().setup);
  std::vector<DosEntry> entries;
  EXPECT_TRUE(files.list(std::string("FILES\0\\*.*", 10), ListFilter::kPlainFiles, entries));
  EXPECT_TRUE(entries.empty());
  EXPECT_EQ(host.fileContent("/b/DLOAD"), "entries");
  EXPECT_TRUE(host.hasFile("/b/FILES/A.ZIP"));
}

TEST(DosFilesTest, ListsAsADosListing) {
  FakeHost host;
  addListingTree(host);
  DosFiles files(host);
  for (const ListCase& row : kListCases) {
    SCOPED_TRACE(std::string(row.pattern) + (row.filter == kDirs ? " with directories" : ""));
    EXPECT_EQ(listed(files, row.pattern, row.filter), row.entries);
  }
}

TEST(DosFilesTest, UnreadableDirectoryIsAnError) {
  FakeHost host;
  addListingTree(host);
  host.failures.insert("list /srv/bbs/files");
  DosFiles files(host);
  EXPECT_EQ(listed(files, "C:\\FILES\\*.*", kPlain), "(error)");
  // Only that directory: one below it, named as the host names it, still lists.
  EXPECT_EQ(listed(files, "C:\\FILES\\sub\\*.*", kPlain), "INNER.ZIP 0\n");
}

// The failure that ends the run for a DOS name's drive, as the error of an operation on it
// carries it; none when the operation did not fail so.
template <typename T>
std::optional<Failure> setupOf(DosResult<T>&& result) {
  return result ? std::nullopt : std::move(result).error().setup;
}

TEST(DosFilesTest, UnmappedDriveEndsTheRunAtEachKindOfFirstUse) {
  struct Use {
    const char* what;
    std::optional<Failure> (*use)(DosFiles& files);
  };
  const Use kUses[] = {
      {"create", [](DosFiles& files) { return setupOf(files.createNew("D:\\NEW.TXT")); }},
      {"list",
       [](DosFiles& files) {
         std::vector<DosEntry> entries;
         return setupOf(files.list("D:\\FILES\\*.*", kPlain, entries));
       }},
      {"size",
       [](DosFiles& files) {
         Outcome<std::int64_t> size = files.fileSize("D:\\FILES\\FILE.ZIP");
         return size ? std::nullopt : std::optional<Failure>(std::move(size).error());
       }},
      {"remove", [](DosFiles& files) { return setupOf(files.remove("D:\\DLX.SRT")); }},
  };
  for (const char* drive : {"", "/srv/bbs/files/file.zip"}) {
    for (const Use& use : kUses) {
      SCOPED_TRACE(std::string(use.what) + " with D=" + drive);
      FakeHost host;
      addListingTree(host);
      host.env["SIFTLIST_DRIVE_D"] = drive;
      DosFiles files(host);
      std::optional<Failure> failure = use.use(files);
      ASSERT_TRUE(failure);
      EXPECT_EQ(failure->status, 255);
      EXPECT_EQ(failureText(*failure),
                *drive == '\0' ? "\n ERROR: Drive D: is not mapped. Set SIFTLIST_DRIVE_D to its "
                                 "directory.\n"
                               : "\n ERROR: SIFTLIST_DRIVE_D is not a directory: "
                                 "/srv/bbs/files/file.zip\n");
      EXPECT_EQ(host.err, "");
      EXPECT_EQ(host.operations, std::vector<std::string>{}) << "nothing touched";
    }
  }
}

// A parent that may be searched but not listed (mode 0711): a name in its own case is still
// found, but one written in another case is not known, and every use of it fails.
TEST(DosFilesTest, NameThatNeedsAnUnlistableParentToMatchIsNotKnown) {
  FakeHost host;
  addListingTree(host);
  host.addFile("/opt/tools/x.pth", "");
  host.env["PATH"] = "/opt/tools";
  host.failures.insert("list /srv/bbs/files");
  DosFiles files(host);
  EXPECT_EQ(listed(files, "C:\\FILES\\SUB\\*.*", kPlain), "(error)");
  EXPECT_EQ(listed(files, "C:\\FILES\\sub\\*.*", kPlain), "INNER.ZIP 0\n");
  EXPECT_EQ(opened(files, "C:\\FILES\\Z.ZIP"), "(no file)");
  EXPECT_EQ(opened(files, "C:\\FILES\\z.zip"), "zz");
  EXPECT_FALSE(files.createNew("C:\\FILES\\Z.ZIP"));
  EXPECT_FALSE(files.remove("C:\\FILES\\Z.ZIP"));
  EXPECT_TRUE(host.hasFile("/srv/bbs/files/z.zip"));
  EXPECT_EQ(files.fileSize("C:\\FILES\\Z.ZIP").value_or(kNoSize), -1);
  // Locate goes on along PATH.
  EXPECT_EQ(files.locate("C:\\FILES\\X.PTH").value_or(HostPath("(none)")).text(),
            "/opt/tools/x.pth");
  EXPECT_EQ(host.err, "");
}

// What a failed operation hands back as its reason, "(none)" when no host call caused it,
// "(succeeded)" when it did not fail.
template <typename T, typename E>
std::string reasonOf(const Result<T, E>& result) {
  if (result)
    return "(succeeded)";
  const std::optional<HostRefusal>& refusal = result.error().refusal;
  return refusal ? refusal->path.text() + ": " + refusal->reason : "(none)";
}

// A failure carries the refusal of the very call that caused it: the directory that could not
// be listed to match a name, the call refused itself, or none where no host call failed.
TEST(DosFilesTest, FailureCarriesTheRefusalOfTheCallThatCausedIt) {
  struct ReasonCase {
    const char* what;
    const char* fault;  // The injected failure, or a read-only directory as "ro P".
    std::string (*use)(DosFiles& files);
    const char* reason;
  };
  const ReasonCase kCases[] = {
      {"open, parent unlistable", "list /srv/bbs/files",
       [](DosFiles& files) { return reasonOf(files.openRead("C:\\FILES\\Z.ZIP")); },
       "/srv/bbs/files: Denied here"},
      {"create, parent unlistable", "list /srv/bbs/files",
       [](DosFiles& files) { return reasonOf(files.createNew("C:\\FILES\\Z.ZIP")); },
       "/srv/bbs/files: Denied here"},
      {"remove, parent unlistable", "list /srv/bbs/files",
       [](DosFiles& files) { return reasonOf(files.remove("C:\\FILES\\Z.ZIP")); },
       "/srv/bbs/files: Denied here"},
      {"may create, parent unlistable", "list /srv/bbs/files",
       [](DosFiles& files) { return reasonOf(files.mayCreate("C:\\FILES\\Z.ZIP")); },
       "/srv/bbs/files: Denied here"},
      {"list below an unlistable parent", "list /srv/bbs/files",
       [](DosFiles& files) {
         std::vector<DosEntry> entries;
         return reasonOf(files.list("C:\\FILES\\SUB\\*.*", kPlain, entries));
       },
       "/srv/bbs/files: Denied here"},
      {"list an unlistable directory", "list /srv/bbs/files",
       [](DosFiles& files) {
         std::vector<DosEntry> entries;
         return reasonOf(files.list("C:\\FILES\\*.*", kPlain, entries));
       },
       "/srv/bbs/files: Denied here"},
      {"open of a missing file", "",
       [](DosFiles& files) { return reasonOf(files.openRead("C:\\FILES\\NONE.ZIP")); },
       "/srv/bbs/files/NONE.ZIP: No such file or directory"},
      // A work file's name that cannot be cleared is the create's reason, not the create's.
      {"create, name not cleared", "remove /srv/bbs/files/DLX.$$$",
       [](DosFiles& files) { return reasonOf(files.createNew("DLX.$$$")); },
       "/srv/bbs/files/DLX.$$$: Denied here"},
      // The access check names the directory; the reason names the entry the create makes.
      {"may create, read-only directory", "ro /srv/bbs/files",
       [](DosFiles& files) { return reasonOf(files.mayCreate("C:\\FILES\\DLOAD.OLD")); },
       "/srv/bbs/files/DLOAD.OLD: Permission denied"},
      {"rename refused", "rename /srv/bbs/files/z.zip",
       [](DosFiles& files) { return reasonOf(files.rename("C:\\FILES\\z.zip", "Y.ZIP")); },
       "/srv/bbs/files/Y.ZIP: Denied here"},  // A rename's refusal names the new name.
      // A refused call before it is no reason for a failure that no host call caused.
      {"work file swapped", "",
       [](DosFiles& files) {
         (void)files.openRead("C:\\FILES\\NONE.ZIP");
         if (!files.createNew("DLX.SRT"))
           return std::string("(not created)");
         FakeHost& host = static_cast<FakeHost&>(files.host());
         host.addFile("/srv/bbs/files/DLX.SRT", "planted");
         return reasonOf(files.openRead("DLX.SRT")) + " " +
                reasonOf(files.rename("DLX.SRT", "DLX.$$$"));
       },
       "(none) (none)"},
      {"appended file swapped", "",
       [](DosFiles& files) {
         FileInfo other = files.host().stat(HostPath("/srv/bbs/files/readme"));
         BoardFile board;
         board.target = HostPath("/srv/bbs/files/z.zip");
         return reasonOf(files.openAppend(board, other));
       },
       "(none)"},
  };
  for (const ReasonCase& row : kCases) {
    SCOPED_TRACE(row.what);
    FakeHost host;
    addListingTree(host);
    std::string_view fault = row.fault;
    if (fault.starts_with("ro ")) {
      host.readOnlyDirectories.insert(std::string(fault.substr(3)));
    } else if (!fault.empty()) {
      host.failures.insert(std::string(fault));
      host.reasons[std::string(fault)] = "Denied here";
    }
    DosFiles files(host);
    EXPECT_EQ(row.use(files), row.reason);
  }
}

struct SizeCase {
  const char* name;
  std::int64_t size;
};

constexpr SizeCase kSizeCases[] = {
    {"C:\\FILES\\file.zip", 5},
    {"C:\\FILES\\FILE.ZIP", 3},  // File.Zip: the first that differs only in case.
    {"C:\\FILES\\README", 0},
    {"C:\\FILES\\LINK.ZIP", 2},
    {"C:\\FILES\\LONGFILENAME.ZIP", 7},  // Whatever the shape of its name.
    {"/srv/bbs/files/z.zip", 2},
    {"C:\\FILES\\MISSING.ZIP", -1},
    {"C:\\FILES\\SUB", -1},
    {"C:\\FILES\\DANGLE.ZIP", -1},
    {"C:\\FILES\\.hidden", -1},
    {"C:\\FILES\\.HIDDEN", -1},
};

TEST(DosFilesTest, SizeOfThePlainFileTheNameOpens) {
  FakeHost host;
  addListingTree(host);
  DosFiles files(host);
  for (const SizeCase& row : kSizeCases) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(files.fileSize(row.name).value_or(kNoSize), row.size);
  }
}

struct DosNameCase {
  std::string_view name;
  bool valid;
};

constexpr DosNameCase kDosNameCases[] = {
    {"A", true},
    {"ABCDEFGH", true},
    {"ABCDEFGHI", false},
    {"A.B", true},
    {"ABCDEFGH.ABC", true},
    {"ABCDEFGH.ABCD", false},
    {"ABCDEFGHI.AB", false},
    {"file.zip", true},
    {"\x80\xff.Z", true},
    {"DLX.$$$", true},
    {"A.", false},
    {".A", false},
    {".", false},
    {"..", false},
    {"A.B.C", false},
    {"A..B", false},
    {"", false},
    {"A B.ZIP", false},
    {"A.Z P", false},
    {"A\tB", false},
    {"A\x01.ZIP", false},
    {"A\x7f", false},
};

TEST(DosFilesTest, ValidDosNames) {
  for (const DosNameCase& row : kDosNameCases) {
    SCOPED_TRACE(testing::PrintToString(std::string(row.name)));
    EXPECT_EQ(isDosName(row.name), row.valid);
  }
}

struct WildcardCase {
  std::string_view pattern;
  std::string_view name;
  bool matches;
};

constexpr WildcardCase kWildcardCases[] = {
    {"*.*", "FILE.ZIP", true},
    {"*.*", "README", true},
    {"*", "README", true},
    {"*", "FILE.ZIP", false},
    {"*.", "README", true},
    {"*.", "A.B", false},
    {"*.ZIP", "FILE.ZIP", true},
    {"*.zip", "FILE.ZIP", true},
    {"*.ZIP", "FILE.ZI", false},
    {"*.ZIP", "ZIP", false},
    {"F*.*", "FILE.ZIP", true},
    {"F*.*", "AFILE.ZIP", false},
    {"FILE.*", "FILE", true},
    {"FILE.*", "FILES.ZIP", false},
    {"FILE?.ZIP", "FILE.ZIP", true},  // '?' also matches nothing at the end of a part.
    {"FILE?.ZIP", "FILES.ZIP", true},
    {"FILE?.ZIP", "FILEXY.ZIP", false},
    {"?.ZIP", "AB.ZIP", false},
    {"?????.*", "FILE.ZIP", true},
    {"FI*E.ZIP", "FIXXX.ZIP", true},  // After '*' the rest of the part does not count.
    {"*.Z?P", "A.ZAP", true},
    {"*.Z?P", "A.ZA", false},
    {"FILES*.*", "FILES", true},
    {"FILES*.*", "FILESX.ZIP", true},
    {"FILES*.*", "FILE.ZIP", false},
    {"file.zip", "FILE.ZIP", true},
    {"FILE.ZIP", "FILE.ZIP", true},
    {"FILE.ZIP", "FILE.ZIQ", false},
    {"FILE.ZIP", "FILE", false},
    {"ABCDEFGHIJ.ZIP", "ABCDEFGH.ZIP", true},  // DOS keeps 8 and 3 of a pattern.
    {"A.ZIPX", "A.ZIP", true},
    {"\x80*.*", "\200A.ZIP", true},  // \200 is 0x80.
    {"", "A", false},
};

TEST(DosFilesTest, MatchesWildcardsAsOnDos) {
  for (const WildcardCase& row : kWildcardCases) {
    SCOPED_TRACE(std::string(row.pattern) + " ~ " + std::string(row.name));
    EXPECT_EQ(matchesWildcard(row.pattern, row.name), row.matches);
  }
}

}  // namespace
}  // namespace siftlist
