// DOSBox itself against Siftlist's reader of its configuration: for each configuration text,
// the drives that DOSBox (run headless) has mounted once its [autoexec] lines ran are the
// drives that the reader maps, each to the same host directory. Skipped where DOSBox is not
// installed.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "dos/dosbox_mounts.h"
#include "support/program_run.h"

namespace siftlist {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The dosbox program along PATH, if there is one.
std::optional<std::string> findDosbox() {
  const char* path = std::getenv("PATH");
  std::string directories = path != nullptr ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  for (;;) {
    std::size_t end = directories.find(':', start);
    std::string directory = directories.substr(start, end - start);
    std::string candidate = (directory.empty() ? "." : directory) + "/dosbox";
    if (::access(candidate.c_str(), X_OK) == 0)
      return candidate;
    if (end == std::string::npos)
      return std::nullopt;
    start = end + 1;
  }
}

std::string replaced(std::string text, const std::string& marker, const std::string& by) {
  for (std::size_t at = text.find(marker); at != std::string::npos;
       at = text.find(marker, at + by.size()))
    text.replace(at, marker.size(), by);
  return text;
}

// The drives in DOSBox's "mount" listing, by letter, each with its host directory (without
// the '/' that DOSBox ends it with); the output drive Y: and DOSBox's own Z: left out.
std::map<char, std::string> listedDrives(const std::string& listing) {
  std::map<char, std::string> drives;
  std::size_t start = 0;
  while (start < listing.size()) {
    std::size_t end = listing.find("\r\n", start);
    if (end == std::string::npos)
      end = listing.size();
    std::string line = listing.substr(start, end - start);
    start = end + 2;
    // The rule under the heading fills the screen's width, so the first drive follows it on
    // the same line.
    line.erase(0, line.find_first_not_of('-'));
    std::size_t type = line.find_first_not_of(' ', 1);
    if (line.size() < 2 || line[0] < 'A' || line[0] > 'X' || line[1] != ' ' ||
        type == std::string::npos)
      continue;
    std::size_t slash = line.rfind('/');
    for (const char* kind : {"local directory ", "CDRom "}) {
      if (line.compare(type, std::string(kind).size(), kind) == 0 && slash != std::string::npos) {
        std::size_t from = type + std::string(kind).size();
        drives[line[0]] = line.substr(from, slash - from);
      }
    }
    if (drives.count(line[0]) == 0)
      drives[line[0]] = "(" + line.substr(type) + ")";
  }
  return drives;
}

// The drives that the reader maps to a directory, as DOSBox would list them.
std::map<char, std::string> readDrives(const std::string& configuration, const std::string& home) {
  MountedDrives mounted =
      readDosboxMounts(configuration, kPosixStyle, home, [](const std::string& path) {
        struct stat info {};
        if (::stat(path.c_str(), &info) != 0)
          return EntryKind::kMissing;
        return S_ISDIR(info.st_mode)   ? EntryKind::kDirectory
               : S_ISREG(info.st_mode) ? EntryKind::kFile
                                       : EntryKind::kOther;
      });
  std::map<char, std::string> drives;
  for (std::size_t i = 0; i < mounted.size(); ++i) {
    char letter = static_cast<char>('A' + i);
    if (!mounted[i] || letter == 'Y')
      continue;
    switch (mounted[i]->kind) {
      case MountedDrive::Kind::kDirectory:
        drives[letter] = mounted[i]->path;
        break;
      case MountedDrive::Kind::kNoDirectory:
        break;  // DOSBox refused it, and so it mounts nothing.
      case MountedDrive::Kind::kRelative:
      case MountedDrive::Kind::kDiskImage:
        drives[letter] = "(no directory)";
        break;
    }
  }
  return drives;
}

struct AgreeCase {
  const char* name;
  const char* lines;  // Lines of the configuration after the output drive's [autoexec] line;
                      // "@" stands for the scratch directory, which is also the home one.
};

constexpr AgreeCase kCases[] = {
    {"options_before_and_after",
     "MOUNT C @/a -t dir -label BBS\nmount -t cdrom d @/b -usecd 0\nMount e: @/a -freesize 10\n"},
    {"quoted_path_with_blank", "mount c \"@/with blank\"\nmount d \"@/with blank\"x\n"},
    {"unclosed_quote", "mount c \"@/with blank\n"},
    {"home_directory", "mount c ~/a\nmount d ~\nmount e \"~/with blank\"\n"},
    {"second_mount_refused", "mount c @/a\nmount c @/b\n"},
    {"unmounted_and_mounted_again", "mount c @/a\nmount -u c\nmount c @/b\nmount -U C:\n"},
    {"unmount_anywhere_in_the_line", "mount c @/a\nmount d @/b -t dir -u c\n"},
    {"u_without_drive_mounts", "mount c @/a\nmount c -u\nmount d @/b -U\n"},
    {"missing_directory_leaves_the_drive", "mount c @/none\nmount c @/b\nmount d @/none\n"},
    {"missing_image_leaves_the_drive", "imgmount d @/none.iso -t iso\nmount d @/b\n"},
    {"at_sign_and_blanks_around", "@mount c @/a\n\t  mount d @/b  \t\n"},
    {"tab_is_no_separator", "mount\tc\t@/a\nmount\td @/b\n"},
    {"other_lines_ignored",
     "# mount c @/a\nrem mount d @/b\nmounted e @/a\nmount\nmount f\nmount 1 @/a\n"},
    {"sections", "mount c @/a\n[dos]\nmount d @/b\n[AUTOEXEC]\nmount e @/b\n"},
};

TEST(DosboxAgreeTest, DosboxMountsWhatTheReaderMaps) {
  std::optional<std::string> dosbox = findDosbox();
  if (!dosbox)
    GTEST_SKIP() << "DOSBox is not installed (apt-get install dosbox): not compared";
  testing::ScratchDirectory scratch("dosbox-agree");
  const fs::path& root = scratch.path();
  for (const char* directory : {"a", "b", "with blank", "outputs"})
    fs::create_directories(root / directory);
  // Each mounted directory holds a file, so DOSBox's listing of it is never empty.
  testing::writeFile(root / "a" / "A.TXT", "a\r\n");
  testing::writeFile(root / "b" / "B.TXT", "b\r\n");
  testing::writeFile(root / "with blank" / "W.TXT", "w\r\n");

  std::vector<testing::Process> runs;
  std::vector<std::string> configurations;
  runs.reserve(std::size(kCases));
  configurations.reserve(std::size(kCases));
  for (const AgreeCase& c : kCases) {
    fs::path out = root / c.name;
    fs::create_directories(out);
    std::string configuration =
        "[sdl]\noutput=surface\n[cpu]\ncycles=max\n[mixer]\nnosound=true\n"
        "[autoexec]\nmount y \"" +
        out.string() + "\"\n" + replaced(c.lines, "@", root.string()) +
        "\n[autoexec]\nmount > y:\\MOUNTS.TXT\nexit\n";
    testing::writeFile(out / "dosbox.conf", configuration);
    configurations.push_back(configuration);
    runs.push_back(testing::startProcess(out, {*dosbox, "-conf", (out / "dosbox.conf").string()},
                                         {"HOME=" + root.string(), "SDL_VIDEODRIVER=dummy",
                                          "SDL_AUDIODRIVER=dummy", "PATH=/usr/bin:/bin"},
                                         root / "outputs", c.name));
  }
  std::vector<testing::Process*> waiting;
  waiting.reserve(runs.size());
  for (testing::Process& run : runs)
    waiting.push_back(&run);
  // DOSBox takes well under a second for each; it ignores SIGTERM, and the group is killed.
  testing::waitAll(waiting, 60s);

  for (std::size_t i = 0; i < std::size(kCases); ++i) {
    SCOPED_TRACE(kCases[i].name);
    ASSERT_EQ(runs[i].status, 0) << runs[i].describe() << runs[i].err();
    std::string listing = testing::readFile(root / kCases[i].name / "MOUNTS.TXT");
    ASSERT_NE(listing, "") << "DOSBox wrote no listing";
    EXPECT_EQ(readDrives(configurations[i], root.string()), listedDrives(listing)) << listing;
  }
}

}  // namespace
}  // namespace siftlist
