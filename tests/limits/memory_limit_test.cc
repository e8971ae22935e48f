// Runs the program under address-space limits (`ulimit -v`): a quick-mode table that cannot
// be had ends the run with its message and status, and no limit makes the program crash
// or touch the download file.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

constexpr char kBanner[] =
    "\n\nSiftlist - Version 1.0.\nCopyright (c) 2026 The Siftlist Authors. MIT License.\n\n";
constexpr char kDownloadFile[] = "1,A,01-15-1993,U,FILE.ZIP,1,d\r\n";

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void writeFile(const fs::path& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary);
  out << content;
}

struct Outcome {
  int status = -1;
  int signal = 0;
  std::string out;
  std::string err;
};

Outcome runUnderLimit(const fs::path& directory, rlim_t kilobytes) {
  fs::path outPath = directory / "stdout.txt";
  fs::path errPath = directory / "stderr.txt";
  pid_t child = fork();
  if (child == 0) {
    if (chdir(directory.c_str()) != 0)
      _exit(120);
    FILE* out = freopen(outPath.c_str(), "w", stdout);
    FILE* err = freopen(errPath.c_str(), "w", stderr);
    if (out == nullptr || err == nullptr)
      _exit(121);
    rlimit limit{kilobytes * 1024, kilobytes * 1024};
    if (setrlimit(RLIMIT_AS, &limit) != 0)
      _exit(122);
    char* const argv[] = {const_cast<char*>(SIFTLIST_BINARY), const_cast<char*>("-n"), nullptr};
    char* const envp[] = {const_cast<char*>("TZ=UTC"), const_cast<char*>("LC_ALL=C"),
                          const_cast<char*>("PATH=/usr/bin:/bin"), nullptr};
    execve(SIFTLIST_BINARY, argv, envp);
    _exit(123);
  }
  int status = 0;
  waitpid(child, &status, 0);
  Outcome outcome;
  if (WIFEXITED(status))
    outcome.status = WEXITSTATUS(status);
  else if (WIFSIGNALED(status))
    outcome.signal = WTERMSIG(status);
  outcome.out = readFile(outPath);
  outcome.err = readFile(errPath);
  return outcome;
}

TEST(MemoryLimit, ShortMemoryEndsTheRunWithoutACrash) {
  if (kSanitized)
    GTEST_SKIP() << "sanitizer builds cannot run under a low ulimit -v";
  fs::path directory = fs::temp_directory_path() / ("siftlist-memory-" + std::to_string(getpid()));
  fs::remove_all(directory);
  fs::create_directories(directory);
  std::string pcboard;
  for (int line = 1; line <= 45; ++line)
    pcboard += "x\r\n";
  pcboard += "DLOAD.LST\r\n";
  writeFile(directory / "PCBOARD.DAT", pcboard);

  int quickModeMessages = 0;
  int completeRuns = 0;
  // From too little to load the program at all, up to plenty for a whole run.
  for (rlim_t kilobytes = 2000; kilobytes <= 40000; kilobytes += 100) {
    SCOPED_TRACE("ulimit -v " + std::to_string(kilobytes));
    writeFile(directory / "DLOAD.LST", kDownloadFile);
    Outcome outcome = runUnderLimit(directory, kilobytes);
    ASSERT_EQ(outcome.signal, 0) << outcome.err;
    if (outcome.status == 0) {
      ++completeRuns;
      continue;
    }
    // Below the loader's own needs the program never starts.
    if (outcome.status == 127)
      continue;
    EXPECT_EQ(outcome.status, 254) << outcome.out << outcome.err;
    EXPECT_EQ(readFile(directory / "DLOAD.LST"), kDownloadFile);
    if (outcome.out == std::string(kBanner) + "Not Enough Memory for quick mode.\n") {
      EXPECT_EQ(outcome.err, "");
      ++quickModeMessages;
    } else {
      EXPECT_EQ(outcome.err, "\n ERROR: Not enough memory.\n") << outcome.out;
    }
  }
  EXPECT_GT(quickModeMessages, 0);
  EXPECT_GT(completeRuns, 0);
  fs::remove_all(directory);
}

}  // namespace
