/*
 * Forks and executes programs for process-level tests, keeps their output in files and ends them
 * at a deadline. Both startProcess and runProgram go through start, which builds what the child
 * needs before the fork. hasEnded and killGroup record the end in the same Process, and waitAll
 * combines the two: poll until the deadline, then kill what is left. A child is collected only
 * once, and finished guards its number afterwards. The scratch directory and the start gate
 * release what they hold when they go out of scope.
 */
#include "support/program_run.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <thread>

namespace siftlist::testing {

namespace fs = std::filesystem;

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void writeFile(const fs::path& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

ScratchDirectory::ScratchDirectory(const std::string& what, const fs::path& parent) {
  // mkdtemp overwrites the six X characters in place, so the pattern must be a writable string,
  // and afterwards it holds the real name.
  std::string pattern = (parent / ("siftlist-" + what + "-XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr)
    throw std::runtime_error("cannot make a scratch directory under " + parent.string());
  path_ = pattern;
}

ScratchDirectory::~ScratchDirectory() {
  // The verdict is read at destruction, so a failure reported after this object is gone does not
  // keep the directory.
  if (::testing::Test::HasFailure()) {
    std::printf("scratch directory kept: %s\n", path_.c_str());
    return;
  }
  // With an error code remove_all reports a file system error instead of throwing it out of a
  // destructor.
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

StartGate::StartGate() {
  // No byte is ever written to this pipe: waiting children block in read until the last write end
  // closes and read returns 0. Close-on-exec keeps both ends out of the started programs.
  if (::pipe2(fds_, O_CLOEXEC) != 0)
    throw std::runtime_error("cannot make the start gate");
}

StartGate::~StartGate() {
  // Children still blocked on the gate are released even when the test leaves early.
  open();
  if (fds_[0] >= 0)
    ::close(fds_[0]);
}

void StartGate::open() {
  if (fds_[1] >= 0)
    ::close(fds_[1]);
  // The destructor calls this again, and by then the old number could belong to another open file.
  fds_[1] = -1;
}

namespace {

// What a process wrote to one of its streams; a marker when the file cannot be read.
std::string streamOf(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in)
    return "<unreadable>";
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

std::string Process::out() const { return streamOf(outPath); }
std::string Process::err() const { return streamOf(errPath); }

std::string Process::describe() const {
  if (timedOut)
    return "killed after its time limit";
  if (signal != 0)
    return std::string("killed by signal ") + ::strsignal(signal);
  // A process that has not been seen to end also arrives here, with status -1.
  return "exit status " + std::to_string(status) + ", stderr \"" + err() + "\"";
}

namespace {

// Writes a fixed message to standard error and ends the child before the exec.
[[noreturn]] void childFails(const char* message, int status) {
  (void)!::write(2, message, ::strlen(message));
  ::_exit(status);
}

// Starts `executable` with `arguments` as its argv.
Process start(const std::string& executable, const fs::path& directory,
              const std::vector<std::string>& arguments,
              const std::vector<std::string>& environment, const fs::path& outputs,
              const std::string& name, const StartOptions& options) {
  fs::create_directories(outputs);
  Process process;
  process.outPath = outputs / (name + ".out");
  process.errPath = outputs / (name + ".err");
  // Everything the child uses is made before the fork: between fork and exec only plain
  // system calls are safe in a process that has threads.
  std::vector<char*> argv;
  // The pointers borrow from the caller's strings, which outlive the fork; execve finds the end of
  // each array by its null entry.
  argv.reserve(arguments.size() + 1);
  for (const std::string& argument : arguments)
    argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  envp.reserve(environment.size() + 1);
  for (const std::string& variable : environment)
    envp.push_back(const_cast<char*>(variable.c_str()));
  envp.push_back(nullptr);
  std::string dir = directory.string();
  std::string outFile = process.outPath.string();
  std::string errFile = process.errPath.string();
  int gateFd = options.gate != nullptr ? options.gate->waitFd() : -1;
  int gateOpenFd = options.gate != nullptr ? options.gate->openFd() : -1;
  rlim_t addressSpace = static_cast<rlim_t>(options.addressSpaceKilobytes) * 1024;
  // Nothing buffered here may be written a second time by a child.
  (void)std::fflush(stdout);
  (void)std::fflush(stderr);
  // Taken before the fork, so the time measured includes the child's set-up and its wait at the
  // gate.
  process.started = std::chrono::steady_clock::now();
  pid_t pid = ::fork();
  if (pid < 0)
    throw std::runtime_error("cannot fork");
  // Child and parent both set the group, so it exists whichever runs first, and killGroup can
  // signal it as soon as start returns.
  if (pid == 0) {
    (void)::setpgid(0, 0);
    // Ignored signals stay ignored across exec, as does the blocked mask cleared below. SIGKILL
    // and SIGSTOP refuse the call, which does no harm.
    for (int number = 1; number < NSIG; ++number)
      (void)::signal(number, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    (void)::sigprocmask(SIG_SETMASK, &none, nullptr);
    // The files are opened before the account and directory change: the run's account needs no
    // write access to the outputs, and relative paths still resolve from the test's directory.
    int in = options.stdinFd >= 0 ? options.stdinFd : ::open("/dev/null", O_RDONLY);
    int out = options.stdoutFd >= 0 ? options.stdoutFd
                                    : ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Ends without a message, since standard error may not lead to its file yet.
    if (in < 0 || out < 0 || err < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 ||
        ::dup2(err, 2) < 0)
      ::_exit(120);
    // The group goes first: once the user has changed, the group can no longer be.
    if (options.account && (::setgroups(0, nullptr) != 0 || ::setgid(options.account->group) != 0 ||
                            ::setuid(options.account->user) != 0))
      childFails("test harness: cannot switch to the run's account\n", 120);
    if (::chdir(dir.c_str()) != 0)
      childFails("test harness: cannot change to the run's directory\n", 120);
    // The limit survives exec and so binds the program; 2048 kilobytes become 2097152 bytes.
    if (addressSpace != 0) {
      rlimit limit{addressSpace, addressSpace};
      if (::setrlimit(RLIMIT_AS, &limit) != 0)
        childFails("test harness: cannot limit the address space\n", 120);
    }
    if (gateFd >= 0) {
      // The gate opens when the test closes its end; this process must not hold one too.
      if (gateOpenFd >= 0)
        (void)::close(gateOpenFd);
      // Read returns 0 at end of file, which ends the loop; only an interrupted call is repeated.
      char byte = 0;
      while (::read(gateFd, &byte, 1) < 0 && errno == EINTR) {
      }
    }
    ::execve(executable.c_str(), argv.data(), envp.data());
    childFails("test harness: cannot run the program\n", 121);
  }
  (void)::setpgid(pid, pid);
  process.pid = pid;
  return process;
}

}  // namespace

Process startProcess(const fs::path& directory, const std::vector<std::string>& arguments,
                     const std::vector<std::string>& environment, const fs::path& outputs,
                     const std::string& name, const StartOptions& options) {
  // The first argument is both the path executed and argv[0]; at() throws when the list is empty.
  return start(arguments.at(0), directory, arguments, environment, outputs, name, options);
}

bool hasEnded(Process& process) {
  if (process.finished)
    return true;
  int status = 0;
  // WNOHANG makes waitpid return 0 while the child runs. A successful call collects the child,
  // after which the system may reuse its number.
  pid_t done = ::waitpid(process.pid, &status, WNOHANG);
  if (done != process.pid)
    return false;
  // This is when the end was noticed, which can be a polling pause later than the end itself.
  process.ended = std::chrono::steady_clock::now();
  process.finished = true;
  if (WIFEXITED(status))
    process.status = WEXITSTATUS(status);
  if (WIFSIGNALED(status))
    process.signal = WTERMSIG(status);
  return true;
}

void killGroup(Process& process) {
  // A collected number may belong to a stranger, and the default -1 would make kill signal every
  // process the test may reach.
  if (process.finished || process.pid <= 0)
    return;
  (void)::kill(-process.pid, SIGKILL);
  (void)::kill(process.pid, SIGKILL);
  int status = 0;
  while (::waitpid(process.pid, &status, 0) < 0 && errno == EINTR) {
  }
  process.ended = std::chrono::steady_clock::now();
  process.finished = true;
  process.signal = SIGKILL;
}

void waitAll(const std::vector<Process*>& processes, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    bool all = true;
    // hasEnded stands left of && so that each process is polled on every pass, even after one was
    // found running.
    for (Process* process : processes)
      all = hasEnded(*process) && all;
    if (all)
      return;
    // Checked after the poll, so even a limit of zero gives every process one look.
    if (std::chrono::steady_clock::now() > deadline)
      break;
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  for (Process* process : processes) {
    if (!process->finished) {
      killGroup(*process);
      process->timedOut = true;
    }
  }
}

void wait(Process& process, std::chrono::milliseconds limit) { waitAll({&process}, limit); }

ProgramRun runProgram(const std::string& binary, const fs::path& directory,
                      const std::vector<std::string>& arguments,
                      const std::vector<std::string>& environment, int limitSeconds,
                      const fs::path& outputs, const std::string& probe,
                      const StartOptions& options) {
  fs::path peakPath = outputs / "peak";
  std::error_code ignored;
  // A file left by an earlier run would otherwise be taken for this run's peak.
  fs::remove(peakPath, ignored);
  std::vector<std::string> command;
  // The probe's argv becomes its own path, the peak file, then the caller's arguments; binary is
  // used only without a probe.
  if (!probe.empty()) {
    command.push_back(probe);
    command.push_back(peakPath.string());
  }
  command.insert(command.end(), arguments.begin(), arguments.end());
  Process process = start(probe.empty() ? binary : probe, directory, command, environment, outputs,
                          "run", options);
  wait(process, std::chrono::seconds(limitSeconds));
  ProgramRun run;
  run.status = process.status;
  run.signal = process.signal;
  run.timedOut = process.timedOut;
  // Without a peak file the value stays -1; a file that does not begin with a number makes stol
  // throw.
  if (fs::exists(peakPath))
    run.peakKilobytes = std::stol(readFile(peakPath));
  run.out = process.out();
  run.err = process.err();
  return run;
}

}  // namespace siftlist::testing
