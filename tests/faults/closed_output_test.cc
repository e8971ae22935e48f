// A run whose standard output is a pipe that nobody reads any more (a cron job piped into
// a mailer that died, `siftlist | head -1`) still prunes the board and ends normally.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/program_run.h"

namespace {

namespace fs = std::filesystem;
using siftlist::testing::readFile;

TEST(ClosedOutputTest, ARunWhoseOutputPipeIsClosedStillCompletes) {
  std::string scratchTemplate = (fs::temp_directory_path() / "siftlist-pipe-XXXXXX").string();
  ASSERT_NE(mkdtemp(scratchTemplate.data()), nullptr);
  const fs::path root = scratchTemplate;
  fs::copy(SIFTLIST_EXAMPLE_BOARD, root / "C", fs::copy_options::recursive);
  const std::string before = readFile(root / "C" / "PCB" / "DLOAD.LST");

  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  close(pipeEnds[0]);  // Nobody will ever read what the run prints.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The test runner may ignore SIGPIPE itself; the program must not rely on that.
    signal(SIGPIPE, SIG_DFL);
    dup2(pipeEnds[1], STDOUT_FILENO);
    if (chdir((root / "C" / "PCB").c_str()) != 0)
      _exit(120);
    std::string drive = "SIFTLIST_DRIVE_C=" + (root / "C").string();
    char* argv[] = {const_cast<char*>(SIFTLIST_BINARY), const_cast<char*>("-p01/01/94"), nullptr};
    char* envp[] = {const_cast<char*>("TZ=UTC"), const_cast<char*>("LC_ALL=C"), drive.data(),
                    nullptr};
    execve(SIFTLIST_BINARY, argv, envp);
    _exit(121);
  }
  close(pipeEnds[1]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_FALSE(WIFSIGNALED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(readFile(root / "C" / "PCB" / "DLOAD.OLD"), before);
  EXPECT_NE(readFile(root / "C" / "PCB" / "DLOAD.LST"), before);
  fs::remove_all(root);
}

}  // namespace
