// What the live-board tests share: scratch directories, whole-file reads and writes, a small
// board whose download file is large, and the program started through the tests' support
// library (each run bounded in time, so one that hangs is killed and reported instead of
// stopping the suite), held by the pause shim when a test must change the board mid-run.
#ifndef SIFTLIST_TESTS_LIVE_LIVE_PROCESS_H_
#define SIFTLIST_TESTS_LIVE_LIVE_PROCESS_H_

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/program_run.h"

namespace siftlist::live {

namespace fs = std::filesystem;

/// The messages a run ends with when another run or a board node is in its way.
inline const std::string kAlreadyRunning =
    "\n ERROR: Siftlist is already running in this directory.\n";
inline std::string fileLocked(const std::string& name) {
  return "\n ERROR: File is locked: " + name + "\n";
}
inline std::string fileInUse(const std::string& name) {
  return "\n ERROR: File is in use: " + name + "\n";
}
inline std::string couldNotReplace(const std::string& name) {
  return "\n ERROR: Could not replace file: " + name + "\n";
}

/// The whole content of a file; nothing when it cannot be opened or read.
inline std::optional<std::string> readWhole(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0)
    return std::nullopt;
  std::string bytes;
  char buffer[1 << 16];
  for (;;) {
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR)
      continue;
    if (got < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (got == 0)
      break;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return bytes;
}

inline std::string contentOf(const fs::path& path) {
  std::optional<std::string> bytes = readWhole(path);
  return bytes ? *bytes : std::string("<unreadable>");
}

inline void writeWhole(const fs::path& path, const std::string& bytes, mode_t mode = 0644) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0)
    throw std::runtime_error("cannot create " + path.string() + ": " + std::strerror(errno));
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (put < 0 && errno == EINTR)
      continue;
    if (put < 0) {
      ::close(fd);
      throw std::runtime_error("cannot write " + path.string());
    }
    done += static_cast<std::size_t>(put);
  }
  if (::fchmod(fd, mode) != 0 || ::close(fd) != 0)
    throw std::runtime_error("cannot finish " + path.string());
}

/// The kind of entry a name holds, without following a link: 'f' file, 'l' link, 'p' FIFO,
/// 'd' directory, '-' nothing, '?' anything else.
inline char entryKind(const fs::path& path) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0)
    return '-';
  if (S_ISREG(status.st_mode))
    return 'f';
  if (S_ISLNK(status.st_mode))
    return 'l';
  if (S_ISFIFO(status.st_mode))
    return 'p';
  if (S_ISDIR(status.st_mode))
    return 'd';
  return '?';
}

/// A directory made for one test under `parent`, removed again when the test passed.
inline fs::path makeScratch(const fs::path& parent, const std::string& what) {
  std::string pattern = (parent / ("siftlist-" + what + "-XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr)
    throw std::runtime_error("cannot make a scratch directory under " + parent.string());
  return pattern;
}

/// A second file system beside the one that holds the temporary directory: /dev/shm when it
/// is one. Nothing when the host has none to offer.
inline std::optional<fs::path> otherFileSystem() {
  struct stat shm {};
  struct stat here {};
  if (::stat("/dev/shm", &shm) != 0 || !S_ISDIR(shm.st_mode) ||
      ::stat(fs::temp_directory_path().c_str(), &here) != 0 || shm.st_dev == here.st_dev ||
      ::access("/dev/shm", W_OK) != 0)
    return std::nullopt;
  return fs::path("/dev/shm");
}

/// One line of a generated download file: a number that makes it unique, the date as the
/// board writes it (field 3) and the file name (field 5).
inline std::string entry(const std::string& number, const std::string& date,
                         const std::string& fileName, const std::string& description) {
  return number + ",U," + date + ",1," + fileName + "," + description + "\r\n";
}

/// A download file of `count` entries: about a third dated before 01-15-93, a fifth naming
/// a file that is not on the board, the rest kept by a run with "-p01/15/93". Dates run
/// from 1992 to 1995 so that a later cutoff drops others again.
inline std::string downloadFile(int count) {
  static const char* const kDates[] = {"06-30-1994", "01-14-1993", "03-02-1995",
                                       "11-20-1992", "05-05-1994", "02-28-1993"};
  std::string text;
  text.reserve(static_cast<std::size_t>(count) * 52);
  for (int i = 0; i < count; ++i) {
    const char* name = i % 5 == 2 ? "GONE.ZIP" : i % 2 == 0 ? "FILE.ZIP" : "KEEP.ZIP";
    text += entry("B" + std::to_string(i), kDates[i % 6], name, "an entry of the board");
  }
  return text;
}

/// The entry that the board's appender writes as its `number`th: dated and naming a file so
/// that every run keeps it, numbered so that a lost, doubled or torn one shows.
inline std::string appendedEntry(long number) {
  return entry("W" + std::to_string(number), "06-30-1994", "FILE.ZIP",
               "recorded by a node while the run went on");
}

/// The lines of a text, each with its LF; a last line without one is given as it is.
inline std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    end = end == std::string::npos ? text.size() : end + 1;
    lines.push_back(text.substr(start, end - start));
    start = end;
  }
  return lines;
}

/// A board in `root`: PCBOARD.DAT naming AREA.DAT and the download file, one download path
/// file listing FILES\ with FILE.ZIP and KEEP.ZIP in it. `downloadName` is what PCBOARD.DAT
/// names (a DOS name relative to root, or a host absolute path).
inline void makeBoard(const fs::path& root, const std::string& downloadName) {
  fs::create_directories(root / "FILES");
  std::string config;
  for (int line = 1; line <= 46; ++line)
    config += (line == 31   ? std::string("AREA.DAT")
               : line == 46 ? downloadName
                            : "line " + std::to_string(line)) +
              "\r\n";
  writeWhole(root / "PCBOARD.DAT", config);
  std::string area;
  for (int line = 1; line <= 33; ++line)
    area += (line == 33 ? std::string("DLPATH.LST") : "line " + std::to_string(line)) + "\r\n";
  writeWhole(root / "AREA.DAT", area);
  writeWhole(root / "DLPATH.LST", "FILES\\\r\n");
  writeWhole(root / "FILES" / "FILE.ZIP", "file");
  writeWhole(root / "FILES" / "KEEP.ZIP", "keep");
}

/// The environment every run gets, and nothing else.
inline std::vector<std::string> runEnvironment() {
  return {"TZ=UTC", "LC_ALL=C", "PATH=/usr/bin:/bin"};
}

using siftlist::testing::hasEnded;
using siftlist::testing::killGroup;
using siftlist::testing::Process;
using siftlist::testing::StartGate;
using siftlist::testing::StartOptions;
using siftlist::testing::startProcess;
using siftlist::testing::wait;
using siftlist::testing::waitAll;

/// True when the two were running at one moment.
inline bool overlapped(const Process& a, const Process& b) {
  return a.started < b.ended && b.started < a.ended;
}

/// Starts the program with `arguments` in `directory`, held by the pause shim once it has
/// written its new download file, and waits (at most `limit`) until it is held there; `pause`
/// is the shim's directory, where the test creates "go" to let it on. True when it was held.
inline bool startHeld(const std::string& binary, const std::string& shim, const fs::path& directory,
                      std::vector<std::string> arguments, const fs::path& pause,
                      const fs::path& outputs, const std::string& name, Process& process,
                      std::chrono::milliseconds limit) {
  fs::create_directories(pause);
  std::vector<std::string> environment = runEnvironment();
  environment.push_back("LD_PRELOAD=" + shim);
  environment.push_back("SIFTLIST_PAUSE_DIR=" + pause.string());
  // A sanitizer build wants its runtime first; the shim only wraps the C library.
  environment.push_back("ASAN_OPTIONS=verify_asan_link_order=0");
  arguments.insert(arguments.begin(), binary);
  process = startProcess(directory, arguments, environment, outputs, name);
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!fs::exists(pause / "paused") && std::chrono::steady_clock::now() < deadline &&
         !hasEnded(process))
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  return fs::exists(pause / "paused");
}

/// Starts the program and waits for it, at most `limit`.
inline Process runOnce(const std::string& binary, const fs::path& directory,
                       std::vector<std::string> arguments, const fs::path& outputs,
                       const std::string& name, std::chrono::milliseconds limit,
                       std::vector<std::string> extraEnvironment = {}) {
  arguments.insert(arguments.begin(), binary);
  std::vector<std::string> environment = runEnvironment();
  environment.insert(environment.end(), extraEnvironment.begin(), extraEnvironment.end());
  Process process = startProcess(directory, arguments, environment, outputs, name);
  wait(process, limit);
  return process;
}

}  // namespace siftlist::live

#endif  // SIFTLIST_TESTS_LIVE_LIVE_PROCESS_H_
