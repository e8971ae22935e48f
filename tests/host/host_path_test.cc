// Tests of host paths as text in the POSIX and the Windows path style.
#include "host/host_path.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <type_traits>

#include "host/host.h"

namespace siftlist {
namespace {

// A board's DOS name and a host path are different types, with no conversion either way:
// passing one where the other belongs does not compile.
static_assert(!std::is_convertible_v<std::string_view, HostPath> &&
              !std::is_convertible_v<std::string, HostPath> &&
              !std::is_convertible_v<const char*, HostPath>);
static_assert(!std::is_convertible_v<HostPath, std::string_view> &&
              !std::is_convertible_v<HostPath, std::string>);
static_assert(std::is_invocable_v<decltype(&Host::exists), Host&, const HostPath&> &&
              !std::is_invocable_v<decltype(&Host::exists), Host&, std::string_view> &&
              !std::is_invocable_v<decltype(&Host::removeFile), Host&, std::string>);

struct StyleCase {
  bool windows;
  const char* path;
  const char* root;
  const char* normalized;
  const char* parent;
};

TEST(HostPathTest, RootsNormalFormsAndParents) {
  constexpr StyleCase kCases[] = {
      {false, "/srv/bbs/PCB", "/", "/srv/bbs/PCB", "/srv/bbs"},
      {false, "/srv//bbs/./x/../PCB/", "/", "/srv/bbs/PCB", "/srv//bbs/./x/../PCB"},
      {false, "/a", "/", "/a", "/"},
      {false, "/../..", "/", "/", "/.."},
      {false, "rel/x", "", "/rel/x", "rel"},
      // A drive letter is no root on POSIX, and '\' is an ordinary character there.
      {false, "C:\\PCB", "", "/C:\\PCB", "."},
      {true, "C:\\BBS\\PCB", "C:\\", "C:\\BBS\\PCB", "C:\\BBS"},
      {true, "c:/BBS//PCB/.\\", "c:/", "c:\\BBS\\PCB", "c:/BBS//PCB/."},
      // ".." stops at the drive's root.
      {true, "D:\\..\\..\\FILES", "D:\\", "D:\\FILES", "D:\\..\\.."},
      {true, "D:\\", "D:\\", "D:\\", "D:\\"},
      {true, "\\\\server\\share\\PCB\\..\\..\\X", "\\\\server\\share\\", "\\\\server\\share\\X",
       "\\\\server\\share\\PCB\\..\\.."},
      {true, "//server/share", "//server/share", "\\\\server\\share\\", "//server/share"},
      {true, "C:PCB", "", "\\C:PCB", "."},
  };
  for (const StyleCase& c : kCases) {
    SCOPED_TRACE(c.path);
    const PathStyle& style = c.windows ? kWindowsStyle : kPosixStyle;
    EXPECT_EQ(std::string(hostRoot(style, c.path)), c.root);
    EXPECT_EQ(normalizeHostPath(style, c.path), c.normalized);
    EXPECT_EQ(hostParent(style, c.path), c.parent);
  }
}

TEST(HostPathTest, JoinsAndTakesTheLastComponentInTheStyle) {
  EXPECT_EQ(joinHostPath(kPosixStyle, "/srv", "PCB"), "/srv/PCB");
  EXPECT_EQ(joinHostPath(kPosixStyle, "/", "PCB"), "/PCB");
  EXPECT_EQ(joinHostPath(kWindowsStyle, "C:\\BBS", "PCB"), "C:\\BBS\\PCB");
  EXPECT_EQ(joinHostPath(kWindowsStyle, "C:\\", "PCB"), "C:\\PCB");
  EXPECT_EQ(joinHostPath(kWindowsStyle, "C:/BBS/", "PCB"), "C:/BBS/PCB");
  EXPECT_EQ(hostLastComponent(kPosixStyle, "/srv/a\\b"), "a\\b");
  EXPECT_EQ(hostLastComponent(kWindowsStyle, "C:\\BBS/PCB\\DLOAD.LST"), "DLOAD.LST");
  EXPECT_EQ(hostLastComponent(kWindowsStyle, "DLOAD.LST"), "DLOAD.LST");
}

struct WithinCase {
  bool windows;
  const char* directory;
  const char* path;
  bool within;
};

TEST(HostPathTest, WithinByWholeComponents) {
  constexpr WithinCase kCases[] = {
      {false, "/srv/bbs", "/srv/bbs", true},
      {false, "/srv/bbs", "/srv/bbs/PCB", true},
      {false, "/srv/bbs", "/srv/bbs2/PCB", false},
      {false, "/", "/srv", true},
      {false, "/srv/bbs", "/srv/BBS/PCB", false},
      {true, "C:\\BBS", "C:\\BBS\\PCB", true},
      {true, "C:\\BBS", "c:\\bbs\\pcb", true},
      {true, "C:\\BBS", "C:\\BBS2", false},
      {true, "C:\\", "C:\\BBS", true},
      {true, "C:\\", "D:\\BBS", false},
  };
  for (const WithinCase& c : kCases) {
    SCOPED_TRACE(std::string(c.directory) + " " + c.path);
    EXPECT_EQ(isWithinHostPath(c.windows ? kWindowsStyle : kPosixStyle, c.directory, c.path),
              c.within);
  }
}

// Windows rewrites a path it is given in the usual form (it drops a component's trailing
// blanks and dots, stops at 260 characters); the long form reaches the file system whole.
TEST(HostPathTest, Win32LongFormKeepsEveryNameWhole) {
  struct Case {
    const char* path;
    const char* longForm;
  };
  constexpr Case kCases[] = {
      {"C:\\BBS\\PCB\\CNAMES  ", "\\\\?\\C:\\BBS\\PCB\\CNAMES  "},
      {"C:\\BBS\\DLOAD.", "\\\\?\\C:\\BBS\\DLOAD."},
      {"c:/bbs//files/./dl1/", "\\\\?\\c:\\bbs\\files\\dl1\\"},
      {"C:\\BBS\\PCB\\..\\FILES", "\\\\?\\C:\\BBS\\FILES"},
      {"C:\\..\\..\\FILES", "\\\\?\\C:\\FILES"},
      {"C:\\", "\\\\?\\C:\\"},
      {"C:\\BBS\\..", "\\\\?\\C:\\"},
      {"\\\\server\\share\\FILES", "\\\\?\\UNC\\server\\share\\FILES"},
      {"\\\\server\\share\\..\\..\\FILES", "\\\\?\\UNC\\server\\share\\FILES"},
      {"//server/share", "\\\\?\\UNC\\server\\share\\"},
      {"\\\\?\\C:\\BBS", "\\\\?\\C:\\BBS"},
      {"BBS\\PCB", "BBS\\PCB"},
      {"C:BBS", "C:BBS"},
      {"", ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(win32LongPath(c.path), c.longForm);
  }
  // Past 260 characters the path is still one path.
  std::string deep = "C:\\BBS";
  for (int level = 0; level < 40; ++level)
    deep += "\\FOLDER" + std::to_string(level);
  EXPECT_EQ(win32LongPath(deep), "\\\\?\\" + deep);
}

}  // namespace
}  // namespace siftlist
