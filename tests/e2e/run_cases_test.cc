// Runs the built program on every case directory under tests/e2e/cases in a scratch copy of
// the case's board tree, and compares its exit status, its two output streams and the tree it
// leaves behind with the case's expectations, byte for byte.
//
// A case directory holds:
//   args       the arguments, one a line (absent: none)
//   env        extra NAME=value lines for the environment, @ROOT@ standing for the scratch
//              directory (absent: none)
//   cwd        where to run, relative to the scratch directory (absent: the scratch directory)
//   locked     paths relative to the scratch directory, one a line, that the runner locks
//              (flock, exclusive) for the whole run, as another run would (absent: none)
//   held       files relative to the scratch directory that the runner holds open for
//              writing for the whole run, as a board node would (absent: none)
//   board/     the tree the run starts from
//   expected/  only what the run creates or changes, with the directories that lead there
//              (absent: nothing)
//   removed    what the run removes, one path a line relative to the scratch directory; a
//              removed directory goes with everything in it (absent: nothing)
//   stdout, stderr, status
//   host       "posix" or "windows" when the case runs on that host only (absent: both)
//   fault      "OP PATH ERROR" (open-write /DOWNLOAD.$$$ EACCES, say): the run's first call of
//              OP on a path that ends in PATH fails with ERROR (ENOSPC, EIO or EACCES), made so
//              by the fault shim, for a refusal that a test cannot arrange for real (a run
//              as root may write anywhere); POSIX host only, so such a case has "posix" in host
//   stderr.windows  the standard error on the Windows host where it differs, as the host's
//              own descriptions of its errors do (absent: stderr)
//   readonly   folders relative to the scratch directory, one a line, made read-only for the
//              run (chmod a-w, which is also how Wine shows a folder read-only, as Windows
//              shows a CD-ROM's) and given their mode back after it (absent: none)
//   runas      "UID:GID": the run is made as that account, with no supplementary groups, in a
//              scratch directory that every account may enter; only where the runner may
//              switch accounts (as root, on the POSIX host), and skipped elsewhere (absent:
//              the runner's own account)
//   account    "root" or "user" when the case runs only as root or only as any other
//              account (absent: either)
//   access     "MODE OWNER GROUP PATH" lines: the octal mode, and the owner and group as
//              numbers or "-" to keep them, that the runner gives the path relative to the
//              scratch directory before the run (absent: as copied)
// and, for the Windows host only:
//   drives     "M: C" lines: Windows drive M: is the scratch directory's C for the run
//   attributes "+h C/FILES/DL1/HIDE.ZIP" lines: attrib settings made before the run
//   hold       "C/PCB/DLOAD.LST read" (or "write"): a file, relative to the scratch directory,
//              that another process holds open for reading (or writing too), without delete
//              sharing, while the program runs
// The tree after the run must equal board/ with the removed paths taken out and the entries
// of expected/ put in their place: every file, link and directory is compared, the ones the
// run leaves alone included. The lock files that a run leaves on the POSIX host (names
// beginning with '.' and ending in ".lock" that the expected tree does not hold) are not
// compared but checked: each must be an empty plain file that only its owner may open, or
// its group too where its directory is writable by its group. A file or link in expected/ that
// repeats the board's unchanged, or a removed path the board does not hold, is a mistake in the
// case and fails it. A file named .keep in board/ or expected/ only keeps an empty directory in
// git: it is neither copied nor compared. In the outputs the scratch path reads @ROOT@ and the
// number of seconds after "Time Elapsed:  " reads N. Each case's test is named after its directory,
// with any byte outside [A-Za-z0-9_] written as '_'.
//
// With SIFTLIST_E2E_WINE naming Wine and SIFTLIST_E2E_PROGRAM a siftlist.exe, the cases run on
// the Windows host: @ROOT@ in args and env stands for the scratch directory as Windows names it
// (Z: is the Linux root under Wine), PATH is handed on as Windows' own (WINEPATH), and the
// outputs, which Windows writes in text mode, are compared with CR LF read as LF and each path
// under the scratch directory written with '/'. SIFTLIST_E2E_HOLDER names the program that
// holds a file open for a case's hold file.
//
// SIFTLIST_E2E_RECORD=1 writes stdout, stderr, status, expected/ and removed from the actual
// run instead of comparing; every recorded byte must then be checked by hand before it is kept.

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "support/program_run.h"

extern char** environ;

namespace {

constexpr const char* kBinary = SIFTLIST_BINARY;
constexpr const char* kCasesDirectory = SIFTLIST_E2E_CASES;
constexpr const char* kKeepName = ".keep";
constexpr const char* kRootMarker = "@ROOT@";
constexpr const char* kElapsedLabel = "Time Elapsed:  ";
// A run that loops (a directory walk that never ends, say) is killed after this long.
constexpr int kRunLimitSeconds = 60;

std::string settingOf(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::string(value) : std::string();
}

/// The program the cases run: siftlist.exe under Wine when the runner is told so.
std::string programPath() {
  std::string program = settingOf("SIFTLIST_E2E_PROGRAM");
  return program.empty() ? std::string(kBinary) : program;
}

std::string wineProgram() { return settingOf("SIFTLIST_E2E_WINE"); }

bool onWindows() { return !wineProgram().empty(); }

/// A Linux path as Windows under Wine names it, on drive Z:.
std::string windowsPath(const std::string& path) {
  std::string result = "Z:" + path;
  std::replace(result.begin(), result.end(), '/', '\\');
  return result;
}

[[noreturn]] void fail(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

std::string joinPath(const std::string& directory, const std::string& name) {
  if (directory.empty())
    return name;
  return directory + "/" + name;
}

bool exists(const std::string& path) {
  struct stat status {};
  return lstat(path.c_str(), &status) == 0;
}

std::optional<std::string> readFile(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT)
      return std::nullopt;
    fail("cannot open " + path);
  }
  std::string bytes;
  char buffer[65536];
  for (;;) {
    ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR)
      continue;
    if (got < 0) {
      close(fd);
      fail("cannot read " + path);
    }
    if (got == 0)
      break;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  close(fd);
  return bytes;
}

void writeFile(const std::string& path, const std::string& bytes, mode_t mode) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0)
    fail("cannot create " + path);
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t put = write(fd, bytes.data() + done, bytes.size() - done);
    if (put < 0 && errno == EINTR)
      continue;
    if (put < 0) {
      close(fd);
      fail("cannot write " + path);
    }
    done += static_cast<std::size_t>(put);
  }
  if (fchmod(fd, mode) != 0 || close(fd) != 0)
    fail("cannot finish " + path);
}

std::string readLink(const std::string& path) {
  std::vector<char> buffer(PATH_MAX + 1);
  ssize_t length = readlink(path.c_str(), buffer.data(), buffer.size());
  if (length < 0)
    fail("cannot read link " + path);
  return std::string(buffer.data(), static_cast<std::size_t>(length));
}

/// The names in a directory other than "." and "..", in byte order.
std::vector<std::string> directoryNames(const std::string& path) {
  DIR* directory = opendir(path.c_str());
  if (directory == nullptr)
    fail("cannot list " + path);
  std::vector<std::string> names;
  while (dirent* entry = readdir(directory)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..")
      names.push_back(name);
  }
  closedir(directory);
  std::sort(names.begin(), names.end());
  return names;
}

/// Copies a tree as it stands: links as links, modes kept, .keep files left out.
void copyTree(const std::string& from, const std::string& to) {
  struct stat status {};
  if (lstat(from.c_str(), &status) != 0)
    fail("cannot stat " + from);
  mode_t mode = status.st_mode & 07777;
  if (S_ISLNK(status.st_mode)) {
    if (symlink(readLink(from).c_str(), to.c_str()) != 0)
      fail("cannot link " + to);
  } else if (S_ISDIR(status.st_mode)) {
    if (mkdir(to.c_str(), 0700) != 0 && errno != EEXIST)
      fail("cannot make " + to);
    for (const std::string& name : directoryNames(from)) {
      if (name != kKeepName)
        copyTree(joinPath(from, name), joinPath(to, name));
    }
    // The mode goes on last, so a read-only directory can still be filled.
    if (chmod(to.c_str(), mode) != 0)
      fail("cannot set the mode of " + to);
  } else if (S_ISREG(status.st_mode)) {
    std::optional<std::string> bytes = readFile(from);
    if (!bytes)
      fail("cannot read " + from);
    writeFile(to, *bytes, mode);
  } else {
    throw std::runtime_error("cannot copy " + from + ": not a file, directory or link");
  }
}

void removeTree(const std::string& path) {
  struct stat status {};
  if (lstat(path.c_str(), &status) != 0)
    return;
  if (S_ISDIR(status.st_mode)) {
    chmod(path.c_str(), 0700);
    for (const std::string& name : directoryNames(path))
      removeTree(joinPath(path, name));
    if (rmdir(path.c_str()) != 0)
      fail("cannot remove " + path);
  } else if (unlink(path.c_str()) != 0) {
    fail("cannot remove " + path);
  }
}

/// One entry of a tree as the compare sees it: a link is its target, never what it points to.
struct TreeEntry {
  char kind;          // 'd' directory, 'f' plain file, 'l' symbolic link, 'o' anything else
  std::string bytes;  // a file's content or a link's target
  bool operator==(const TreeEntry&) const = default;
};

using Tree = std::map<std::string, TreeEntry>;

void readTree(const std::string& base, const std::string& relative, Tree& tree) {
  std::string path = relative.empty() ? base : joinPath(base, relative);
  for (const std::string& name : directoryNames(path)) {
    if (name == kKeepName)
      continue;
    std::string entryRelative = joinPath(relative, name);
    std::string entryPath = joinPath(path, name);
    struct stat status {};
    if (lstat(entryPath.c_str(), &status) != 0)
      fail("cannot stat " + entryPath);
    if (S_ISLNK(status.st_mode)) {
      tree[entryRelative] = {'l', readLink(entryPath)};
    } else if (S_ISDIR(status.st_mode)) {
      tree[entryRelative] = {'d', ""};
      readTree(base, entryRelative, tree);
    } else if (S_ISREG(status.st_mode)) {
      std::optional<std::string> bytes = readFile(entryPath);
      tree[entryRelative] = {'f', bytes.value_or("")};
    } else {
      tree[entryRelative] = {'o', ""};
    }
  }
}

Tree readTree(const std::string& base) {
  Tree tree;
  if (exists(base))
    readTree(base, "", tree);
  return tree;
}

/// The bytes as a C string literal, so a CR, a NUL or a trailing blank shows.
std::string escaped(const std::string& bytes) {
  std::string text = "\"";
  for (char c : bytes) {
    auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '\n':
        text += "\\n";
        break;
      case '\r':
        text += "\\r";
        break;
      case '\t':
        text += "\\t";
        break;
      case '"':
        text += "\\\"";
        break;
      case '\\':
        text += "\\\\";
        break;
      default:
        if (byte < 0x20 || byte >= 0x7f) {
          static constexpr char kHexDigits[] = "0123456789ABCDEF";
          text += "\\x";
          text += kHexDigits[byte >> 4];
          text += kHexDigits[byte & 0xf];
        } else {
          text += c;
        }
    }
  }
  return text + "\"";
}

std::string describe(const TreeEntry& entry) {
  switch (entry.kind) {
    case 'd':
      return "directory";
    case 'f':
      return "file " + escaped(entry.bytes);
    case 'l':
      return "link to " + escaped(entry.bytes);
    default:
      return "special file";
  }
}

bool isLockFileName(const std::string& path) {
  std::size_t slash = path.rfind('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  return name.size() > 5 && name[0] == '.' && name.ends_with(".lock");
}

/// Takes the lock files that the run left, and the expected tree does not hold, out of
/// `actual`, and names each that is not an empty plain file of the lock file's mode.
std::string takeLockFiles(const std::string& root, const Tree& expected, Tree& actual) {
  std::string report;
  for (auto entry = actual.begin(); entry != actual.end();) {
    const std::string& path = entry->first;
    if (!isLockFileName(path) || expected.count(path) != 0) {
      ++entry;
      continue;
    }
    std::string full = joinPath(root, path);
    std::size_t slash = full.rfind('/');
    struct stat file {};
    struct stat directory {};
    if (lstat(full.c_str(), &file) != 0 || stat(full.substr(0, slash).c_str(), &directory) != 0)
      fail("cannot stat " + full);
    mode_t wanted = (directory.st_mode & S_IWGRP) != 0 ? 0660 : 0600;
    if (!S_ISREG(file.st_mode) || file.st_size != 0 || (file.st_mode & 07777) != wanted) {
      char mode[8];
      (void)std::snprintf(mode, sizeof mode, "%04o",  // Fits: 4 octal digits.
                          static_cast<unsigned>(file.st_mode & 07777));
      report += "lock file " + path +
                " is not an empty plain file of its mode: " + describe(entry->second) + ", mode " +
                mode + "\n";
    }
    entry = actual.erase(entry);
  }
  return report;
}

/// Every missing, extra and differing entry, one a line.
std::string compareTrees(const Tree& expected, const Tree& actual) {
  std::string report;
  for (const auto& [path, entry] : expected) {
    auto found = actual.find(path);
    if (found == actual.end()) {
      report += "missing " + path + ": " + describe(entry) + "\n";
    } else if (!(found->second == entry)) {
      report += "differs " + path + ":\n  expected " + describe(entry) + "\n  actual   " +
                describe(found->second) + "\n";
    }
  }
  for (const auto& [path, entry] : actual) {
    if (expected.find(path) == expected.end()) {
      report += "extra " + path + ": " + describe(entry) + "\n";
    }
  }
  return report;
}

bool isBelow(const std::string& path, const std::string& directory) {
  return path.size() > directory.size() && path.compare(0, directory.size(), directory) == 0 &&
         path[directory.size()] == '/';
}

/// Takes everything inside the directory `path` out of the tree, the entry itself kept.
void eraseBelow(Tree& tree, const std::string& path) {
  auto at = tree.lower_bound(path + "/");
  while (at != tree.end() && isBelow(at->first, path))
    at = tree.erase(at);
}

/// The tree a case expects after its run: the board without the removed paths, then the
/// changed entries in their places (a file or link where the board had a directory takes
/// all of it).
Tree expectedTree(Tree board, const Tree& changes, const std::vector<std::string>& removed) {
  for (const std::string& path : removed) {
    board.erase(path);
    eraseBelow(board, path);
  }
  for (const auto& [path, entry] : changes) {
    if (entry.kind != 'd')
      eraseBelow(board, path);
    board[path] = entry;
  }
  return board;
}

/// What makes a case claim less than it seems to, one a line: an expected file or link that
/// repeats the board's unchanged, a removed path the board does not hold.
std::string caseMistakes(const Tree& board, const Tree& changes,
                         const std::vector<std::string>& removed) {
  std::string report;
  for (const auto& [path, entry] : changes) {
    auto found = board.find(path);
    if (entry.kind != 'd' && found != board.end() && found->second == entry)
      report += "expected/" + path + " repeats board/" + path + " unchanged\n";
  }
  for (const std::string& path : removed) {
    if (board.find(path) == board.end())
      report += "removed " + path + " is not in board/\n";
  }
  return report;
}

/// The entries of `after` that differ from the board's, and the board's paths that are gone,
/// each named once: not those inside a removed directory or under a file that took the place
/// of a directory.
void changesFrom(const Tree& board, const Tree& after, Tree& changes,
                 std::vector<std::string>& removed) {
  for (const auto& [path, entry] : after) {
    auto found = board.find(path);
    if (found == board.end() || !(found->second == entry))
      changes[path] = entry;
  }
  for (const auto& [path, entry] : board) {
    if (after.find(path) != after.end())
      continue;
    bool covered = false;
    for (std::size_t slash = path.find('/'); slash != std::string::npos && !covered;
         slash = path.find('/', slash + 1)) {
      std::string directory = path.substr(0, slash);
      auto now = after.find(directory);
      covered = std::find(removed.begin(), removed.end(), directory) != removed.end() ||
                (now != after.end() && now->second.kind != 'd');
    }
    if (!covered)
      removed.push_back(path);
  }
}

std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos)
      end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
  if (from.empty())
    return text;
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

/// Windows' text-mode output read back: CR LF as LF, and each path under the scratch
/// directory (up to the next blank or line end) with '/', as the case writes it.
std::string fromWindows(const std::string& output, const std::string& root) {
  std::string text = replaceAll(output, "\r\n", "\n");
  const std::string windowsRoot = windowsPath(root);
  for (std::size_t at = text.find(windowsRoot); at != std::string::npos;
       at = text.find(windowsRoot, at + 1)) {
    text.replace(at, windowsRoot.size(), root);
    for (std::size_t i = at + root.size();
         i < text.size() && text[i] != ' ' && text[i] != '\n' && text[i] != '\t'; ++i) {
      if (text[i] == '\\')
        text[i] = '/';
    }
  }
  return text;
}

/// The outputs as a case states them: the scratch path as @ROOT@, the elapsed seconds as N.
std::string normalised(const std::string& output, const std::string& root) {
  std::string text =
      replaceAll(onWindows() ? fromWindows(output, root) : output, root, kRootMarker);
  const std::string label = kElapsedLabel;
  for (std::size_t at = text.find(label); at != std::string::npos; at = text.find(label, at + 1)) {
    std::size_t digits = at + label.size();
    std::size_t end = digits;
    if (end < text.size() && text[end] == '-')
      ++end;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9')
      ++end;
    if (end > digits)
      text.replace(digits, end - digits, "N");
  }
  return text;
}

struct RunResult {
  int status = -1;  // the exit status, or -1 when the program did not exit by itself
  std::string out;
  std::string err;
  std::string problem;  // why the status is -1
};

using siftlist::testing::Account;

// True when the account may start the program: a checkout in a directory that admits its
// owner only (a home directory, a fresh mktemp one) keeps every other account out.
bool accountCanRun(const Account& account, const std::string& program) {
  pid_t child = fork();
  if (child < 0)
    fail("cannot fork");
  if (child == 0) {
    bool can = setgroups(0, nullptr) == 0 && setgid(account.group) == 0 &&
               setuid(account.user) == 0 && access(program.c_str(), X_OK) == 0;
    _exit(can ? 0 : 1);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

/// Runs a command (its program first) to its end, with nothing on standard input.
RunResult runCommand(const std::vector<std::string>& command,
                     const std::vector<std::string>& environment, const std::string& directory,
                     const std::optional<Account>& account = std::nullopt) {
  // The streams go to files outside the case's tree, which is compared after the run.
  siftlist::testing::ScratchDirectory outputs("e2e-output");
  siftlist::testing::StartOptions options;
  options.account = account;
  siftlist::testing::Process process = siftlist::testing::startProcess(
      directory, command, environment, outputs.path(), "run", options);
  siftlist::testing::wait(process, std::chrono::seconds(kRunLimitSeconds));
  RunResult result;
  result.out = process.out();
  result.err = process.err();
  if (process.timedOut) {
    result.problem = "killed after " + std::to_string(kRunLimitSeconds) + " seconds";
  } else if (process.signal != 0) {
    result.problem = "ended by signal " + std::to_string(process.signal);
  } else {
    result.status = process.status;
  }
  return result;
}

/// Runs the program under test, under Wine for the Windows host.
RunResult runProgram(const std::vector<std::string>& arguments,
                     const std::vector<std::string>& environment, const std::string& directory,
                     const std::optional<Account>& account) {
  std::vector<std::string> command;
  if (onWindows())
    command.push_back(wineProgram());
  command.push_back(programPath());
  command.insert(command.end(), arguments.begin(), arguments.end());
  return runCommand(command, environment, directory, account);
}

/// The account of a case's account line, "UID:GID".
Account parseAccount(const std::string& line) {
  std::size_t colon = line.find(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 == line.size() ||
      line.find_first_not_of("0123456789:") != std::string::npos)
    throw std::runtime_error("account line is not UID:GID: " + line);
  return Account{static_cast<uid_t>(std::stoul(line.substr(0, colon))),
                 static_cast<gid_t>(std::stoul(line.substr(colon + 1)))};
}

/// The environment of a run: TZ, LC_ALL, the runner's PATH, then the case's own settings,
/// a later setting of a name replacing the earlier one.
std::vector<std::string> runEnvironment(const std::string& caseSettings, const std::string& root) {
  std::vector<std::pair<std::string, std::string>> settings = {{"TZ", "UTC"}, {"LC_ALL", "C"}};
  const char* path = std::getenv("PATH");
  settings.emplace_back("PATH", path != nullptr ? path : "/usr/bin:/bin");
  const bool windows = onWindows();
  const std::string caseRoot = windows ? windowsPath(root) : root;
  if (windows) {
    // Wine itself needs its tree and quiet; the program's PATH is Windows' own.
    for (const char* name : {"HOME", "WINEPREFIX", "WINEDEBUG"}) {
      if (const char* value = std::getenv(name))
        settings.emplace_back(name, value);
    }
  }
  for (const std::string& line : splitLines(caseSettings)) {
    if (line.empty())
      continue;
    std::size_t equals = line.find('=');
    if (equals == std::string::npos || equals == 0) {
      throw std::runtime_error("env line without NAME=: " + line);
    }
    std::string name = line.substr(0, equals);
    std::string value = line.substr(equals + 1);
    if (windows && name == "PATH") {
      // Wine puts WINEPATH before its own system folders in the program's PATH.
      name = "WINEPATH";
      std::replace(value.begin(), value.end(), ':', ';');
      std::replace(value.begin(), value.end(), '/', '\\');
    }
    value = replaceAll(value, kRootMarker, caseRoot);
    auto same = std::find_if(settings.begin(), settings.end(),
                             [&](const auto& setting) { return setting.first == name; });
    if (same != settings.end()) {
      same->second = value;
    } else {
      settings.emplace_back(name, value);
    }
  }
  std::vector<std::string> environment;
  environment.reserve(settings.size());
  for (const auto& [name, value] : settings) {
    std::string setting = name;
    setting += '=';
    setting += value;
    environment.push_back(std::move(setting));
  }
  return environment;
}

int parseStatus(const std::string& text) {
  std::size_t used = 0;
  int status = std::stoi(text, &used);
  while (used < text.size() && (text[used] == '\n' || text[used] == '\r' || text[used] == ' ')) {
    ++used;
  }
  if (used != text.size())
    throw std::runtime_error("status file is not one number");
  return status;
}

/// Puts a .keep file into every empty directory of a recorded tree, so git keeps it.
void keepEmptyDirectories(const std::string& path) {
  std::vector<std::string> names = directoryNames(path);
  if (names.empty())
    writeFile(joinPath(path, kKeepName), "", 0644);
  for (const std::string& name : names) {
    std::string entry = joinPath(path, name);
    struct stat status {};
    if (lstat(entry.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
      keepEmptyDirectories(entry);
    }
  }
}

/// Makes the directory `relative` and those that lead to it under `base`.
void makeDirectories(const std::string& base, const std::string& relative) {
  for (std::size_t slash = 0; slash != std::string::npos;) {
    slash = relative.find('/', slash + 1);
    std::string path = joinPath(base, relative.substr(0, slash));
    if (mkdir(path.c_str(), 0755) != 0 && errno != EEXIST)
      fail("cannot make " + path);
  }
}

/// Writes expected/ and removed from the tree a run left in `root`.
void recordChanges(const std::string& caseDirectory, const Tree& board, const std::string& root) {
  Tree changes;
  std::vector<std::string> removed;
  Tree after = readTree(root);
  // The lock files a run leaves are checked by every comparison, never recorded.
  (void)takeLockFiles(root, board, after);
  changesFrom(board, after, changes, removed);

  const std::string expectedDirectory = joinPath(caseDirectory, "expected");
  removeTree(expectedDirectory);
  if (!changes.empty()) {
    if (mkdir(expectedDirectory.c_str(), 0755) != 0)
      fail("cannot make " + expectedDirectory);
    for (const auto& [path, entry] : changes) {
      std::size_t slash = path.rfind('/');
      if (slash != std::string::npos)
        makeDirectories(expectedDirectory, path.substr(0, slash));
      if (entry.kind == 'd')
        makeDirectories(expectedDirectory, path);
      else
        copyTree(joinPath(root, path), joinPath(expectedDirectory, path));
    }
    keepEmptyDirectories(expectedDirectory);
  }

  const std::string removedFile = joinPath(caseDirectory, "removed");
  std::string lines;
  for (const std::string& path : removed)
    lines += path + "\n";
  if (!lines.empty())
    writeFile(removedFile, lines, 0644);
  else if (unlink(removedFile.c_str()) != 0 && errno != ENOENT)
    fail("cannot remove " + removedFile);
}

/// The paths a case lists as removed by its run.
std::vector<std::string> removedPaths(const std::string& caseDirectory) {
  std::vector<std::string> paths;
  for (const std::string& line :
       splitLines(readFile(joinPath(caseDirectory, "removed")).value_or(""))) {
    if (!line.empty())
      paths.push_back(line);
  }
  return paths;
}

/// The case's first line of a file, or nothing when the case has no such file.
std::optional<std::string> firstLine(const std::string& path) {
  std::optional<std::string> text = readFile(path);
  if (!text)
    return std::nullopt;
  std::vector<std::string> lines = splitLines(*text);
  return lines.empty() ? std::string() : lines[0];
}

/// Windows drives that Wine gives the program for one case: M: as a directory of the
/// scratch tree, without any SIFTLIST_DRIVE_M. Wine keeps its drives as links in its tree.
class WineDrives {
 public:
  WineDrives(const std::string& caseText, const std::string& root) {
    const std::string devices = settingOf("WINEPREFIX") + "/dosdevices/";
    for (const std::string& line : splitLines(caseText)) {
      if (line.size() < 4 || line[1] != ':' || line[2] != ' ')
        throw std::runtime_error("drives line is not \"M: DIR\": " + line);
      char letter = static_cast<char>(line[0] | 0x20);
      std::string link = devices + letter + ":";
      if (symlink(joinPath(root, line.substr(3)).c_str(), link.c_str()) != 0)
        fail("cannot make Wine's drive " + link);
      links_.push_back(link);
    }
  }
  ~WineDrives() {
    for (const std::string& link : links_)
      unlink(link.c_str());
  }
  WineDrives(const WineDrives&) = delete;
  WineDrives& operator=(const WineDrives&) = delete;

 private:
  std::vector<std::string> links_;
};

/// A board node holding a file open for reading, or writing too, sharing it for reading and
/// writing but not for deletion, for as long as the case's run lasts.
class FileHolder {
 public:
  FileHolder(const std::string& file, const std::string& mode,
             const std::vector<std::string>& environment)
      : outputs_("e2e-holder") {
    std::string holder = settingOf("SIFTLIST_E2E_HOLDER");
    if (holder.empty())
      throw std::runtime_error("a hold file needs SIFTLIST_E2E_HOLDER");
    int input[2];
    if (pipe2(input, O_CLOEXEC) != 0)
      fail("cannot make a pipe");
    siftlist::testing::StartOptions options;
    options.stdinFd = input[0];
    holder_ = siftlist::testing::startProcess(outputs_.path(),
                                              {wineProgram(), holder, windowsPath(file), mode},
                                              environment, outputs_.path(), "holder", options);
    close(input[0]);
    input_ = input[1];
    // The run starts only once the file is held: the holder says so on its output.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kRunLimitSeconds);
    std::string said = holder_.out();
    while (said.find('\n') == std::string::npos && !siftlist::testing::hasEnded(holder_) &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      said = holder_.out();
    }
    said = holder_.out();
    if (said.rfind("held", 0) != 0) {
      close(input_);
      siftlist::testing::killGroup(holder_);
      throw std::runtime_error("the holder did not hold " + file + ": " + said);
    }
  }
  ~FileHolder() {
    close(input_);  // The holder lets go when its input ends.
    siftlist::testing::wait(holder_, std::chrono::seconds(kRunLimitSeconds));
  }
  FileHolder(const FileHolder&) = delete;
  FileHolder& operator=(const FileHolder&) = delete;

 private:
  siftlist::testing::ScratchDirectory outputs_;
  siftlist::testing::Process holder_;
  int input_ = -1;
};

/// Sets DOS attributes with Windows' attrib, as "+h C/FILES/DL1/HIDE.ZIP" lines say.
void setAttributes(const std::string& caseText, const std::string& root,
                   const std::vector<std::string>& environment) {
  for (const std::string& line : splitLines(caseText)) {
    std::size_t blank = line.find(' ');
    if (blank == std::string::npos)
      throw std::runtime_error("attributes line is not \"+x PATH\": " + line);
    RunResult set = runCommand({wineProgram(), "attrib", line.substr(0, blank),
                                windowsPath(joinPath(root, line.substr(blank + 1)))},
                               environment, root);
    if (set.status != 0)
      throw std::runtime_error("attrib failed for " + line + ": " + set.out + set.err);
  }
}

std::vector<std::string> listCases() {
  std::vector<std::string> cases;
  if (!exists(kCasesDirectory))
    return cases;
  for (const std::string& name : directoryNames(kCasesDirectory)) {
    struct stat status {};
    std::string path = joinPath(kCasesDirectory, name);
    if (stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode))
      cases.push_back(name);
  }
  return cases;
}

// Applies one "MODE OWNER GROUP PATH" line of a case's access file.
void setAccess(const std::string& line, const std::string& root) {
  char path[PATH_MAX];
  char owner[32];
  char group[32];
  unsigned mode = 0;
  if (std::sscanf(line.c_str(), "%o %31s %31s %4095s", &mode, owner, group, path) != 4)
    throw std::runtime_error("access line is not \"MODE OWNER GROUP PATH\": " + line);
  std::string full = joinPath(root, path);
  auto id = [](const char* text) {
    return std::string_view(text) == "-" ? static_cast<unsigned>(-1)
                                         : static_cast<unsigned>(std::strtoul(text, nullptr, 10));
  };
  if (lchown(full.c_str(), id(owner), id(group)) != 0 ||
      chmod(full.c_str(), static_cast<mode_t>(mode)) != 0)
    fail("cannot set the access of " + full);
}

// Descriptors the runner keeps open while the program runs: locks and open writers.
class HeldFiles {
 public:
  HeldFiles() = default;
  HeldFiles(const HeldFiles&) = delete;
  HeldFiles& operator=(const HeldFiles&) = delete;
  ~HeldFiles() {
    for (int fd : fds_)
      close(fd);
  }
  void lock(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || flock(fd, LOCK_EX | LOCK_NB) != 0)
      fail("cannot lock " + path);
    fds_.push_back(fd);
  }
  void holdForWriting(const std::string& path) {
    int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0)
      fail("cannot open " + path + " for writing");
    fds_.push_back(fd);
  }

 private:
  std::vector<int> fds_;
};

// The runner's own rules for a case's changes: what a recording writes rebuilds the tree the
// run left, each removal is named once, and the trimmed form holds no unchanged entry.
TEST(CaseChanges, RecordedChangesRebuildTheTreeAfterTheRun) {
  const TreeEntry dir{'d', ""};
  const Tree board = {
      {"C", dir},
      {"C/PCB", dir},
      {"C/PCB/DLOAD.LST", {'f', "old\r\n"}},
      {"C/PCB/PCBOARD.DAT", {'f', "same\r\n"}},
      {"C/PCB/DLX.$$$", {'f', "stale"}},
      {"C/GONE", dir},
      {"C/GONE/A.ZIP", {'f', ""}},
      {"C/GONE/SUB", dir},
      {"C/GONE/SUB/B.ZIP", {'f', ""}},
      {"C/TOFILE", dir},
      {"C/TOFILE/C.ZIP", {'f', ""}},
      {"C/TODIR", {'f', "was a file"}},
      {"C/LINK", {'l', "/dev/full"}},
  };
  const Tree after = {
      {"C", dir},
      {"C/PCB", dir},
      {"C/PCB/DLOAD.LST", {'f', "new\r\n"}},
      {"C/PCB/DLOAD.OLD", {'f', "old\r\n"}},
      {"C/PCB/PCBOARD.DAT", {'f', "same\r\n"}},
      {"C/PCB/EMPTY", dir},
      {"C/TOFILE", {'f', "now a file"}},
      {"C/TODIR", dir},
      {"C/TODIR/D.ZIP", {'f', ""}},
      {"C/LINK", {'l', "/dev/null"}},
  };
  Tree changes;
  std::vector<std::string> removed;
  changesFrom(board, after, changes, removed);
  EXPECT_EQ(removed, (std::vector<std::string>{"C/GONE", "C/PCB/DLX.$$$"}));
  std::vector<std::string> changed;
  for (const auto& [path, entry] : changes)
    changed.push_back(path);
  EXPECT_EQ(changed,
            (std::vector<std::string>{"C/LINK", "C/PCB/DLOAD.LST", "C/PCB/DLOAD.OLD", "C/PCB/EMPTY",
                                      "C/TODIR", "C/TODIR/D.ZIP", "C/TOFILE"}));
  EXPECT_EQ(compareTrees(after, expectedTree(board, changes, removed)), "");
  EXPECT_EQ(caseMistakes(board, changes, removed), "");

  // Each way a case can say less than it seems to is named.
  changes["C/PCB/PCBOARD.DAT"] = {'f', "same\r\n"};
  removed.emplace_back("C/NEVER");
  EXPECT_EQ(caseMistakes(board, changes, removed),
            "expected/C/PCB/PCBOARD.DAT repeats board/C/PCB/PCBOARD.DAT unchanged\n"
            "removed C/NEVER is not in board/\n");
}

class CaseRun : public ::testing::TestWithParam<std::string> {};

TEST_P(CaseRun, MatchesExpectations) {
  const std::string caseDirectory = joinPath(kCasesDirectory, GetParam());
  std::optional<std::string> argsText = readFile(joinPath(caseDirectory, "args"));
  std::optional<std::string> envText = readFile(joinPath(caseDirectory, "env"));
  std::optional<std::string> cwdText = readFile(joinPath(caseDirectory, "cwd"));
  const char* record = std::getenv("SIFTLIST_E2E_RECORD");
  const bool recording = record != nullptr && std::string_view(record) == "1";
  std::optional<std::string> onlyHost = firstLine(joinPath(caseDirectory, "host"));
  if (onlyHost && *onlyHost != (onWindows() ? "windows" : "posix"))
    GTEST_SKIP() << "a case for the " << *onlyHost << " host only";
  std::optional<std::string> onlyAccount = firstLine(joinPath(caseDirectory, "account"));
  if (onlyAccount && *onlyAccount != (geteuid() == 0 ? "root" : "user"))
    GTEST_SKIP() << "a case for a run as " << *onlyAccount << " only";
  std::optional<Account> account;
  if (std::optional<std::string> accountLine = firstLine(joinPath(caseDirectory, "runas"))) {
    if (onWindows() || geteuid() != 0)
      GTEST_SKIP() << "a case run as another account: the runner can switch accounts only as "
                      "root on the POSIX host";
    account = parseAccount(*accountLine);
    if (!accountCanRun(*account, programPath()))
      GTEST_SKIP() << "a case run as another account, which cannot reach " << programPath()
                   << " (a directory on the way admits its owner only)";
  }
  const Tree board = readTree(joinPath(caseDirectory, "board"));
  const Tree changes = readTree(joinPath(caseDirectory, "expected"));
  const std::vector<std::string> removed = removedPaths(caseDirectory);
  if (!recording) {
    std::string mistakes = caseMistakes(board, changes, removed);
    ASSERT_TRUE(mistakes.empty()) << "expected/ and removed must hold only what the run changes:\n"
                                  << mistakes;
  }

  std::string scratchTemplate = "/tmp/siftlist-e2e-XXXXXX";
  if (const char* tmp = std::getenv("TMPDIR"); tmp != nullptr && *tmp != '\0') {
    scratchTemplate = std::string(tmp) + "/siftlist-e2e-XXXXXX";
  }
  if (mkdtemp(scratchTemplate.data()) == nullptr)
    fail("cannot make a scratch directory");
  // The program names files by their real path, so the marker must stand for that one.
  char* real = realpath(scratchTemplate.c_str(), nullptr);
  if (real == nullptr)
    fail("cannot resolve " + scratchTemplate);
  const std::string root = real;
  std::free(real);

  if (exists(joinPath(caseDirectory, "board")))
    copyTree(joinPath(caseDirectory, "board"), root);
  // mkdtemp's directory admits its owner only; another account must reach the board.
  if (account && chmod(root.c_str(), 0755) != 0)
    fail("cannot open " + root + " to the case's account");

  if (std::optional<std::string> accessText = readFile(joinPath(caseDirectory, "access"))) {
    for (const std::string& line : splitLines(*accessText))
      setAccess(line, root);
  }

  std::vector<std::string> arguments;
  if (argsText) {
    for (const std::string& line : splitLines(*argsText)) {
      arguments.push_back(replaceAll(line, kRootMarker, onWindows() ? windowsPath(root) : root));
    }
  }
  std::string directory = root;
  if (cwdText) {
    std::vector<std::string> lines = splitLines(*cwdText);
    if (!lines.empty() && !lines[0].empty())
      directory = joinPath(root, lines[0]);
  }

  HeldFiles held;
  if (std::optional<std::string> lockedText = readFile(joinPath(caseDirectory, "locked"))) {
    for (const std::string& line : splitLines(*lockedText))
      held.lock(joinPath(root, line));
  }
  if (std::optional<std::string> heldText = readFile(joinPath(caseDirectory, "held"))) {
    for (const std::string& line : splitLines(*heldText))
      held.holdForWriting(joinPath(root, line));
  }
  std::vector<std::string> environment = runEnvironment(envText.value_or(""), root);
  if (std::optional<std::string> faultText = firstLine(joinPath(caseDirectory, "fault"))) {
    std::istringstream words(*faultText);
    std::string operation;
    std::string path;
    std::string error;
    if (onWindows() || !(words >> operation >> path >> error))
      throw std::runtime_error("fault needs the POSIX host and \"OP PATH ERROR\": " + *faultText);
    for (const std::string& setting :
         std::vector<std::string>{std::string("LD_PRELOAD=") + SIFTLIST_FAULT_SHIM,
                                  "ASAN_OPTIONS=verify_asan_link_order=0",
                                  "SIFTLIST_FAULT_OP=" + operation, "SIFTLIST_FAULT_PATH=" + path,
                                  "SIFTLIST_FAULT_AT=1", "SIFTLIST_FAULT_ACTION=" + error})
      environment.push_back(setting);
  }
  std::optional<std::string> drivesText = readFile(joinPath(caseDirectory, "drives"));
  std::optional<std::string> attributesText = readFile(joinPath(caseDirectory, "attributes"));
  std::optional<std::string> holdText = firstLine(joinPath(caseDirectory, "hold"));
  if ((drivesText || attributesText || holdText) && !onWindows())
    throw std::runtime_error("drives, attributes and hold need the Windows host");
  if (attributesText)
    setAttributes(*attributesText, root, environment);
  std::optional<WineDrives> drives;
  if (drivesText)
    drives.emplace(*drivesText, root);
  std::optional<FileHolder> holder;
  if (holdText) {
    std::size_t blank = holdText->find(' ');
    if (blank == std::string::npos)
      throw std::runtime_error("hold line is not \"PATH read\" or \"PATH write\": " + *holdText);
    holder.emplace(joinPath(root, holdText->substr(0, blank)), holdText->substr(blank + 1),
                   environment);
  }
  std::vector<std::pair<std::string, mode_t>> readOnly;
  if (std::optional<std::string> readOnlyText = readFile(joinPath(caseDirectory, "readonly"))) {
    for (const std::string& line : splitLines(*readOnlyText)) {
      std::string folder = joinPath(root, line);
      struct stat status {};
      if (stat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) ||
          chmod(folder.c_str(), status.st_mode & 07555) != 0)
        fail("cannot make " + folder + " read-only");
      readOnly.emplace_back(folder, status.st_mode & 07777);
    }
  }
  RunResult run = runProgram(arguments, environment, directory, account);
  for (const auto& [folder, mode] : readOnly) {
    if (chmod(folder.c_str(), mode) != 0)
      fail("cannot give " + folder + " its mode back");
  }
  holder.reset();
  drives.reset();
  ASSERT_TRUE(run.problem.empty())
      << run.problem << "\nstdout: " << escaped(run.out) << "\nstderr: " << escaped(run.err);
  const std::string out = normalised(run.out, root);
  const std::string err = normalised(run.err, root);

  if (recording) {
    writeFile(joinPath(caseDirectory, "stdout"), out, 0644);
    bool windowsOwn = onWindows() && exists(joinPath(caseDirectory, "stderr.windows"));
    writeFile(joinPath(caseDirectory, windowsOwn ? "stderr.windows" : "stderr"), err, 0644);
    writeFile(joinPath(caseDirectory, "status"), std::to_string(run.status) + "\n", 0644);
    recordChanges(caseDirectory, board, root);
    removeTree(root);
    std::printf("recorded %s: check every byte against the documents\n", GetParam().c_str());
    return;
  }

  std::optional<std::string> expectedStatus = readFile(joinPath(caseDirectory, "status"));
  std::optional<std::string> expectedOut = readFile(joinPath(caseDirectory, "stdout"));
  std::optional<std::string> expectedErr = readFile(joinPath(caseDirectory, "stderr"));
  if (onWindows()) {
    if (std::optional<std::string> windowsErr = readFile(joinPath(caseDirectory, "stderr.windows")))
      expectedErr = windowsErr;
  }
  ASSERT_TRUE(expectedStatus && expectedOut && expectedErr)
      << "the case needs its status, stdout and stderr files";

  EXPECT_EQ(run.status, parseStatus(*expectedStatus));
  EXPECT_EQ(out, *expectedOut);
  EXPECT_EQ(err, *expectedErr);
  const Tree expected = expectedTree(board, changes, removed);
  Tree actual = readTree(root);
  std::string lockFiles = onWindows() ? std::string() : takeLockFiles(root, expected, actual);
  EXPECT_TRUE(lockFiles.empty()) << lockFiles;
  std::string differences = compareTrees(expected, actual);
  EXPECT_TRUE(differences.empty()) << "the tree after the run differs:\n" << differences;

  if (HasFailure()) {
    std::printf("scratch directory kept: %s\n", root.c_str());
  } else {
    removeTree(root);
  }
}

/// A case's test name: its directory name, each byte outside [A-Za-z0-9_] written as '_'.
std::string caseTestName(const ::testing::TestParamInfo<std::string>& caseInfo) {
  std::string name = caseInfo.param;
  for (char& c : name) {
    bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (!plain)
      c = '_';
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Cases, CaseRun, ::testing::ValuesIn(listCases()), caseTestName);

// A runner that finds no case would pass while testing nothing.
TEST(CaseList, FindsTheCases) {
  EXPECT_FALSE(listCases().empty()) << "no case directory under " << kCasesDirectory;
}

}  // namespace
