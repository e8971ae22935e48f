// Runs a program and writes its peak resident memory, in KiB, to a file, then ends as the
// program ended. A process this small starts the program, so the figure is the program's
// own: Linux carries a parent's peak memory across fork and exec.
//   peak_memory_probe RESULT_FILE PROGRAM [ARGUMENT...]
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc < 3)
    return 2;
  pid_t child = fork();
  if (child == 0) {
    execv(argv[2], argv + 2);
    _exit(127);
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child)
    return 2;
  rusage usage{};
  if (getrusage(RUSAGE_CHILDREN, &usage) == 0) {
    if (std::FILE* result = std::fopen(argv[1], "w")) {
      // A figure that is not written leaves the file empty, which the test reports.
      (void)std::fprintf(result, "%ld\n", usage.ru_maxrss);
      (void)std::fclose(result);
    }
  }
  if (WIFSIGNALED(status)) {
    (void)signal(WTERMSIG(status), SIG_DFL);
    (void)raise(WTERMSIG(status));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 2;
}
