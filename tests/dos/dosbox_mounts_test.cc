// Tests of the drives taken from a DOSBox configuration: what the [autoexec] lines mount,
// and how DosFiles maps, checks and refuses them.
#include "dos/dosbox_mounts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "dos/dos_files.h"
#include "fake_host.h"

namespace siftlist {
namespace {

// The mounts in a short form: "C=/srv/bbs" for a directory, "D=image", "E=relative:rel",
// "F=none:/srv/gone" for a path that is no directory, blank-separated in drive order.
// Every absolute path is a directory but those under /srv/gone, which are missing, and the
// images, which are files.
EntryKind kindOf(const std::string& path) {
  if (path.starts_with("/srv/gone"))
    return EntryKind::kMissing;
  return path.ends_with(".iso") || path.ends_with(".img") ? EntryKind::kFile
                                                          : EntryKind::kDirectory;
}

std::string describe(const MountedDrives& drives) {
  std::string text;
  for (std::size_t i = 0; i < drives.size(); ++i) {
    if (!drives[i])
      continue;
    if (!text.empty())
      text += ' ';
    text += static_cast<char>('A' + i);
    text += '=';
    switch (drives[i]->kind) {
      case MountedDrive::Kind::kDirectory:
        text += drives[i]->path;
        break;
      case MountedDrive::Kind::kRelative:
        text += "relative:" + drives[i]->written;
        break;
      case MountedDrive::Kind::kDiskImage:
        text += "image";
        break;
      case MountedDrive::Kind::kNoDirectory:
        text += "none:" + drives[i]->written;
        break;
    }
  }
  return text;
}

struct MountCase {
  const char* text;
  const char* mounts;
};

constexpr MountCase kMountCases[] = {
    // Only the [autoexec] section counts, its name in any case, however many there are.
    {"[autoexec]\nmount c /srv/bbs\n", "C=/srv/bbs"},
    {"mount c /srv/bbs\n[sdl]\noutput=surface\n", ""},
    {"[AutoExec]\nmount c /srv/bbs\n[dos]\nmount d /srv/cd\n", "C=/srv/bbs"},
    {"[autoexec]\nmount c /a\n[sdl]\n[autoexec]\nmount d /b\n", "C=/a D=/b"},
    {"  [autoexec]  # start\r\nmount c /srv/bbs\r\n", "C=/srv/bbs"},
    {"[ autoexec ]\nmount c /srv/bbs\n", ""},
    // The command and its options in any case; the drive letter in either case, or with ':'.
    {"[autoexec]\nMOUNT C /srv/bbs\nMount d /srv/cd\nmount E: /srv/e\n",
     "C=/srv/bbs D=/srv/cd E=/srv/e"},
    // A path with blanks in double quotes; an unclosed quote runs to the end of the line.
    {"[autoexec]\nmount c \"/srv/my board\"\nmount d \"/srv/cd rom\n",
     "C=/srv/my board D=/srv/cd rom"},
    // Options before or after the drive and path, with and without a value.
    {"[autoexec]\nmount c /srv/bbs -t dir -freesize 1024\n", "C=/srv/bbs"},
    {"[autoexec]\nmount -t cdrom -label BBSCD d /mnt/cdrom -usecd 0 -ioctl\n", "D=/mnt/cdrom"},
    {"[autoexec]\nmount -nocachedir c /srv/bbs -size 512,127,16383,4031\n", "C=/srv/bbs"},
    {"[autoexec]\nmount c /srv/bbs -T floppy -LABEL X\n", "C=/srv/bbs"},
    // "~" alone or before '/' is the home directory; elsewhere it is part of the name.
    {"[autoexec]\nmount c ~/dosbox/c\nmount d ~\nmount e /srv/~x\n",
     "C=/home/op/dosbox/c D=/home/op E=/srv/~x"},
    {"[autoexec]\nmount c ~op/c\n", "C=relative:~op/c"},
    // A relative path is relative to wherever DOSBox starts.
    {"[autoexec]\nmount c bbs\nmount d ./cd\nmount e ../e\n",
     "C=relative:bbs D=relative:./cd E=relative:../e"},
    // Unmounting, and mounting again after it; DOSBox refuses a second mount before that.
    {"[autoexec]\nmount c /a\nmount -u c\n", ""},
    {"[autoexec]\nmount c /a\nmount -u c\nmount c /b\n", "C=/b"},
    {"[autoexec]\nmount c /a\nmount c /b\n", "C=/a"},
    {"[autoexec]\nmount c /a\nmount -U C:\nmount c /b\n", "C=/b"},
    // "-u X" anywhere makes the line an unmount of X.
    {"[autoexec]\nmount c /a\nmount d /b -t dir -u c\n", ""},
    // A "-u" with no drive after it unmounts nothing, and the line mounts as any other.
    {"[autoexec]\nmount c /a\nmount c -u\nmount d /b -u\n", "C=/a D=/b"},
    // A mount whose path is no directory fails and leaves the drive to a later line.
    {"[autoexec]\nmount c /srv/gone\n", "C=none:/srv/gone"},
    {"[autoexec]\nmount c /srv/gone\nmount c /srv/bbs\nmount c /srv/other\n", "C=/srv/bbs"},
    {"[autoexec]\nmount c /srv/gone/a\nmount c \"/srv/gone/b c\"\n", "C=none:/srv/gone/b c"},
    // Disk images, their options before the drive too.
    {"[autoexec]\nimgmount d /srv/cd.iso -t iso\n", "D=image"},
    {"[autoexec]\nIMGMOUNT -t hdd -fs fat c /srv/hd.img -size 512,63,16,142\n", "C=image"},
    {"[autoexec]\nimgmount d /srv/cd.iso -t iso\nmount d /srv/cd\n", "D=image"},
    {"[autoexec]\nimgmount d /srv/cd.iso\nimgmount -u d\nmount d /srv/cd\n", "D=/srv/cd"},
    {"[autoexec]\nimgmount 2 /srv/floppy.img -t floppy\n", ""},
    // An image that is not there mounts nothing; a relative one is an image all the same.
    {"[autoexec]\nimgmount d /srv/gone/cd.iso\nmount d /srv/cd\n", "D=/srv/cd"},
    {"[autoexec]\nimgmount d /srv/gone/cd.iso\n", ""},
    {"[autoexec]\nimgmount d cd.iso\nmount d /srv/cd\n", "D=image"},
    {"[autoexec]\nimgmount d /srv/cd\n", ""},
    // '@' keeps a batch line from being echoed; blanks and tabs around a line do not count,
    // but only blanks separate words.
    {"[autoexec]\n@mount c /srv/bbs\n\t mount d /srv/cd \t\n", "C=/srv/bbs D=/srv/cd"},
    {"[autoexec]\nmount\tc\t/srv/bbs\nmount\td /srv/cd\n", ""},
    // Every other line is ignored: other commands, comments, a drive that is no letter, a
    // mount without its path, a command that only begins with "mount".
    {"[autoexec]\n# mount c /old\nc:\ncd \\pcb\nmount\nmount c\nmount 1 /x\nmount cd /x\n"
     "mounted c /x\nmount.com c /x\nimgmount\n",
     ""},
    // A last line without its line end counts.
    {"[autoexec]\nmount c /srv/bbs", "C=/srv/bbs"},
};

TEST(DosboxMountsTest, AutoexecLinesMapTheDrives) {
  for (const MountCase& c : kMountCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(describe(readDosboxMounts(c.text, kPosixStyle, std::string("/home/op"), kindOf)),
              c.mounts);
  }
}

TEST(DosboxMountsTest, TildeWithoutHomeIsRelative) {
  for (const std::optional<std::string>& home :
       {std::optional<std::string>(), std::optional<std::string>("")}) {
    EXPECT_EQ(describe(readDosboxMounts("[autoexec]\nmount c ~/c\n", kPosixStyle, home, kindOf)),
              "C=relative:~/c");
  }
}

TEST(DosboxMountsTest, WindowsPathsAreAbsoluteWithTheirDrive) {
  EXPECT_EQ(describe(readDosboxMounts("[autoexec]\nmount c \"D:\\DOS BOX\\C\"\nmount d BBS\n",
                                      kWindowsStyle, std::nullopt, kindOf)),
            "C=D:\\DOS BOX\\C D=relative:BBS");
}

// A file served a few bytes at a time, so that lines cross the reads; it may fail after
// serving everything.
class TrickleSource : public ByteSource {
 public:
  TrickleSource(std::string text, IoStatus atEnd) : text_(std::move(text)), atEnd_(atEnd) {}
  IoResult<std::size_t> read(char* buffer, std::size_t capacity) override {
    std::size_t got = std::min({capacity, std::size_t{5}, text_.size() - at_});
    if (got == 0 && atEnd_ != IoStatus::kOk)
      return unexpected(IoError{atEnd_, HostRefusal{HostPath("/etc/dosbox.conf"), "I/O error"}});
    text_.copy(buffer, got, at_);
    at_ += got;
    return got;
  }
  IoResult<std::size_t> readAt(std::uint64_t, char*, std::size_t) override {
    return ioFailure(IoStatus::kFailed);
  }
  IoResult<> seek(std::uint64_t) override { return ioFailure(IoStatus::kFailed); }

 private:
  std::string text_;
  IoStatus atEnd_;
  std::size_t at_ = 0;
};

TEST(DosboxMountsTest, FileIsReadLineByLineWhateverItsReads) {
  // A line far longer than any mount line (a file that is no configuration) neither ends
  // the reading nor runs into the next line; the last line needs no line end.
  std::string text = "[autoexec]\r\nmount c /srv/bbs\r\n" + std::string(200000, 'x') +
                     "\nmount d /srv/cd\r\nmount e /srv/e";
  TrickleSource source(text, IoStatus::kOk);
  DosboxMountReader reader(kPosixStyle, std::nullopt, kindOf);
  EXPECT_TRUE(reader.readAll(source));
  EXPECT_EQ(describe(reader.drives()), "C=/srv/bbs D=/srv/cd E=/srv/e");

  TrickleSource failing("[autoexec]\nmount c /srv/bbs\n", IoStatus::kFailed);
  DosboxMountReader failed(kPosixStyle, std::nullopt, kindOf);
  // The read's own failure, refusal and all, is the reading's.
  IoResult<> read = failed.readAll(failing);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().status, IoStatus::kFailed);
  ASSERT_TRUE(read.error().refusal);
  EXPECT_EQ(read.error().refusal->path.text(), "/etc/dosbox.conf");
  EXPECT_EQ(read.error().refusal->reason, "I/O error");
}

// A board whose drives the configuration /etc/dosbox.conf maps.
class EmulatorDrivesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host.addFile("/srv/bbs/PCB/DIR.LST", "board");
    host.addFile("/srv/other/PCB/DIR.LST", "other");
    host.addFile("/srv/file", "");
    host.addFile("/srv/hd.img", "");
    host.cwd = "/srv/bbs/PCB";
    host.env["HOME"] = "/home/op";
    host.env["SIFTLIST_DOSBOX_CONF"] = "/etc/dosbox.conf";
  }

  // What opening `name` reads, or the status and message of the failure that ends the run,
  // after the drives of `conf` are mapped.
  std::string opened(const std::string& conf, std::string_view name) {
    host.addFile("/etc/dosbox.conf", conf);
    DosFiles files(host);
    if (Outcome<> mapped = files.mapEmulatorDrives(); !mapped)
      return ended(mapped.error());
    DosResult<std::unique_ptr<ByteSource>> source = files.openRead(name);
    if (!source) {
      const std::optional<Failure>& setup = source.error().setup;
      return setup ? ended(*setup) : "(no file)";
    }
    std::string content(64, '\0');
    IoResult<std::size_t> got = (*source)->read(content.data(), content.size());
    EXPECT_TRUE(got);
    content.resize(got.value_or(0));
    return content;
  }

  // The status and the text of a failure that ends the run; nothing is printed before it.
  std::string ended(const Failure& failure) {
    EXPECT_EQ(host.err, "");
    return std::to_string(failure.status) + failureText(failure);
  }

  FakeHost host;
};

TEST_F(EmulatorDrivesTest, MountedDirectoryServesAsTheDrive) {
  constexpr const char* kConf = "[autoexec]\nmount c /srv/bbs\nmount d /srv/other\n";
  EXPECT_EQ(opened(kConf, "C:\\PCB\\DIR.LST"), "board");
  // The current drive is the mounted one that holds the current directory.
  EXPECT_EQ(opened(kConf, "\\PCB\\DIR.LST"), "board");
  host.cwd = "/srv/other";
  EXPECT_EQ(opened(kConf, "\\PCB\\DIR.LST"), "other");
  // A mount of a path that is not there fails, as in DOSBox, and a later line mounts C:.
  EXPECT_EQ(opened("[autoexec]\nmount c /srv/none\nmount c /srv/file\nmount c /srv/bbs\n",
                   "C:\\PCB\\DIR.LST"),
            "board");
}

TEST_F(EmulatorDrivesTest, DriveVariableWinsForItsDrive) {
  host.env["SIFTLIST_DRIVE_C"] = "/srv/other";
  EXPECT_EQ(opened("[autoexec]\nimgmount c /srv/hd.img\nmount d /srv/bbs\n", "C:\\PCB\\DIR.LST"),
            "other");
  EXPECT_EQ(opened("[autoexec]\nmount d /srv/bbs\n", "D:\\PCB\\DIR.LST"), "board");
}

TEST_F(EmulatorDrivesTest, ConfigurationRelativeToTheCurrentDirectory) {
  host.env["SIFTLIST_DOSBOX_CONF"] = "../../../etc/dosbox.conf";
  EXPECT_EQ(opened("[autoexec]\nmount c ~/../../srv/bbs\n", "C:\\PCB\\DIR.LST"), "board");
}

TEST_F(EmulatorDrivesTest, DriveWithoutDirectoryEndsTheRunAtItsFirstUse) {
  struct Case {
    const char* conf;
    const char* ends;
  };
  const Case cases[] = {
      {"[autoexec]\nimgmount c /srv/hd.img -t hdd\n",
       "255\n ERROR: Drive C: is a disk image in /etc/dosbox.conf; set SIFTLIST_DRIVE_C to a "
       "directory that holds its files.\n"},
      {"[autoexec]\nmount c bbs\n",
       "255\n ERROR: Drive C: is mounted from a relative path in /etc/dosbox.conf; set "
       "SIFTLIST_DRIVE_C.\n"},
      {"[autoexec]\nmount c \"/srv/no board\"\n",
       "255\n ERROR: Drive C: is mounted from /srv/no board in /etc/dosbox.conf, which is not a "
       "directory.\n"},
      {"[autoexec]\nmount c ~/file\n",
       "255\n ERROR: Drive C: is mounted from ~/file in /etc/dosbox.conf, which is not a "
       "directory.\n"},
      {"[autoexec]\nmount d /srv/bbs\n",
       "255\n ERROR: Drive C: is not mapped. Set SIFTLIST_DRIVE_C to its directory.\n"},
  };
  host.env["HOME"] = "/srv";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.conf);
    EXPECT_EQ(opened(c.conf, "C:\\PCB\\DIR.LST"), c.ends);
  }
}

TEST_F(EmulatorDrivesTest, DriveWithoutDirectoryIsOnlyNotFoundForLocate) {
  host.addFile("/etc/dosbox.conf", "[autoexec]\nimgmount c /srv/hd.img\n");
  host.env["PATH"] = "/srv/bbs/PCB";
  DosFiles files(host);
  ASSERT_TRUE(files.mapEmulatorDrives());
  std::optional<HostPath> found = files.locate("C:\\X\\DIR.LST");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->text(), "/srv/bbs/PCB/DIR.LST");
  EXPECT_EQ(host.err, "");
}

TEST_F(EmulatorDrivesTest, UnreadableConfigurationEndsTheRunAtOnce) {
  DosFiles files(host);
  Outcome<> mapped = files.mapEmulatorDrives();
  ASSERT_FALSE(mapped);
  EXPECT_EQ(ended(mapped.error()),
            "255\n ERROR: Could not read SIFTLIST_DOSBOX_CONF file: /etc/dosbox.conf\n"
            "  /etc/dosbox.conf: No such file or directory\n");

  host.addFile("/etc/dosbox.conf", "[autoexec]\nmount c /srv/bbs\n");
  host.failures.insert("read /etc/dosbox.conf");
  host.reasons["read /etc/dosbox.conf"] = "Input/output error";
  mapped = files.mapEmulatorDrives();
  ASSERT_FALSE(mapped);
  EXPECT_EQ(ended(mapped.error()),
            "255\n ERROR: Could not read SIFTLIST_DOSBOX_CONF file: /etc/dosbox.conf\n"
            "  /etc/dosbox.conf: Input/output error\n");
}

TEST_F(EmulatorDrivesTest, EmptyVariableReadsNothing) {
  host.env["SIFTLIST_DOSBOX_CONF"] = "";
  DosFiles files(host);
  EXPECT_TRUE(files.mapEmulatorDrives());
  EXPECT_TRUE(host.operations.empty());
}

TEST_F(EmulatorDrivesTest, ConfigurationThatOthersCanWriteIsRefused) {
  host.addFile("/etc/dosbox.conf", "[autoexec]\nmount c /srv/bbs\n");
  host.runAs = 1000;
  host.setAccess("/etc/dosbox.conf", 0666, 1000, 1000);
  DosFiles files(host);
  Outcome<> mapped = files.mapEmulatorDrives();
  ASSERT_FALSE(mapped);
  EXPECT_EQ(ended(mapped.error()), "255\n ERROR: Others can write to /etc/dosbox.conf\n");
}

}  // namespace
}  // namespace siftlist
