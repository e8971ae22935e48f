// Runs the program under address-space limits (`ulimit -v`): a quick-mode table that cannot
// be had ends the run with its message and status, and no limit makes the program crash
// or touch the download file.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "support/program_run.h"

namespace {

namespace fs = std::filesystem;
using siftlist::testing::ProgramRun;
using siftlist::testing::readFile;
using siftlist::testing::runProgram;
using siftlist::testing::ScratchDirectory;
using siftlist::testing::StartOptions;
using siftlist::testing::writeFile;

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

// Runs the program in quick mode under an address-space limit of `kilobytes`.
ProgramRun runUnderLimit(const fs::path& directory, const fs::path& outputs,
                         std::uint64_t kilobytes) {
  StartOptions options;
  options.addressSpaceKilobytes = kilobytes;
  return runProgram(SIFTLIST_BINARY, directory, {SIFTLIST_BINARY, "-n"},
                    {"TZ=UTC", "LC_ALL=C", "PATH=/usr/bin:/bin"}, 60, outputs, "", options);
}

TEST(MemoryLimit, ShortMemoryEndsTheRunWithoutACrash) {
  if (kSanitized)
    GTEST_SKIP() << "sanitizer builds cannot run under a low ulimit -v";
  ScratchDirectory scratch("memory");
  const fs::path directory = scratch.path() / "board";
  fs::create_directories(directory);
  std::string pcboard;
  for (int line = 1; line <= 45; ++line)
    pcboard += "x\r\n";
  pcboard += "DLOAD.LST\r\n";
  writeFile(directory / "PCBOARD.DAT", pcboard);

  int quickModeMessages = 0;
  int completeRuns = 0;
  // From too little to load the program at all, up to plenty for a whole run.
  for (std::uint64_t kilobytes = 2000; kilobytes <= 40000; kilobytes += 100) {
    SCOPED_TRACE("ulimit -v " + std::to_string(kilobytes));
    writeFile(directory / "DLOAD.LST", kDownloadFile);
    ProgramRun outcome = runUnderLimit(directory, scratch.path() / "outputs", kilobytes);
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
}

}  // namespace
