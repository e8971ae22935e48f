// Runs the built program once in a directory, with a clean environment and a time limit,
// and gives back its status, its two output streams and its peak memory.
#ifndef SIFTLIST_TESTS_FAULTS_PROGRAM_RUN_H_
#define SIFTLIST_TESTS_FAULTS_PROGRAM_RUN_H_

#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace siftlist::testing {

struct ProgramRun {
  int status = -1;  // The exit status, when the program exited.
  int signal = 0;   // The signal that ended it, when one did.
  bool timedOut = false;
  long peakKilobytes = -1;  // Its peak resident memory, when measured through a probe.
  std::string out;
  std::string err;
};

inline std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void writeFile(const std::filesystem::path& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

/// Runs `binary` with `arguments` (the program name first) in `directory`, with only
/// `environment` set, and kills it (its whole process group) after `limitSeconds`. Its
/// streams go through files in `outputs`, which must lie outside the board. With `probe`,
/// the program runs under that small process, which writes its peak memory to a file:
/// Linux carries a parent's peak across fork and exec, so a child of the test process
/// would show the test's own memory.
inline ProgramRun runProgram(const std::string& binary, const std::filesystem::path& directory,
                             const std::vector<std::string>& arguments,
                             const std::vector<std::string>& environment, int limitSeconds,
                             const std::filesystem::path& outputs, const std::string& probe = "") {
  std::filesystem::create_directories(outputs);
  std::filesystem::path outPath = outputs / "stdout";
  std::filesystem::path errPath = outputs / "stderr";
  std::filesystem::path peakPath = outputs / "peak";
  std::filesystem::remove(peakPath);
  int report[2];
  if (pipe(report) != 0)
    return {};
  // Nothing buffered here may be written a second time by a child.
  (void)std::fflush(stdout);
  (void)std::fflush(stderr);
  pid_t watcher = fork();
  if (watcher == 0) {
    (void)close(report[0]);
    pid_t child = fork();
    if (child == 0) {
      (void)setpgid(0, 0);
      if (chdir(directory.c_str()) != 0 || freopen(outPath.c_str(), "w", stdout) == nullptr ||
          freopen(errPath.c_str(), "w", stderr) == nullptr)
        _exit(120);
      std::vector<char*> argv;
      std::string peak = peakPath.string();
      if (!probe.empty()) {
        argv.push_back(const_cast<char*>(probe.c_str()));
        argv.push_back(peak.data());
      }
      for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
      argv.push_back(nullptr);
      std::vector<char*> envp;
      for (const std::string& variable : environment)
        envp.push_back(const_cast<char*>(variable.c_str()));
      envp.push_back(nullptr);
      execve(probe.empty() ? binary.c_str() : probe.c_str(), argv.data(), envp.data());
      _exit(121);
    }
    long result[3] = {-1, 0, 0};
    int status = 0;
    timespec pause{0, 2'000'000};
    for (long waited = 0;; ++waited) {
      pid_t done = waitpid(child, &status, WNOHANG);
      if (done == child)
        break;
      if (waited * 2 > limitSeconds * 1000L && result[2] == 0) {
        (void)kill(-child, SIGKILL);
        (void)kill(child, SIGKILL);
        result[2] = 1;
      }
      nanosleep(&pause, nullptr);
    }
    if (WIFEXITED(status))
      result[0] = WEXITSTATUS(status);
    if (WIFSIGNALED(status))
      result[1] = WTERMSIG(status);
    (void)!write(report[1], result, sizeof result);
    _exit(0);
  }
  (void)close(report[1]);
  long result[3] = {-1, 0, 0};
  (void)!read(report[0], result, sizeof result);
  (void)close(report[0]);
  int status = 0;
  (void)waitpid(watcher, &status, 0);
  ProgramRun run;
  run.status = static_cast<int>(result[0]);
  run.signal = static_cast<int>(result[1]);
  run.timedOut = result[2] != 0;
  if (std::filesystem::exists(peakPath))
    run.peakKilobytes = std::stol(readFile(peakPath));
  run.out = readFile(outPath);
  run.err = readFile(errPath);
  return run;
}

}  // namespace siftlist::testing

#endif  // SIFTLIST_TESTS_FAULTS_PROGRAM_RUN_H_
