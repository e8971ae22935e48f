// Starts the built program (or a helper) as a real process for a test: a clean environment,
// a process group of its own, standard input from /dev/null, standard output and error
// captured in files, and a time limit past which the whole group is killed and the run is
// reported as timed out. Every process-level test starts its processes through here.
#ifndef SIFTLIST_TESTS_SUPPORT_PROGRAM_RUN_H_
#define SIFTLIST_TESTS_SUPPORT_PROGRAM_RUN_H_

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace siftlist::testing {

/// The whole content of a file; empty when it cannot be read.
std::string readFile(const std::filesystem::path& path);
/// Replaces a file's content.
void writeFile(const std::filesystem::path& path, const std::string& content);

/// A directory made for one test, named "siftlist-WHAT-XXXXXX" under `parent`. It is removed
/// when the test passed and kept, with its path printed, when the test failed, so that what a
/// run left behind can be looked at.
class ScratchDirectory {
 public:
  explicit ScratchDirectory(const std::string& what, const std::filesystem::path& parent =
                                                         std::filesystem::temp_directory_path());
  ~ScratchDirectory();
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

/// Held closed by the test until it releases every process waiting on it at once, so that
/// processes begin as nearly together as the host allows.
class StartGate {
 public:
  StartGate();
  ~StartGate();
  StartGate(const StartGate&) = delete;
  StartGate& operator=(const StartGate&) = delete;

  int waitFd() const { return fds_[0]; }
  int openFd() const { return fds_[1]; }
  void open();

 private:
  int fds_[2] = {-1, -1};
};

/// The account a process runs as: user and group numbers.
struct Account {
  uid_t user = 0;
  gid_t group = 0;
};

/// What a process is started with beyond its command, directory and environment.
struct StartOptions {
  const StartGate* gate = nullptr;  // Wait for it before the program starts.
  int stdinFd = -1;                 // Standard input comes from here instead of from /dev/null.
  int stdoutFd = -1;                // Standard output goes here instead of to a file.
  std::optional<Account> account = std::nullopt;  // Run as this account instead of the test's.
  std::uint64_t addressSpaceKilobytes = 0;        // A limit on the address space, when not 0.
};

/// A process started by `startProcess`: where its output goes, when it ran, how it ended.
struct Process {
  pid_t pid = -1;
  std::filesystem::path outPath;
  std::filesystem::path errPath;
  std::chrono::steady_clock::time_point started;
  std::chrono::steady_clock::time_point ended;
  bool finished = false;
  int status = -1;  // The exit status, when it exited.
  int signal = 0;   // The signal that ended it, when one did.
  bool timedOut = false;

  std::string out() const;
  std::string err() const;
  /// How it ended, for a failure message.
  std::string describe() const;
};

/// Starts `arguments[0]` with `arguments` in `directory`, with only `environment` set, in a
/// process group of its own, standard output and error going to files named `name`.out and
/// `name`.err in `outputs` (which must lie outside anything a test compares). Every signal
/// disposition is the default and no signal is blocked, as a shell gives them.
Process startProcess(const std::filesystem::path& directory,
                     const std::vector<std::string>& arguments,
                     const std::vector<std::string>& environment,
                     const std::filesystem::path& outputs, const std::string& name,
                     const StartOptions& options = {});

/// Looks once whether the process has ended; true when it has (now or before).
bool hasEnded(Process& process);
/// Kills the process's whole group and collects it.
void killGroup(Process& process);
/// Waits for every process, killing the group of each still running `limit` after the call.
void waitAll(const std::vector<Process*>& processes, std::chrono::milliseconds limit);
void wait(Process& process, std::chrono::milliseconds limit);

/// A finished run: its status, its two output streams and its peak memory.
struct ProgramRun {
  int status = -1;  // The exit status, when the program exited.
  int signal = 0;   // The signal that ended it, when one did.
  bool timedOut = false;
  long peakKilobytes = -1;  // Its peak resident memory, when measured through a probe.
  std::string out;
  std::string err;
};

/// Runs `binary` with `arguments` (the program name first) in `directory`, with only
/// `environment` set, and kills its whole group after `limitSeconds`. Its streams go through
/// files in `outputs`. With `probe`, the program runs under that small process, which writes
/// its peak memory to a file: Linux carries a parent's peak across fork and exec, so a child
/// of the test process would show the test's own memory.
ProgramRun runProgram(const std::string& binary, const std::filesystem::path& directory,
                      const std::vector<std::string>& arguments,
                      const std::vector<std::string>& environment, int limitSeconds,
                      const std::filesystem::path& outputs, const std::string& probe = "",
                      const StartOptions& options = {});

}  // namespace siftlist::testing

#endif  // SIFTLIST_TESTS_SUPPORT_PROGRAM_RUN_H_
