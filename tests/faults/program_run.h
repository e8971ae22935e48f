// Runs the built program once in a directory, with a clean environment and a time limit,
// and gives back its status, its two output streams and its peak memory.
#ifndef SIFTLIST_TESTS_FAULTS_PROGRAM_RUN_H_
#define SIFTLIST_TESTS_FAULTS_PROGRAM_RUN_H_

#include <signal.h>
#include <sys/resource.h>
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
  int status = -1;      // The exit status, when the program exited.
  int signal = 0;       // The signal that ended it, when one did.
  bool timedOut = false;
  long peakKilobytes = 0;  // Its peak resident memory.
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
/// `environment` set, and kills it after `limitSeconds`. Its streams go through files in
/// `outputs`, which must lie outside the board. The run goes through a process of its own,
/// so that the peak memory that getrusage(RUSAGE_CHILDREN) reports there is this run's.
inline ProgramRun runProgram(const std::string& binary, const std::filesystem::path& directory,
                             const std::vector<std::string>& arguments,
                             const std::vector<std::string>& environment, int limitSeconds,
                             const std::filesystem::path& outputs) {
  std::filesystem::create_directories(outputs);
  std::filesystem::path outPath = outputs / "stdout";
  std::filesystem::path errPath = outputs / "stderr";
  int report[2];
  if (pipe(report) != 0)
    return {};
  pid_t watcher = fork();
  if (watcher == 0) {
    (void)close(report[0]);
    pid_t child = fork();
    if (child == 0) {
      if (chdir(directory.c_str()) != 0 || freopen(outPath.c_str(), "w", stdout) == nullptr ||
          freopen(errPath.c_str(), "w", stderr) == nullptr)
        _exit(120);
      std::vector<char*> argv;
      for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
      argv.push_back(nullptr);
      std::vector<char*> envp;
      for (const std::string& variable : environment)
        envp.push_back(const_cast<char*>(variable.c_str()));
      envp.push_back(nullptr);
      execve(binary.c_str(), argv.data(), envp.data());
      _exit(121);
    }
    long result[4] = {-1, 0, 0, 0};
    int status = 0;
    timespec pause{0, 2'000'000};
    for (long waited = 0;; ++waited) {
      pid_t done = waitpid(child, &status, WNOHANG);
      if (done == child)
        break;
      if (waited * 2 > limitSeconds * 1000L && result[2] == 0) {
        (void)kill(child, SIGKILL);
        result[2] = 1;
      }
      nanosleep(&pause, nullptr);
    }
    if (WIFEXITED(status))
      result[0] = WEXITSTATUS(status);
    if (WIFSIGNALED(status))
      result[1] = WTERMSIG(status);
    rusage usage{};
    (void)getrusage(RUSAGE_CHILDREN, &usage);
    result[3] = usage.ru_maxrss;
    (void)!write(report[1], result, sizeof result);
    _exit(0);
  }
  (void)close(report[1]);
  long result[4] = {-1, 0, 0, 0};
  (void)!read(report[0], result, sizeof result);
  (void)close(report[0]);
  int status = 0;
  (void)waitpid(watcher, &status, 0);
  ProgramRun run;
  run.status = static_cast<int>(result[0]);
  run.signal = static_cast<int>(result[1]);
  run.timedOut = result[2] != 0;
  run.peakKilobytes = result[3];
  run.out = readFile(outPath);
  run.err = readFile(errPath);
  return run;
}

}  // namespace siftlist::testing

#endif  // SIFTLIST_TESTS_FAULTS_PROGRAM_RUN_H_
