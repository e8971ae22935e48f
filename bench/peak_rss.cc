// Runs one command and writes its wall time, peak resident memory and exit status to a file.
//
//   peak_rss RESULT-FILE PROGRAM [ARGUMENT...]
//
// RESULT-FILE gets one line: "<nanoseconds> <peak KiB> <exit status> <CPU microseconds>",
// the CPU time being user and system time together. The peak is the
// largest resident set among the command and the processes it waited for, as wait4 gives
// it. A process's peak counts what it held before it called exec, so the timing script
// cannot fork the command itself: this wrapper is small (linked statically), and the
// command starts from it.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>

int main(int argc, char** argv) {
  if (argc < 3) {
    (void)std::fprintf(stderr, "usage: peak_rss RESULT-FILE PROGRAM [ARGUMENT...]\n");
    return 2;
  }
  timespec start{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  pid_t child = fork();
  if (child < 0) {
    std::perror("fork");
    return 2;
  }
  if (child == 0) {
    execvp(argv[2], argv + 2);
    std::perror(argv[2]);
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (wait4(child, &status, 0, &usage) != child) {
    std::perror("wait4");
    return 2;
  }
  timespec end{};
  clock_gettime(CLOCK_MONOTONIC, &end);
  long long nanoseconds =
      (end.tv_sec - start.tv_sec) * 1000000000LL + (end.tv_nsec - start.tv_nsec);
  int exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  long long cpu = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000000LL +
                  usage.ru_utime.tv_usec + usage.ru_stime.tv_usec;
  std::FILE* result = std::fopen(argv[1], "w");
  if (result == nullptr ||
      std::fprintf(result, "%lld %ld %d %lld\n", nanoseconds, usage.ru_maxrss, exitStatus, cpu) <
          0 ||
      std::fclose(result) != 0) {
    std::perror(argv[1]);
    return 2;
  }
  return exitStatus;
}
